// The quick look's arguments, its table and its JSON records (quick_look.h).
#include "sqlite/quick_look.h"

#include <cmath>
#include <cstdio>

#include "sqlite/arguments.h"
#include "sqlite/guard.h"
#include "sqlite/process.h"
#include "sqlite/values.h"

namespace qsql {

namespace {

constexpr int kFileBit = 1;
constexpr int kEncodingBit = 2;

std::string TextOf(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text == nullptr ? std::string() : std::string(text, static_cast<size_t>(sqlite3_value_bytes(value)));
}

void AppendJsonText(const std::string& text, std::string* pOut) {
  std::string& out = *pOut;
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendJsonValue(const quoril::FieldInfo& field, const quoril::Value& value, std::string* pOut) {
  using Kind = quoril::Value::Kind;
  switch (value.kind) {
    case Kind::kText: AppendJsonText(field.type == 'M' ? value.text : TrimRight(value.text), pOut); return;
    case Kind::kDate:
      if (value.day == 0) break;
      AppendJsonText(quoril::IsoDate(value.day), pOut);
      return;
    case Kind::kLogical: *pOut += value.logical ? "true" : "false"; return;
    case Kind::kNumber: {
      if (!std::isfinite(value.number)) break;
      char text[64];
      std::snprintf(text, sizeof text, "%.*f", static_cast<int>(field.decimals), value.number);
      *pOut += text;
      return;
    }
    case Kind::kNull: break;
  }
  *pOut += "null";
}

}  // namespace

const char* QuickLookSchema() {
  return "CREATE TABLE x(_recno INTEGER, _deleted INTEGER, record TEXT, file HIDDEN, encoding HIDDEN)";
}

int QuickLookBestIndex(sqlite3_index_info* info) {
  int file = -1, encoding = -1;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (c.op != SQLITE_INDEX_CONSTRAINT_EQ || (c.iColumn != kLookFile && c.iColumn != kLookEncoding)) continue;
    if (!c.usable) return SQLITE_CONSTRAINT;
    (c.iColumn == kLookFile ? file : encoding) = i;
  }
  int argv = 0;
  info->idxNum = 0;
  for (const auto& [constraint, bit] : {std::pair{file, kFileBit}, std::pair{encoding, kEncodingBit}}) {
    if (constraint < 0) continue;
    info->aConstraintUsage[constraint].argvIndex = ++argv;
    info->aConstraintUsage[constraint].omit = 1;
    info->idxNum |= bit;
  }
  info->estimatedCost = 1e6;
  return SQLITE_OK;
}

std::unique_ptr<quoril::Table> OpenQuickLook(int idxNum, int argc, sqlite3_value** argv, const std::string& baseFolder) {
  if ((idxNum & kFileBit) == 0 || argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    throw SqlError("quoril: give the table: SELECT * FROM quoril('people.dbf'), or CREATE VIRTUAL TABLE ... "
                   "USING quoril(file='people.dbf')");
  }
  quoril::OpenOptions options;
  options.shared = true;
  options.readOnly = true;
  options.utf8 = true;
  options.alias = NextAlias();
  if ((idxNum & kEncodingBit) != 0 && argc > 1) options.codePage = TextOf(argv[1]);
  return ProcessRuntime().Open(ResolvePath(TextOf(argv[0]), baseFolder), options);
}

std::string RecordJson(const quoril::Table& table, const std::vector<quoril::FieldInfo>& fields) {
  std::string out = "{";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ",";
    AppendJsonText(fields[i].name, &out);
    out += ":";
    AppendJsonValue(fields[i], ReadField(table, fields[i], static_cast<int>(i)), &out);
  }
  return out + "}";
}

}  // namespace qsql
