// Reading table fields into values: the evaluation of field nodes.
//
// A field node's `index` is its entry in Program::fields. Field bytes are
// decoded as the table stores them:
//   C  the bytes, full width, blanks kept
//   N F  the text as a number (blank or unreadable text reads as 0), with the
//      field's width and decimals
//   D  YYYYMMDD as a day number; blank or unreadable text is the blank date
//   L  T t Y y are true; anything else (F f N n blank ?) is false
//   M  the memo text, read through the owning area's ReadMemo
// A field of another area is read after that area's Sync.
//
// Used by the parser (parser.cpp) when it binds a field.
#pragma once

#include "host/expr/program.h"

namespace quoril::expr {

// The evaluation function for a field of table type `type`, or null when the
// engine cannot read fields of that type.
EvalFn FieldReader(char type);

// The kind of value a field of table type `type` gives. REQUIRES:
// FieldReader(type) is not null.
Kind FieldKind(char type);

}  // namespace quoril::expr
