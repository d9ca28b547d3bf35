// The cursor: starting a plan, stepping, reading columns (cursor.h).
//
// Index bounds: a scope is inclusive and a text shorter than the key
// compares as a prefix, so a walk may meet rows just outside the SQL
// bounds; SQLite drops them, since no constraint is marked omitted. A bound
// is used only where it cannot drop a row SQL would keep: an = text is
// padded with blanks to the field's length (a text longer than the field, or
// with a character the code page lacks, can equal no record), and put in
// upper case for an UPPER(field) key when it is ASCII; a range text
// only of printable ASCII (where the code page's byte order and SQL's
// agree); a number for a number key; a 'YYYY-MM-DD' text for a date key.
// Any other bound is left out, which only widens the walk.
#include "sqlite/cursor.h"

#include <cctype>

#include "sqlite/guard.h"
#include "sqlite/quick_look.h"
#include "sqlite/values.h"

namespace qsql {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7e;

Cursor& CursorOf(sqlite3_vtab_cursor* cur) { return *reinterpret_cast<Cursor*>(cur); }

std::string TextOf(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text == nullptr ? std::string() : std::string(text, static_cast<size_t>(sqlite3_value_bytes(value)));
}

bool PrintableAscii(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < kFirstPrintable || byte > kLastPrintable) return false;
  }
  return true;
}

// What an = text is for a text key.
enum class EqualBound {
  kBound,    // *pBound holds the key bytes every equal row has
  kNoMatch,  // no record can equal it
  kWhole,    // the whole index must be walked
};

EqualBound EqualText(const VirtualTable& vt, const ColumnIndex& index, sqlite3_value* value, quoril::Value* pBound) {
  if (sqlite3_value_type(value) == SQLITE_NULL) return EqualBound::kNoMatch;
  std::string text = TextOf(value);
  if (index.upper) {
    // Only ASCII letters are known to have the key's upper case.
    for (char& c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return EqualBound::kWhole;
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  size_t bytes = 0;
  try {
    bytes = vt.codePage->FromUtf8(text).size();
  } catch (const quoril::Error&) {
    return EqualBound::kNoMatch;  // no stored text holds a character the code page lacks
  }
  if (bytes > index.prefixLength) return EqualBound::kNoMatch;
  *pBound = quoril::Value::Text(text + std::string(index.prefixLength - bytes, ' '));
  return EqualBound::kBound;
}

// A bound for a range (or for = on a key that is no text), or none.
std::optional<quoril::Value> RangeBound(const ColumnIndex& index, sqlite3_value* value) {
  switch (index.keyType) {
    case 'C': {
      if (sqlite3_value_type(value) == SQLITE_NULL) return std::nullopt;
      const std::string text = TextOf(value);
      if (!PrintableAscii(text) || text.size() > index.prefixLength) return std::nullopt;
      return quoril::Value::Text(text);
    }
    case 'N': {
      const int type = sqlite3_value_numeric_type(value);
      if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return std::nullopt;
      return quoril::Value::Number(sqlite3_value_double(value));
    }
    case 'D': {
      if (sqlite3_value_type(value) != SQLITE_TEXT) return std::nullopt;
      const std::string text = TextOf(value);
      const uint32_t day = DayOfText(text);
      if (day == 0 || quoril::IsoDate(day) != text) return std::nullopt;
      return quoril::Value::Date(day);
    }
    default: return std::nullopt;
  }
}

}  // namespace

bool Cursor::Hidden() const { return vt->args.hideDeleted && table->Deleted(); }

void Cursor::SetScope() {
  quoril::Table& table = *this->table;
  if (!top && !bottom) {
    table.ClearScope();
    return;
  }
  table.SetScope(top.value_or(quoril::Value()), bottom.value_or(quoril::Value()));
}

void Cursor::Own() {
  if (looked || vt->owner == this || eof) return;
  quoril::Table& table = *this->table;
  if (plan.kind == PlanKind::kIndex) {
    if (table.Order() != plan.order) table.SetOrder(plan.order);
    SetScope();
  }
  table.GoTo(recNo);
  vt->owner = this;
}

void Cursor::Start(int idxNum, int argc, sqlite3_value** argv) {
  plan = vt->quickLook ? Plan{} : Plan::Unpack(idxNum);
  eof = true;
  recNo = 0;
  top.reset();
  bottom.reset();
  steps = 0;
  stepLimit = 0;
  vt->owner = this;
  if (vt->quickLook) {
    if (looked) looked->Close();
    looked = OpenQuickLook(idxNum, argc, argv, vt->baseFolder);
    lookedFields = looked->Fields();
    table = looked.get();
  } else {
    table = vt->table.get();
  }
  quoril::Table& table = *this->table;
  switch (plan.kind) {
    case PlanKind::kRecNo: {
      if (argc < 1 || sqlite3_value_numeric_type(argv[0]) != SQLITE_INTEGER) return;
      const sqlite3_int64 wanted = sqlite3_value_int64(argv[0]);
      if (wanted < 1 || wanted > table.RecCount()) return;
      recNo = static_cast<uint32_t>(wanted);
      table.GoTo(recNo);
      eof = Hidden();
      return;
    }
    case PlanKind::kIndex: StartIndex(argc, argv); return;
    case PlanKind::kScan:
      lastRecord = table.RecCount();
      StepRecords(1);
      return;
  }
}

void Cursor::StartIndex(int argc, sqlite3_value** argv) {
  index = nullptr;
  lastText.reset();
  for (const ColumnIndex& candidate : vt->indexes) {
    if (candidate.order == plan.order) index = &candidate;
  }
  if (index == nullptr) throw SqlError("quoril: the plan names index " + std::to_string(plan.order) + ", which is not open");
  int arg = 0;
  std::optional<quoril::Value> lower, upper;
  if (plan.equal && arg < argc) {
    quoril::Value bound;
    if (index->keyType == 'C') {
      switch (EqualText(*vt, *index, argv[arg++], &bound)) {
        case EqualBound::kNoMatch: return;
        case EqualBound::kBound: lower = upper = bound; break;
        case EqualBound::kWhole: break;
      }
    } else {
      if (sqlite3_value_type(argv[arg]) == SQLITE_NULL) return;
      lower = upper = RangeBound(*index, argv[arg++]);
    }
  }
  if (plan.lower && arg < argc) lower = RangeBound(*index, argv[arg++]);
  if (plan.upper && arg < argc) upper = RangeBound(*index, argv[arg++]);

  quoril::Table& table = *this->table;
  if (table.Order() != plan.order) table.SetOrder(plan.order);
  top = index->descending ? upper : lower;
  bottom = index->descending ? lower : upper;
  try {
    SetScope();
  } catch (const quoril::Error& e) {
    if (e.Kind() != quoril::ErrorKind::kInvalid) throw;
    // A bound the key cannot take (a number wider than the key) is left out.
    for (std::optional<quoril::Value>* bound : {&top, &bottom}) {
      if (!*bound) continue;
      try {
        table.SetScope(**bound, **bound);
      } catch (const quoril::Error& again) {
        if (again.Kind() != quoril::ErrorKind::kInvalid) throw;
        bound->reset();
      }
    }
    SetScope();
  }
  if (plan.reverse) {
    table.GoBottom();
  } else {
    table.GoTop();
  }
  StepIndex(true);
}

// Stands on the next visible key (the current one when first).
void Cursor::StepIndex(bool first) {
  quoril::Table& table = *this->table;
  for (;;) {
    if (!first) table.Skip(plan.reverse ? -1 : 1);
    first = false;
    if (table.Bof() || table.Eof()) {
      eof = true;
      return;
    }
    // A sound index holds one key per record: a walk that meets more keys
    // than the table has records has gone round a damaged tree.
    if (++steps > stepLimit && (stepLimit = table.RecCount()) < steps) {
      throw SqlError("quoril: " + table.OrderInfo(plan.order).file +
                     ": the walk met more keys than the table has records; the index is damaged (quoril check)");
    }
    recNo = table.RecNo();
    if (!Hidden()) {
      eof = false;
      if (plan.ordered && index->keyType == 'C') CheckOrder();
      return;
    }
  }
}

// SQLite takes the walk's order as it comes: a text whose place in the
// index is not its place in SQL's order (a character below the blank, which
// sorts under the key's blank padding) stops the query rather than give the
// rows out of order.
void Cursor::CheckOrder() {
  const quoril::FieldInfo& field = vt->fields[static_cast<size_t>(index->column)];
  std::string text = TrimRight(table->Get(index->column).text);
  const bool descending = index->descending != plan.reverse;
  if (lastText && (descending ? text > *lastText : text < *lastText)) {
    throw SqlError("quoril: " + index->file + ": record " + std::to_string(recNo) + "'s " + field.name +
                   " sorts otherwise in the index than in SQL (a character below the blank); sort by " + field.name +
                   " || '' to have SQLite sort it");
  }
  lastText = std::move(text);
}

void Cursor::StepRecords(uint32_t from) {
  quoril::Table& table = *this->table;
  for (uint32_t r = from; r <= lastRecord; ++r) {
    table.GoTo(r);
    if (Hidden()) continue;
    recNo = r;
    eof = false;
    return;
  }
  eof = true;
}

void Cursor::Next() {
  if (eof) return;
  Own();
  switch (plan.kind) {
    case PlanKind::kRecNo: eof = true; return;
    case PlanKind::kIndex: StepIndex(false); return;
    case PlanKind::kScan: StepRecords(recNo + 1); return;
  }
}

void Cursor::Column(sqlite3_context* context, int column) {
  Own();
  quoril::Table& table = *this->table;
  if (looked) {
    LookedColumn(context, column);
  } else if (column == vt->RecNoColumn()) {
    sqlite3_result_int64(context, recNo);
  } else if (column == vt->DeletedColumn()) {
    sqlite3_result_int(context, table.Deleted() ? 1 : 0);
  } else {
    const quoril::FieldInfo& field = vt->fields[static_cast<size_t>(column)];
    ResultValue(context, field, ReadField(table, field, column));
  }
}

void Cursor::LookedColumn(sqlite3_context* context, int column) {
  switch (column) {
    case kLookRecNo: sqlite3_result_int64(context, recNo); return;
    case kLookDeleted: sqlite3_result_int(context, looked->Deleted() ? 1 : 0); return;
    case kLookRecord: {
      const std::string json = RecordJson(*looked, lookedFields);
      sqlite3_result_text(context, json.c_str(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
      return;
    }
    default: sqlite3_result_null(context); return;  // the arguments
  }
}

int CursorOpen(sqlite3_vtab* pVtab, sqlite3_vtab_cursor** ppCursor) {
  return Guarded(&pVtab->zErrMsg, [&] {
    auto* cursor = new Cursor;
    cursor->vt = reinterpret_cast<VirtualTable*>(pVtab);
    *ppCursor = &cursor->base;
    return SQLITE_OK;
  });
}

int CursorClose(sqlite3_vtab_cursor* cur) {
  Cursor* cursor = &CursorOf(cur);
  char* ignored = nullptr;
  // The quick look's table is closed here; what it could not write (it
  // writes nothing) has no way to SQLite.
  Guarded(&ignored, [&] {
    if (cursor->vt->owner == cursor) cursor->vt->owner = nullptr;
    if (cursor->looked) cursor->looked->Close();
    return SQLITE_OK;
  });
  sqlite3_free(ignored);
  auto lock = ProcessLock();
  delete cursor;
  return SQLITE_OK;
}

int CursorFilter(sqlite3_vtab_cursor* cur, int idxNum, const char*, int argc, sqlite3_value** argv) {
  Cursor& cursor = CursorOf(cur);
  return Guarded(&cursor.vt->base.zErrMsg, [&] {
    cursor.Start(idxNum, argc, argv);
    return SQLITE_OK;
  });
}

int CursorNext(sqlite3_vtab_cursor* cur) {
  Cursor& cursor = CursorOf(cur);
  return Guarded(&cursor.vt->base.zErrMsg, [&] {
    cursor.Next();
    return SQLITE_OK;
  });
}

int CursorEof(sqlite3_vtab_cursor* cur) { return CursorOf(cur).eof ? 1 : 0; }

int CursorColumn(sqlite3_vtab_cursor* cur, sqlite3_context* context, int column) {
  Cursor& cursor = CursorOf(cur);
  char* message = nullptr;
  const int rc = Guarded(&message, [&] {
    cursor.Column(context, column);
    return SQLITE_OK;
  });
  if (rc != SQLITE_OK) {
    SetMessage(&cursor.vt->base.zErrMsg, message != nullptr ? message : "quoril: a column could not be read");
    sqlite3_result_error(context, message != nullptr ? message : "quoril: a column could not be read", -1);
  }
  sqlite3_free(message);
  return rc;
}

int CursorRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* pRowid) {
  *pRowid = CursorOf(cur).recNo;
  return SQLITE_OK;
}

}  // namespace qsql
