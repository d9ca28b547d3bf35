// DtxOrderListAdd: opening one index file into an area as a new order.
//
// The order record exists from its allocation to its DtxCloseOrder and
// enters the area's list only at the end, after every check has passed:
// every failure before that takes it apart again, so the list is unchanged
// and the file closed whenever the open fails.
#include <cstring>

#include "base/driver.h"
#include "base/raise.h"
#include "base/status.h"
#include "abi/host_services.h"
#include "keys/cold_step.h"
#include "ntxfile/header.h"
#include "ntxfile/index_lock.h"
#include "ntxfile/order_lock.h"
#include "abi/coding.h"
#include "ntxfile/verify.h"
#include "ntxfile/tree_state.h"
#include "base/ntx_info.h"
#include "orders/open_order.h"
#include "orders/order_geometry.h"
#include "orders/order_list_ops.h"
#include "orders/close_order.h"
#include "orders/path_part.h"

namespace {

const char kDefaultIndexExt[] = ".NTX";

// The header of the index being opened (its first kHeaderImageSize bytes),
// read once by the open; every header field is taken from here.
struct HeaderImage {
  uint8_t abBytes[kHeaderImageSize];
};

// A zero-terminated copy of a text field of the header image.
struct HeaderText {
  char sz[kHeaderExprSize + 1];
};

HeaderText TextField(const HeaderImage& image, uint32_t uiOffset, uint32_t uiSize) {
  HeaderText t{};
  std::memcpy(t.sz, image.abBytes + uiOffset, uiSize);
  t.sz[uiSize] = '\0';
  return t;
}

uint32_t OpenModeOf(const WorkArea* area) {
  uint32_t access = area->fReadOnly ? kOpenReadOnly : kOpenReadWrite;
  uint32_t share = area->fSharedOpen ? kShareDenyNone : kShareExclusive;
  return access | share;
}

// The status of an open that has failed and taken its order apart: never 0,
// so that an error method answering 0 cannot make the caller go on with an
// order that no longer exists.
DtxStatus NotOpened(Status raised) { return raised != 0 ? raised : -1; }

// The not-an-index exit: the order is taken apart and 32/1112 raised.
DtxStatus NotAnIndex(WorkArea* area, NtxInfo* order) {
  // The path text of a symbol lives as long as the runtime, unlike the
  // host's path of a handle that is closed here.
  const char* szPath = RtSymbolName(order->symFullPath);
  (void)DtxCloseOrder(order);  // nothing was written
  ErrorInfo error{};
  error.uiGenCode = kGenCorruption;
  error.uiSubCode = kSubNotAnIndex;
  error.szFileName = szPath;
  return NotOpened(DtxRaise(area, error, 0));
}

// Reads the header page into the image; false when it cannot be read or is
// not an acceptable index header.
bool ReadHeaderImage(const NtxInfo* order, HeaderImage* pImage) {
  const uint8_t* page = PageRead(order->hFile, 0, kPageSize);
  if (PageError()) {
    PageClearError(0);
    return false;
  }
  if (!HeaderGeometryAcceptable(page, nullptr)) return false;
  std::memcpy(pImage->abBytes, page, kHeaderImageSize);
  return true;
}

// Compiles text through the area's compile method and holds the result.
DtxStatus CompileHeld(WorkArea* area, const char* szText, HostValue* pOut) {
  Status status = CallMethod<kSlotCompile>(area->pMethods, area, szText);
  if (status != 0) return status;
  *pOut = area->valCompiled;
  RtItemHold(pOut, 1, 1);
  return 0;
}

// The 0-based field whose name is the whole key expression, or -1.
int32_t KeyFieldOf(const WorkArea* area, const char* szKeyText) {
  if (!RtIsIdentifier(szKeyText, static_cast<uint32_t>(std::strlen(szKeyText)))) return -1;
  HostSymbol sym = RtFieldSym(szKeyText);
  for (uint32_t i = 0; i < area->uiFieldCount; ++i) {
    if (area->aFields[i].symName == sym) return static_cast<int32_t>(i);
  }
  return -1;
}

// The geometry and the header prefix from the header image (the key's
// type is its value's), and the lock state started.
void TakeGeometry(NtxInfo* order, const HeaderImage& image, uint32_t uiKeyType) {
  const uint8_t* h = image.abBytes;
  uint32_t flags = GetU16Le(h + kHeaderFlags);
  DtxSetPageShape(order, GetU16Le(h + kHeaderItemSize), GetU16Le(h + kHeaderMaxKeys),
                  GetU16Le(h + kHeaderHalfKeys));
  DtxSetKeyShape(order, uiKeyType, GetU16Le(h + kHeaderKeyLen), GetU16Le(h + kHeaderKeyDec));
  DtxTakeHeaderPrefix(order, GetU16Le(h + kHeaderChangeCount), GetU32Le(h + kHeaderRoot),
                      GetU32Le(h + kHeaderFreeList));
  DtxSetUnique(order, GetU16Le(h + kHeaderUnique));
  // An order that may lack records keeps saying so after a reopen, so that
  // a missing record is not reported as damage.
  DtxSetDescendCustom(order, GetU16Le(h + kHeaderDescend), (flags & kFlagCustom) ? 1 : 0);
  DtxSetLockProtocol(order, (flags & kFlagMultiReader) ? 1 : 0,
                     (flags & kFlagHighLockOffset) ? kLockOffsetHigh : kLockOffsetLow);
  DtxStartLockState(order);
}

// The order's name: the header's, else the opener's. False when the
// opener's designation is of a type that cannot name an order.
bool TakeOrderName(WorkArea* area, const OrderInfo* info, NtxInfo* order, const HeaderImage& image) {
  HeaderText name = TextField(image, kHeaderOrderName, kHeaderOrderNameSize - 1);
  if (name.sz[0] != '\0') {
    DtxSetOrderName(order, RtSymbol(name.sz));
    return true;
  }
  uint32_t type = info->valOrder.uiType;
  if (type == kTypeNone) {
    char base[kMaxPathText];
    DtxPathPart(area, order->symBagName != 0 ? order->symBagName : order->symFullPath, kPartBase,
                base);
    DtxSetOrderName(order, RtSymbol(base));
    return true;
  }
  if (IsStringType(type)) {
    const char* szName = reinterpret_cast<const char*>(info->valOrder.uData);
    DtxSetOrderName(order, RtSymbol(szName != nullptr ? szName : ""));
    return true;
  }
  return false;
}

// Reserves a reader slot, retrying while the error method asks for it.
DtxStatus ReserveReaderSlot(WorkArea* area, NtxInfo* order) {
  for (;;) {
    if (DtxReserveReaderSlot(order)) return 0;
    ErrorInfo error{};
    error.uiSubCode = kSubNoReaderSlot;
    error.szFileName = RtSymbolName(order->symFullPath);
    error.uiOsCode = RtOsError();
    if (error.uiOsCode != 0) {
      error.uiGenCode = kGenLockResources;
    } else {
      error.uiGenCode = kGenLockResources2;
      error.fCanRetry = 1;
    }
    Status status = DtxRaise(area, error, 0);
    if (status != 1) return status;
  }
}

DtxStatus RaiseTooManyOrders(WorkArea* area, const char* szFileName) {
  ErrorInfo error{};
  error.uiGenCode = kGenLimit;
  error.uiSubCode = kSubTooManyOrders;
  error.szFileName = szFileName;
  return DtxRaise(area, error, 0);
}

// True when the order's file is one that an order of the area holds
// already, under whatever name: the same device and file number.
bool HeldAlready(WorkArea* area, const NtxInfo* order) {
  uint64_t device = 0;
  uint64_t number = 0;
  if (!RtFileIdentity(order->hFile, &device, &number)) return false;
  const OrderList* list = AreaOrderList(area);
  for (uint32_t n = 1; n <= list->uiCount; ++n) {
    uint64_t otherDevice = 0;
    uint64_t otherNumber = 0;
    const NtxInfo* other = AreaOrder(area, n);
    if (RtFileIdentity(other->hFile, &otherDevice, &otherNumber) && otherDevice == device &&
        otherNumber == number) {
      return true;
    }
  }
  return false;
}

// One file, one order: a second order over the same file would add every
// key twice. Refused as an open that failed on a file in use.
DtxStatus RefuseSecondOrder(WorkArea* area, NtxInfo* order) {
  const char* szPath = RtSymbolName(order->symFullPath);
  (void)DtxCloseOrder(order);  // nothing was written
  ErrorInfo error{};
  error.uiGenCode = kGenOpen;
  error.uiSubCode = kSubOpenFailed;
  error.uiOsCode = kOsSharingViolation;
  error.szFileName = szPath;
  return NotOpened(DtxRaise(area, error, 0));
}

DtxStatus OpenFile(WorkArea* area, const OrderInfo* info, const char* szFileName, NtxInfo* order) {
  ErrorInfo error{};
  char ext[kMaxPathText];
  DtxPathPart(area, info->symBagName, kPartExt, ext);
  const char* szPath = nullptr;
  DtxSetOrderFile(order, RtOpen(szFileName, ext[0] != '\0' ? ext : kDefaultIndexExt,
                                OpenModeOf(area), &error, &szPath));
  if (order->hFile == -1) {
    HostSymbol tried = RtSymbol(szPath != nullptr ? szPath : szFileName);
    (void)DtxCloseOrder(order);  // nothing was written
    error.uiSubCode = kSubOpenFailed;
    error.szFileName = RtSymbolName(tried);
    return NotOpened(DtxRaise(area, error, 0));
  }
  DtxSetOrderPaths(order, RtSymbol(szPath), info->symBagName);
  DtxSetNoSeekConvert(order, area->fNoSeekConvert);
  return 0;
}

// Everything between the open file and the list: header, expressions,
// geometry, name, reader slot. On failure the order is already taken apart.
DtxStatus PrepareOrder(WorkArea* area, const OrderInfo* info, NtxInfo* order) {
  HeaderImage image{};
  if (!ReadHeaderImage(order, &image)) return NotAnIndex(area, order);
  HeaderText keyText = TextField(image, kHeaderKeyExpr, kHeaderExprSize);
  HostValue keyExpr{};
  if (info->valNew.uiType == kTypeCode) {
    keyExpr = info->valNew;
    RtItemHold(&keyExpr, 1, 1);
  } else if (info->valNew.uiType == kTypeCodeUnheld) {
    keyExpr = info->valNew;
  } else if (keyText.sz[0] == '\0') {
    return NotAnIndex(area, order);
  } else if (Status status = CompileHeld(area, keyText.sz, &keyExpr); status != 0) {
    (void)DtxCloseOrder(order);  // nothing was written
    return status;
  }
  DtxSetKeyExpr(order, keyExpr);
  // On an empty table the blank record still gives the key's type.
  (void)CallMethod<kSlotGoTo>(SuperTable(area), area, 1u);
  if (CallMethod<kSlotEvalBlock>(area->pMethods, area, &order->valKeyExpr) != 0) {
    return NotAnIndex(area, order);
  }
  const uint32_t keyType = area->valResult.uiType;
  HeaderText forText = TextField(image, kHeaderForExpr, kHeaderExprSize);
  if (forText.sz[0] != '\0') {
    HostValue forCond{};
    if (Status status = CompileHeld(area, forText.sz, &forCond); status != 0) {
      (void)DtxCloseOrder(order);  // nothing was written
      return status;
    }
    DtxSetForCond(order, forCond);
  }
  DtxSetKeyField(order, KeyFieldOf(area, keyText.sz));
  DtxSetShared(order, area->fSharedOpen);
  DtxSetFileEnd(order, DtxFileEnd(order->hFile));
  TakeGeometry(order, image, keyType);
  if (!TakeOrderName(area, info, order, image)) return NotAnIndex(area, order);
  if (order->fMultiReader && order->fShared) {
    if (Status status = ReserveReaderSlot(area, order); status != 0) {
      (void)DtxCloseOrder(order);  // nothing was written
      return status;
    }
  }
  return 0;
}

}  // namespace

extern "C" Status DtxOrderListAdd(WorkArea* area, OrderInfo* pInfo, const char* szFileName) {
  (void)DtxColdStep(area);  // a failed commit does not stop the open
  OrderList* list = AreaOrderList(area);
  if (list->uiCount >= kMaxOrders) return RaiseTooManyOrders(area, szFileName);
  auto* order = static_cast<NtxInfo*>(RtAlloc(sizeof(NtxInfo)));
  if (order == nullptr) return DtxRaiseOutOfMemory(area);
  DtxSetOrderFile(order, -1);
  if (Status status = OpenFile(area, pInfo, szFileName, order); status != 0) return status;
  if (HeldAlready(area, order)) return RefuseSecondOrder(area, order);
  if (Status status = PrepareOrder(area, pInfo, order); status != 0) return status;
  if (list->uiCount == 0) list->uiFocus = 1;
  list->apOrders[list->uiCount++] = order;
  RtItemHold(&order->valTopScope, 1, 1);
  RtItemHold(&order->valBottomScope, 1, 1);
  // The open ends on the first key of the controlling order. A damaged tree
  // does not fail the open (an index must open to be checked or rebuilt):
  // the area is left at its end position and the next move raises it.
  NtxInfo* focus = AreaOrder(area, list->uiFocus);
  DtxSetDeferDamage(focus, 1);
  const Status status = CallMethod<kSlotGoTop>(area->pMethods, area);
  DtxSetDeferDamage(focus, 0);
  return status;
}
