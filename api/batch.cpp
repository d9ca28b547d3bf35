// quoril::Batch (quoril.h, "batches"): the scope of an exclusive table's
// batched record writes. The table layer holds and writes the records
// (host/dbf/batch.cpp); this file opens and closes the scope around the
// work area's own commit, so that the indexes take every change as outside
// a batch, and keeps a failure of an unfinished batch for the table's next
// call.
#include <exception>
#include <utility>

#include "api/internal.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "host/facade_areas.h"

namespace quoril {

Batch::Batch(Table& table) try : table_(&table) {
  WorkArea* area = table.OpenArea("Batch");
  if (host::BeginTableBatch(area) != 0) throw detail::ErrorOf(host::TableFailureOf(area), "Batch");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Batch");
}

Batch::~Batch() {
  Table* table = table_;
  if (table == nullptr || table->area_ == nullptr) return;
  try {
    Finish();
  } catch (const Error& error) {
    table->keptFailure_ = error;
  } catch (const std::exception&) {
    // Out of memory while building the error: the table's next call finds
    // its own state as the table layer left it.
  }
}

void Batch::Finish() try {
  Table* table = std::exchange(table_, nullptr);
  if (table == nullptr || table->area_ == nullptr) return;
  WorkArea* area = table->OpenArea("Finish");
  // The work area's commit first, so that the indexes take the last change.
  try {
    table->Commit();
  } catch (...) {
    (void)host::EndTableBatch(area);  // the held records still go to the file
    throw;
  }
  if (host::EndTableBatch(area) != 0) throw detail::ErrorOf(host::TableFailureOf(area), "Finish");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Finish");
}

}  // namespace quoril
