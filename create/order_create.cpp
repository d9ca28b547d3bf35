// DtxOrderCreate: creating an index file and filling it as a new order.
//
// The new order record lives from its allocation to its entry into the
// area's list; until its file is complete (header written) every failure
// takes it apart again here, and a failed build takes it apart through
// DtxCloseOrder. Without a scoped condition every order open before is
// closed first and the new order ends up alone in the list; with one, the
// orders open before stay, after the new order, and the focus is on the new
// order. Nothing is created before the request is known to be acceptable:
// a file name, texts that fit their header fields, room in the list and a
// file that no open order of the area uses.
//
// The header page written at creation (layout in ntxfile/header.h):
//   OFFSET WIDTH FIELD
//   0      u16   flags: 6, plus 1 for a FOR condition, descending or scoped
//                order, 8 for a scoped one, 0x10 for the high lock offset,
//                0x20 for the many-readers protocol
//   2      u16   1, the change counter of an exclusive writer
//   4      u32   1024, the root (the build replaces it)
//   8      u32   0, the free list
//   12     u16   entry size: key length + 8
//   14..20 u16   key length, decimals, maximum keys, half page
//   22     256   key expression text
//   278    u16   unique; 280 u16 descending
//   282    256   FOR text (only under an active condition)
//   538    14    order name, at most 13 characters (a longer name is cut)
//   552    472   zeros
#include <algorithm>
#include <cstring>
#include <string>

#include "abi/coding.h"
#include "base/status.h"
#include "abi/host_services.h"
#include "abi/work_area.h"
#include "base/driver.h"
#include "base/ntx_info.h"
#include "base/raise.h"
#include "create/build_choice.h"
#include "create/build_common.h"
#include "keys/cold_step.h"
#include "ntxfile/header.h"
#include "ntxfile/index_lock.h"
#include "ntxfile/order_lock.h"
#include "ntxfile/page.h"
#include "ntxfile/tree_state.h"
#include "orders/open_order.h"
#include "orders/order_geometry.h"
#include "orders/order_list_ops.h"
#include "orders/close_order.h"
#include "orders/path_part.h"

namespace {

const char kDefaultIndexExt[] = ".NTX";
constexpr uint32_t kMaxOrderName = kHeaderOrderNameSize - 1;
constexpr uint32_t kMaxKeyDec = 254;
constexpr uint32_t kCloseAllWord = 1;

// ---- refusals before anything changes ----

DtxStatus RaiseNoFileName(WorkArea* area) {
  ErrorInfo error{};
  error.uiGenCode = kGenArgument;
  error.uiSubCode = kSubNoFileName;
  error.uiFlags = 1;
  error.valArgument = HostValue{RtStringValue(""), kTypeString};
  return DtxRaise(area, error, 0);
}

DtxStatus RaiseAbout(WorkArea* area, uint32_t uiGenCode, uint32_t uiSubCode, const char* szFileName,
                     uint32_t uiOsCode = 0) {
  ErrorInfo error{};
  error.uiGenCode = uiGenCode;
  error.uiSubCode = uiSubCode;
  error.uiOsCode = uiOsCode;
  error.szFileName = szFileName;
  return DtxRaise(area, error, 0);
}

// A text that does not end within its header field cannot be stored, and
// cutting it would change the order.
bool FitsTextField(const char* szText) { return std::memchr(szText, 0, kHeaderExprSize) != nullptr; }

// The default extension the bag name gives, else ".NTX".
std::string DefaultExtension(WorkArea* area, HostSymbol symBagName) {
  char ext[kMaxPathText];
  DtxPathPart(area, symBagName, kPartExt, ext);
  return ext[0] != '\0' && ext[1] != '\0' ? std::string(ext) : std::string(kDefaultIndexExt);
}

// A path for comparison: "./" steps and repeated separators dropped.
std::string Normalized(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    const bool fAtStep = i == 0 || path[i - 1] == '/';
    if (fAtStep && path.compare(i, 2, "./") == 0) {
      ++i;
      continue;
    }
    if (path[i] == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(path[i]);
  }
  return out;
}

// The path the new file gets: the name, with the extension when its last
// component has none.
std::string NewFilePath(const char* szName, const std::string& ext) {
  std::string path = szName;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ext;
  return Normalized(path);
}

bool UsedByOpenOrder(const WorkArea* area, const std::string& path) {
  const OrderList* list = AreaOrderList(area);
  for (uint32_t n = 1; n <= list->uiCount; ++n) {
    const char* szOpen = RtSymbolName(AreaOrder(area, n)->symFullPath);
    if (szOpen != nullptr && Normalized(szOpen) == path) return true;
  }
  return false;
}

// The checks of a request before any order is closed or file created.
DtxStatus Refusal(WorkArea* area, const OrderCreateInfo& request, const OrderCondInfo& cond,
                  const std::string& ext) {
  if (!FitsTextField(request.abKeyExpr) || (cond.fActive && !FitsTextField(cond.abForExpr))) {
    return RaiseAbout(area, kGenDataWidth, kSubTextTooLong, request.abFileName);
  }
  if (!cond.fScoped) return 0;  // every open order is closed first
  if (AreaOrderList(area)->uiCount >= kMaxOrders) {
    return RaiseAbout(area, kGenLimit, kSubTooManyOrders, request.abFileName);
  }
  if (UsedByOpenOrder(area, NewFilePath(request.abFileName, ext))) {
    return RaiseAbout(area, kGenCreate, kSubCreateFailed, request.abFileName, kOsSharingViolation);
  }
  return 0;
}

// ---- the new order record ----

// Takes apart an order whose file is not complete: its values, its file.
void Discard(NtxInfo* order) {
  RtItemRelease(&order->valKeyExpr);
  RtItemRelease(&order->valTopScope);
  RtItemRelease(&order->valBottomScope);
  if (order->fConditional) RtItemRelease(&order->valForCond);
  if (order->hFile != -1) RtClose(order->hFile);
  RtFree(order);
}

void TakeCondition(NtxInfo* order, const OrderCondInfo& cond) {
  if (cond.fActive && IsCodeType(cond.valFor.uiType) && cond.abForExpr[0] != '\0') {
    HostValue forCond = cond.valFor;
    if (forCond.uiType == kTypeCode) RtItemHold(&forCond, 1, 1);
    DtxSetForCond(order, forCond);
  }
  DtxSetDescendCustom(order, cond.fActive && cond.fDescending ? 1 : 0, cond.fScoped ? 1 : 0);
}

// The key expression as code: given, or compiled from its text.
DtxStatus TakeKeyExpression(WorkArea* area, const OrderCreateInfo& request, const char* szKeyText,
                            NtxInfo* order) {
  if (IsCodeType(request.valKeyExpr.uiType)) {
    HostValue keyExpr = request.valKeyExpr;
    if (keyExpr.uiType == kTypeCode) RtItemHold(&keyExpr, 1, 1);
    DtxSetKeyExpr(order, keyExpr);
    return 0;
  }
  if (Status status = CallMethod<kSlotCompile>(area->pMethods, area, szKeyText); status != 0) return status;
  HostValue keyExpr = area->valCompiled;
  RtItemHold(&keyExpr, 1, 1);
  DtxSetKeyExpr(order, keyExpr);
  return 0;
}

// The key's type, length and decimals from its value on the first record.
DtxStatus TakeKeyShape(WorkArea* area, NtxInfo* order) {
  if (Status status = CallMethod<kSlotGoTo>(SuperTable(area), area, 1u); status != 0) return status;
  if (Status status = CallMethod<kSlotEvalBlock>(area->pMethods, area, &order->valKeyExpr); status != 0) {
    return status;
  }
  DtxSetKeyShape(order, area->valResult.uiType, std::min(area->valResult.uiLen, kMaxKeyLength),
                 std::min(area->valResult.uiDec, kMaxKeyDec));
  return 0;
}

void TakeGeometry(WorkArea* area, const OrderCreateInfo& request, NtxInfo* order) {
  const PageGeometry geometry = GeometryForKeyLength(order->uiKeyLen);
  DtxSetPageShape(order, geometry.uiItemSize, geometry.uiMaxKeys, geometry.uiHalfKeys);
  DtxSetRoot(order, kPageSize);
  DtxSetChangeCount(order, 1);
  DtxSetHot(order, 1);
  DtxSetUnique(order, request.fUnique ? 1 : 0);
  DtxSetNoSeekConvert(order, area->fNoSeekConvert);
}

bool SettingOn(uint32_t uiId) {
  uint32_t words[2] = {0, 0};
  RtGetSetting(uiId, words);
  return words[0] != 0;
}

// The order name as stored: at most kMaxOrderName characters of a string
// value, else empty.
std::string StoredName(const OrderCreateInfo& request) {
  if (!IsStringType(request.valOrderName.uiType)) return std::string();
  const char* szName = reinterpret_cast<const char*>(request.valOrderName.uData);
  if (szName == nullptr) return std::string();
  return std::string(szName, strnlen(szName, kMaxOrderName));
}

// Lock parameters from the settings, then the header page.
void BuildHeader(const OrderCreateInfo& request, const OrderCondInfo& cond, const char* szKeyText,
                 NtxInfo* order, uint8_t* header) {
  DtxStartLockState(order);
  const uint32_t lockOffset = SettingOn(kSettingHighLockOffset) ? kLockOffsetHigh : kLockOffsetLow;
  DtxSetLockProtocol(order, SettingOn(kSettingMultiReader) ? 1 : 0, lockOffset);
  uint32_t flags = HeaderFlagsOf(*order);
  if (order->fCustom) flags |= kFlagCondOrDescend;
  PutU16Le(header + kHeaderFlags, flags);
  PutU16Le(header + kHeaderChangeCount, order->usChangeCount);
  PutU32Le(header + kHeaderRoot, order->ulRoot);
  PutU32Le(header + kHeaderFreeList, 0);
  PutU16Le(header + kHeaderItemSize, order->uiItemSize);
  PutU16Le(header + kHeaderKeyLen, order->uiKeyLen);
  PutU16Le(header + kHeaderKeyDec, order->uiKeyDec);
  PutU16Le(header + kHeaderMaxKeys, order->uiMaxKeys);
  PutU16Le(header + kHeaderHalfKeys, order->uiHalfKeys);
  std::memcpy(header + kHeaderKeyExpr, szKeyText, kHeaderExprSize);
  PutU16Le(header + kHeaderUnique, order->fUnique);
  PutU16Le(header + kHeaderDescend, order->fDescend);
  if (cond.fActive && cond.abForExpr[0] != '\0') {
    std::memcpy(header + kHeaderForExpr, cond.abForExpr, kHeaderExprSize);
  }
  const std::string name = StoredName(request);
  std::memcpy(header + kHeaderOrderName, name.c_str(), name.size() + 1);
}

// The 0-based field whose name is the whole key expression, or -1.
int32_t KeyFieldOf(const WorkArea* area, const char* szKeyText) {
  if (!RtIsIdentifier(szKeyText, static_cast<uint32_t>(std::strlen(szKeyText)))) return -1;
  const HostSymbol sym = RtSymbol(szKeyText);
  for (uint32_t i = 0; i < area->uiFieldCount; ++i) {
    if (area->aFields[i].symName == sym) return static_cast<int32_t>(i);
  }
  return -1;
}

// The order's name: the stored one, else its file's base name, so that it
// can be selected by name at once.
void TakeName(WorkArea* area, const OrderCreateInfo& request, NtxInfo* order) {
  const std::string name = StoredName(request);
  if (!name.empty()) {
    DtxSetOrderName(order, RtSymbol(name.c_str()));
    return;
  }
  char base[kMaxPathText];
  DtxPathPart(area, order->symBagName != 0 ? order->symBagName : order->symFullPath, kPartBase, base);
  DtxSetOrderName(order, RtSymbol(base));
}

// Creates the file; on failure the order is discarded and the error raised.
DtxStatus CreateFile(WorkArea* area, const OrderCreateInfo& request, const std::string& ext, NtxInfo* order) {
  ErrorInfo error{};
  const char* szPath = nullptr;
  DtxSetOrderFile(order, RtOpen(request.abFileName, ext.c_str(), kOpenCreate, &error, &szPath));
  if (order->hFile == -1) {
    const HostSymbol tried = RtSymbol(szPath != nullptr ? szPath : request.abFileName);
    Discard(order);
    error.uiSubCode = kSubCreateFailed;
    error.szFileName = RtSymbolName(tried);
    return DtxRaise(area, error, 0);
  }
  DtxSetOrderPaths(order, RtSymbol(szPath), request.symBagName);
  return 0;
}

// Steps up to the complete file: condition, key, geometry, file, header.
// On failure the order is taken apart.
DtxStatus PrepareOrder(WorkArea* area, const OrderCreateInfo& request, const OrderCondInfo& cond,
                       const std::string& ext, NtxInfo* order) {
  TakeCondition(order, cond);
  char keyText[kHeaderExprSize] = {};
  std::memcpy(keyText, request.abKeyExpr, strnlen(request.abKeyExpr, kHeaderExprSize));
  Status status = TakeKeyExpression(area, request, keyText, order);
  if (status == 0) status = TakeKeyShape(area, order);
  if (status != 0) {
    Discard(order);
    return status;
  }
  if (order->uiKeyLen == 0) {
    Discard(order);
    return RaiseAbout(area, kGenDataWidth, kSubKeyLenZero, request.abFileName);
  }
  TakeGeometry(area, request, order);
  // The header's memory before the file: without it no file is made.
  auto* header = static_cast<uint8_t*>(RtAlloc(kPageSize));
  if (header == nullptr) {
    Discard(order);
    return DtxRaiseOutOfMemory(area);
  }
  if (Status created = CreateFile(area, request, ext, order); created != 0) {
    RtFree(header);
    return created;
  }
  BuildHeader(request, cond, keyText, order, header);
  const uint32_t written = RtWrite(order->hFile, header, kPageSize);
  DtxSetFileEnd(order, order->ulFileEnd + kPageSize);
  DtxSetKeyField(order, KeyFieldOf(area, keyText));
  TakeName(area, request, order);
  RtFree(header);
  if (written != kPageSize) {
    // Raised while the order still names its file.
    const Status answer = DtxRaiseBuild(area, order, kGenWrite, kSubHeaderWrite);
    Discard(order);
    return answer;
  }
  return 0;
}

// The new order first in the list, with the focus; the orders kept open
// by a scoped creation after it.
void Enlist(WorkArea* area, NtxInfo* order) {
  OrderList* list = AreaOrderList(area);
  for (uint32_t n = list->uiCount; n > 0; --n) list->apOrders[n] = list->apOrders[n - 1];
  list->apOrders[0] = order;
  ++list->uiCount;
  list->uiFocus = 1;
  RtItemHold(&order->valTopScope, 1, 1);
  RtItemHold(&order->valBottomScope, 1, 1);
}

}  // namespace

extern "C" Status DTX_API DtxOrderCreate(WorkArea* area, OrderCreateInfo* pInfo) {
  const OrderCreateInfo& request = *pInfo;
  if (request.abFileName[0] == '\0') return RaiseNoFileName(area);
  const OrderCondInfo& cond = AreaCondition(area);
  const std::string ext = DefaultExtension(area, request.symBagName);
  if (Status status = Refusal(area, request, cond, ext); status != 0) return status;
  if (Status status = DtxColdStep(area); status != 0) return status;
  // The order's memory before the open orders close: without it they stay.
  auto* order = static_cast<NtxInfo*>(RtAlloc(sizeof(NtxInfo)));
  if (order == nullptr) return DtxRaiseOutOfMemory(area);
  if (!cond.fScoped) {
    OrderInfo info{};
    info.uiWord7 = kCloseAllWord;
    if (Status status = CallMethod<kSlotOrderListDelete>(area->pMethods, area, &info); status != 0) {
      RtFree(order);
      return status;
    }
  }
  DtxSetOrderFile(order, -1);
  DtxSetKeyField(order, -1);
  if (Status status = PrepareOrder(area, request, cond, ext, order); status != 0) return status;
  if (Status status = DtxFillTree(area, order, cond); status != 0) {
    // The build's failure is the one reported: the file is incomplete
    // whether or not its last pages could be written.
    (void)DtxCloseOrder(order);
    return status;
  }
  Enlist(area, order);
  if (Status status = CallMethod<kSlotFlush>(area->pMethods, area); status != 0) return status;
  return CallMethod<kSlotGoTop>(area->pMethods, area);
}
