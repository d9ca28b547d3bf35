// The per-area state of the parent table driver: what WorkArea::pTable
// points to from New to Release. Owned by lifecycle.cpp (New allocates it,
// Release frees it); every method file of the driver reads and changes it.
//
// Invariants:
//  (1) While the table is open, area->pRecordBuffer == table.RecordBuffer(),
//      area->aFields/aFieldOffsets address `fields`/`offsets`, and
//      area->uiFieldCount == fields.size(). While it is closed, all of them
//      are null/0.
//  (2) `view` is the newest entry of `views` and the only one bound to the
//      open table; older views are retired (see AreaView).
//  (3) Every RelationInfo in the `relations` list has lpaParent == this
//      area, is owned by this state and holds one reference on valExpr; it
//      is listed in its child's `incoming` exactly once.
//  (4) A child's lpPendingRel is null or one of its `incoming` relations.
//  (5) filter.fActive == (area->pFilter != 0); an active filter holds one
//      reference on filter.valBlock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "abi/work_area.h"
#include "host/dbf/table.h"
#include "host/expr/expr.h"

namespace quoril::table {

// What the expression engine sees of one area while one table is open in it.
//
// Programs bind fields to the view that compiled them (FieldBinding::ppRecord
// is &pRecord_, pSource is the view). When the table closes the view is
// retired: pRecord_ becomes null, so a program still bound to it fails with
// a clear message ("no record to read a field from") instead of reading
// another table's bytes; memo reads and syncs of a retired view record an
// evaluation fault. Retired views live until the area's Release.
class AreaView final : public expr::Environment {
 public:
  AreaView(WorkArea* area, host::DbfTable* table);  // table null: a view with no table

  bool FindField(std::string_view alias, std::string_view name,
                 expr::FieldBinding* out) const override;
  std::string_view ReadMemo(const expr::FieldBinding& field, std::string* storage) const override;
  void Sync() const override;
  uint32_t RecNo() const override;
  uint32_t RecCount() const override;
  bool Deleted() const override;

  // Ends the binding to the table (see above).
  void Retire();
  bool IsLive() const { return table_ != nullptr; }
  WorkArea* Area() const { return area_; }

 private:
  bool FindOwnField(std::string_view name, expr::FieldBinding* out) const;

  WorkArea* area_;
  host::DbfTable* table_;      // null before an open and once retired
  uint8_t* pRecord_ = nullptr; // the table's record buffer; null when retired
};

// The filter of an area.
struct FilterState {
  bool fActive = false;  // a filter is set
  HostValue valBlock{};  // the compiled condition (held while active)
  std::string text;      // its text as given
};

struct TableArea {
  explicit TableArea(WorkArea* area);

  WorkArea* area;                                // the area this state belongs to
  host::DbfTable table;                          // the open table (or closed)
  std::vector<std::unique_ptr<AreaView>> views;  // invariant (2)
  AreaView* view = nullptr;                      // views.back()
  expr::Scratch evalScratch;                     // EvalBlock's evaluations
  expr::Scratch auxScratch;                      // filter and relation evaluations
  std::string resultText;                        // text of a string in area->valResult
  std::string valueText;                         // text returned by GetValue
  std::string errorFile;                         // file name of the last raised error
  std::vector<FieldDesc> fields;                 // invariant (1)
  std::vector<uint32_t> offsets;                 // invariant (1)
  std::vector<host::DbfFieldDef> pendingFields;  // AddField's fields for the next Create
  FilterState filter;                            // invariant (5)
  RelationInfo* relations = nullptr;             // invariant (3), linked through pNext
  std::vector<RelationInfo*> incoming;           // relations of which this area is the child
  uint32_t uiEvaluating = 0;                     // evaluations against this area now running
};

// The state of an area. REQUIRES: New has run and Release has not.
inline TableArea* StateOf(const WorkArea* area) { return static_cast<TableArea*>(area->pTable); }

}  // namespace quoril::table
