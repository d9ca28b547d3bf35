// The cold step: before the record list changes or the area moves, the
// pending change of the current record reaches the table and every order.
#pragma once

#include "base/status.h"
#include "abi/methods.h"

// When the record buffer is hot and orders are open, commits the change in
// this order: every lock it needs, then the record, then the orders:
//   1. the write lock of every shared order (waiting within the lock
//      timeout), taken in the order of the files' identities, which every
//      process shares, so that two changes never lock each other out; then
//      the new key of every order, its old entry and every page the removal
//      and the insertion change (a damaged page, or a geometry that cannot
//      split, refuses the change here), and whether each index file can
//      grow by the pages the insertion of that key would take (a file size
//      limit or a full disk refuses the change here, not after the record);
//   2. the parent's GoCold, which writes the record (for an append under
//      the append lock the parent took at Append: the record, then the
//      header's count);
//   3. every order's tree change, each shared order's pages and header
//      prefix (change counter), and its lock released.
// A failure in step 1 writes nothing: the change is refused whole (the
// area's hot and new flags are cleared and the parent's GoCold drops the
// change: the record as the file holds it, an append not made), and the
// failure is reported once. A failure of step 2 was reported by the parent,
// which has abandoned the change itself; the orders are released unchanged.
// A failure in step 3 comes after the table holds the change (a file that
// stopped growing since step 1, a page that cannot be read): the other
// orders still take it, every order that misses it has raised its own
// error (its file named), and the host is told once (RtOrderUpdateFailed)
// that an index no longer matches its table. Returns 0, the status of the
// first failure, or -1 after step 3 failed.
// Without a hot buffer or without orders: the parent's GoCold status.
DtxStatus DtxColdStep(WorkArea* area);
