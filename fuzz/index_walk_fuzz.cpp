// Fuzz target: an index file of arbitrary bytes opened as an order of the
// sample table, then walked: top and forward, bottom and back, exact and
// soft seeks of the first and last of equal keys, the order's information
// (key number, key count, key value, key position), a walk inside scopes,
// and the verifier over the file. Whatever the bytes, the open is refused with an error or the moves
// end within their step bounds; nothing crashes, leaks or reads outside a
// buffer.
//
// Input: the whole index file. The table is opened read-only, so the file
// is never changed by the walk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "abi/methods.h"
#include "abi/records.h"
#include "abi/values.h"
#include "abi/work_area.h"
#include "api/table_access.h"
#include "fuzz/fuzz_support.h"
#include "orders/order_info.h"

namespace {

constexpr uint32_t kMaxSteps = 2 * quoril_fuzz::kSampleRecords;  // more than a sound index has keys
const char* const kSeekTexts[] = {"", "Ada", "Gustav3", "zzzz", "   -  1.5", "19790101"};

constexpr uint32_t kScopeSteps = 20;
const uint32_t kInfoCodes[] = {kOrdKeyNumber, kOrdKeyCount, kOrdKeyValue, kOrdKeyText, kOrdForText,
                               kOrdKeyType, kOrdKeyLen, kOrdName};

void AskOrder(WorkArea* area, uint32_t uiCode, HostValue in = {}) {
  OrderInfo info{};
  info.valResult = in;
  (void)CallMethod<kSlotOrderInfo>(area->pMethods, area, uiCode, &info);
}

void AskOrderInformation(quoril::Table& table) {
  WorkArea* area = quoril::detail::AreaOf(table);
  for (uint32_t code : kInfoCodes) AskOrder(area, code);
  HostValue position{};
  HostValue record{};
  (void)CallMethod<kSlotRecInfo>(area->pMethods, area, &record, kRecInfoKeyPosition, &position);
}

void WalkInScopes(quoril::Table& table) {
  static const std::string top = "B", bottom = "H";
  WorkArea* area = quoril::detail::AreaOf(table);
  AskOrder(area, kOrdTopScope, HostValue{reinterpret_cast<uintptr_t>(top.c_str()), kTypeString});
  AskOrder(area, kOrdBottomScope, HostValue{reinterpret_cast<uintptr_t>(bottom.c_str()), kTypeString});
  quoril_fuzz::WalkTable(table, kScopeSteps);
  AskOrder(area, kOrdKeyCount);
  AskOrder(area, kOrdClearTopScope);
  AskOrder(area, kOrdClearBottomScope);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quoril_fuzz;
  if (ScratchFolder().empty()) return 0;
  const std::string tablePath = WriteSampleTable("walk");
  const std::string indexPath = ScratchPath("walk.ntx");
  if (!WriteFileBytes(indexPath, std::span(data, size))) return 0;
  try {
    std::unique_ptr<quoril::Table> table = OpenReadOnlyWithIndex(tablePath, indexPath);
    WalkTable(*table, kMaxSteps);
    AskOrderInformation(*table);
    for (const char* text : kSeekTexts) {
      for (int mode = 0; mode < 4; ++mode) {
        SeekText(*table, text, (mode & 1) != 0, (mode & 2) != 0);
        ReadRecord(*table);
      }
      AskOrderInformation(*table);
    }
    WalkInScopes(*table);
    table->Close();
  } catch (const quoril::Error&) {
  }
  (void)VerifyIndexFile(indexPath);
  return 0;
}
