// Field values between QUORIL and SQL:
//   C      TEXT, UTF-8 through the table's code page, trailing blanks removed
//   M      TEXT, the memo's text as it stands
//   N, F   INTEGER when the field has no decimals, REAL otherwise
//   D      TEXT 'YYYY-MM-DD'
//   L      INTEGER 1 or 0
// A blank number, date or logical is NULL, and so is a number field whose
// bytes are no number (an overflow written as asterisks). Going in, NULL blanks the field;
// a number may come as INTEGER, REAL or a TEXT that is a whole number text;
// a date as 'YYYY-MM-DD' or 'YYYYMMDD'; a logical as an INTEGER (0 false,
// else true) or T/F/Y/N/true/false. A value of another kind is an SqlError
// whose words name the field ("BORN: '2020-13-01' is no date
// (YYYY-MM-DD)"); whether it fits the field (width, decimals, code page) is
// the API's Put to say.
#pragma once

#include <string>

#include "api/quoril.h"
#include "sqlite/sqlite_api.h"

namespace qsql {

// The column type a field is declared with: "TEXT", "INTEGER" or "REAL".
const char* ColumnType(const quoril::FieldInfo& field);

// Sets the result of context to the SQL form of value.
void ResultValue(sqlite3_context* context, const quoril::FieldInfo& field, const quoril::Value& value);

// The value to Put into field for the SQL value.
quoril::Value FieldValue(const quoril::FieldInfo& field, sqlite3_value* value);

// Whether the SQL value is what ResultValue gives for current, so that an
// UPDATE leaves a field it does not change exactly as it is on disk.
bool SameValue(const quoril::FieldInfo& field, const quoril::Value& current, sqlite3_value* value);

// The value of field number `column` of the table's current record. A
// number field whose bytes are no number (a value too wide for the field,
// written as asterisks) reads as NULL.
quoril::Value ReadField(const quoril::Table& table, const quoril::FieldInfo& field, int column);

// The text of a C field as SQL shows it (trailing blanks removed).
std::string TrimRight(std::string text);

// The day number of 'YYYY-MM-DD' (or 'YYYYMMDD'), 0 when text is no date.
uint32_t DayOfText(const std::string& text);

}  // namespace qsql
