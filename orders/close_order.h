// Taking one order apart.
#pragma once

struct NtxInfo;

// The one way an order record is taken apart: writes the header prefix of a
// changed exclusive order, writes back and drops its cached pages, cuts off
// the fresh pages an exclusive file grew by ahead of its tree, gives back
// its reader slot, closes the file, releases its values and frees it.
// Returns false when the header prefix or a page could not be written, or
// the file could not be cut back (the order is taken apart all the same;
// the caller reports it).
[[nodiscard]] bool DtxCloseOrder(NtxInfo* order);
