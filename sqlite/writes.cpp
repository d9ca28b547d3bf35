// INSERT, UPDATE and DELETE on the table (writes.h).
#include "sqlite/writes.h"

#include <cstdio>
#include <string>
#include <vector>

#include "sqlite/guard.h"
#include "sqlite/values.h"
#include "sqlite/vtable.h"

namespace qsql {

namespace {

// argv of xUpdate: the old rowid, the new rowid, then one value per column.
constexpr int kFirstColumnArg = 2;

VirtualTable& TableOf(sqlite3_vtab* pVtab) { return *reinterpret_cast<VirtualTable*>(pVtab); }

void RequireWritable(const VirtualTable& vt) {
  if (vt.args.writable) return;
  throw SqlError("quoril: " + (vt.quickLook ? std::string("the quick look quoril(...)") : vt.table->Path()) +
                     " is open read-only: create the virtual table with shared=1 to write beside other programs, "
                     "or exclusive=1 to write it alone",
                 SQLITE_READONLY);
}

// Refuses a value that the field cannot hold, before anything is written.
void CheckFits(const VirtualTable& vt, const quoril::FieldInfo& field, const quoril::Value& value) {
  if (value.kind == quoril::Value::Kind::kText && field.type == 'C') {
    const size_t bytes = vt.codePage->FromUtf8(value.text, field.name).size();
    if (bytes > field.length) {
      throw SqlError(field.name + ": '" + value.text + "' is longer than the field (C " + std::to_string(field.length) + ")");
    }
  }
  if (value.kind == quoril::Value::Kind::kNumber) {
    char text[64];
    const int width = std::snprintf(text, sizeof text, "%.*f", static_cast<int>(field.decimals), value.number);
    if (width < 0 || static_cast<uint32_t>(width) > field.length) {
      throw SqlError(field.name + ": " + text + " is wider than the field (" + std::string(1, field.type) + " " +
                     std::to_string(field.length) + "," + std::to_string(field.decimals) + ")");
    }
  }
}

// The field values of argv, converted and checked.
std::vector<quoril::Value> NewValues(const VirtualTable& vt, sqlite3_value** argv) {
  std::vector<quoril::Value> values;
  for (size_t i = 0; i < vt.fields.size(); ++i) {
    values.push_back(FieldValue(vt.fields[i], argv[kFirstColumnArg + i]));
    CheckFits(vt, vt.fields[i], values.back());
  }
  return values;
}

// The _deleted value of argv: true, false, or NULL (leave as it is).
int DeletedArg(const VirtualTable& vt, sqlite3_value** argv) {
  sqlite3_value* value = argv[kFirstColumnArg + vt.DeletedColumn()];
  if (sqlite3_value_type(value) == SQLITE_NULL) return -1;
  return sqlite3_value_int64(value) != 0 ? 1 : 0;
}

// Holds the lock of a shared table's record while one row is written.
class RowLock {
 public:
  RowLock(quoril::Table& table, uint32_t recNo, bool take) : table_(table), recNo_(recNo), held_(take) {
    if (take && !table.LockRecord(recNo)) {
      throw SqlError("quoril: record " + std::to_string(recNo) + " of " + table.Path() +
                         " is locked by another program; try again later",
                     SQLITE_BUSY);
    }
  }
  ~RowLock() {
    if (!held_) return;
    try {
      table_.UnlockRecord(recNo_);
    } catch (...) {
      // The lock goes with the table's close at the latest.
    }
  }
  RowLock(const RowLock&) = delete;
  RowLock& operator=(const RowLock&) = delete;

 private:
  quoril::Table& table_;
  uint32_t recNo_;
  bool held_;
};

void SetDeleted(quoril::Table& table, int deleted) {
  if (deleted < 0 || (deleted == 1) == table.Deleted()) return;
  if (deleted == 1) {
    table.Delete();
  } else {
    table.Recall();
  }
}

void Insert(VirtualTable& vt, sqlite3_value** argv, sqlite3_int64* pRowid) {
  if (sqlite3_value_type(argv[1]) != SQLITE_NULL ||
      sqlite3_value_type(argv[kFirstColumnArg + vt.RecNoColumn()]) != SQLITE_NULL) {
    throw SqlError("quoril: a new record's number is the table's next one; leave _recno and rowid out of the INSERT");
  }
  const std::vector<quoril::Value> values = NewValues(vt, argv);
  const int deleted = DeletedArg(vt, argv);
  quoril::Table& table = *vt.table;
  table.Append();  // a shared table keeps the new record locked until UnlockRecord
  const uint32_t recNo = table.RecNo();
  *pRowid = recNo;
  const bool shared = table.Shared();
  try {
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i].kind != quoril::Value::Kind::kNull) table.Put(static_cast<int>(i), values[i]);
    }
    SetDeleted(table, deleted);
    table.Commit();
  } catch (const std::exception& e) {
    std::string words = e.what();
    try {
      table.GoTo(recNo);
      if (!table.Deleted()) table.Delete();
      words += " (record " + std::to_string(recNo) + " was appended and is left marked deleted)";
    } catch (const std::exception& again) {
      words += " (record " + std::to_string(recNo) + " was appended and could not be marked deleted: " + again.what() + ")";
    }
    if (shared) {
      try {
        table.UnlockRecord(recNo);
      } catch (const std::exception&) {
        // The lock goes with the table's close at the latest.
      }
    }
    throw SqlError("quoril: " + words);
  }
  if (shared) table.UnlockRecord(recNo);
}

void Change(VirtualTable& vt, sqlite3_value** argv) {
  const sqlite3_int64 old = sqlite3_value_int64(argv[0]);
  const int newType = sqlite3_value_type(argv[1]);
  sqlite3_value* recNoArg = argv[kFirstColumnArg + vt.RecNoColumn()];
  if ((newType != SQLITE_NULL && sqlite3_value_int64(argv[1]) != old) ||
      (sqlite3_value_type(recNoArg) != SQLITE_NULL && sqlite3_value_int64(recNoArg) != old)) {
    throw SqlError("quoril: a record's number (_recno, rowid) cannot change");
  }
  const std::vector<quoril::Value> values = NewValues(vt, argv);
  const int deleted = DeletedArg(vt, argv);
  quoril::Table& table = *vt.table;
  const auto recNo = static_cast<uint32_t>(old);
  table.GoTo(recNo);
  RowLock lock(table, recNo, table.Shared());
  // A field the statement leaves as it is keeps its bytes (a number too wide
  // for its field reads as NULL and would be blanked by writing it back).
  for (size_t i = 0; i < values.size(); ++i) {
    const int field = static_cast<int>(i);
    const quoril::Value current = ReadField(table, vt.fields[i], field);
    if (!SameValue(vt.fields[i], current, argv[kFirstColumnArg + i])) table.Put(field, values[i]);
  }
  SetDeleted(table, deleted);
  table.Commit();
}

void Remove(VirtualTable& vt, sqlite3_value* rowid) {
  quoril::Table& table = *vt.table;
  table.GoTo(static_cast<uint32_t>(sqlite3_value_int64(rowid)));
  if (!table.Eof() && !table.Deleted()) table.Delete();  // a shared table: under the record's lock
}

}  // namespace

int Update(sqlite3_vtab* pVtab, int argc, sqlite3_value** argv, sqlite3_int64* pRowid) {
  return Guarded(&pVtab->zErrMsg, [&] {
    VirtualTable& vt = TableOf(pVtab);
    RequireWritable(vt);
    vt.owner = nullptr;  // every cursor finds its place again
    vt.changed = true;
    if (argc == 1) {
      Remove(vt, argv[0]);
    } else if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
      Insert(vt, argv, pRowid);
    } else {
      Change(vt, argv);
    }
    return SQLITE_OK;
  });
}

}  // namespace qsql
