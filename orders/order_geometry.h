// The geometry of an order (NtxGeometry, base/ntx_info.h) and its one
// writer: opening an order (orders/open_order.cpp) and creating one
// (create/order_create.cpp) set it up through these functions; after that
// only the key expression an order-information call replaces and the
// sharing a rebuild suspends under its write lock change it.
//
// Each function sets the fields it names and nothing else; the values given
// are taken over as they are (a held value keeps the caller's hold).
#pragma once

#include <cstdint>

#include "abi/values.h"

struct NtxInfo;

// The index file's handle; -1 when not open.
void DtxSetOrderFile(NtxInfo* order, int32_t hFile);
// The path the host opened and the bag name as the opener gave it.
void DtxSetOrderPaths(NtxInfo* order, HostSymbol symFullPath, HostSymbol symBagName);
void DtxSetOrderName(NtxInfo* order, HostSymbol symOrderName);
// The compiled key expression; the order owns the hold the caller made.
void DtxSetKeyExpr(NtxInfo* order, const HostValue& valKeyExpr);
// The compiled FOR condition, which makes the order conditional; the order
// owns the hold the caller made.
void DtxSetForCond(NtxInfo* order, const HostValue& valForCond);
// The 0-based field when the key is a bare field name, else -1.
void DtxSetKeyField(NtxInfo* order, int32_t iKeyField);
// The key value's host type tag, length and decimals.
void DtxSetKeyShape(NtxInfo* order, uint32_t uiKeyType, uint32_t uiKeyLen, uint32_t uiKeyDec);
// The entry size, most keys per page and fewest keys per non-root page.
void DtxSetPageShape(NtxInfo* order, uint32_t uiItemSize, uint32_t uiMaxKeys, uint32_t uiHalfKeys);
void DtxSetUnique(NtxInfo* order, uint32_t fUnique);
// Descending keys; an order that may lack records of the table.
void DtxSetDescendCustom(NtxInfo* order, uint32_t fDescend, uint32_t fCustom);
// The lock protocol the file uses: many readers or not, and its lock offset.
void DtxSetLockProtocol(NtxInfo* order, uint32_t fMultiReader, uint32_t ulLockOffset);
// Whether every change is locked and published (the table opened shared).
void DtxSetShared(NtxInfo* order, uint32_t fShared);
// The area's fNoSeekConvert, copied when the order comes into being.
void DtxSetNoSeekConvert(NtxInfo* order, uint32_t fNoSeekConvert);
