// Choosing and describing a table's orders (its open indexes): SetOrder,
// Order, OrderInfo, and the order-information queries every order call of
// the API asks through the area's method slot 66.
//
// Numbering: the API numbers the indexes as the driver does, 1, 2, ... in
// the order they entered its list (OpenIndex appends; CreateIndex puts the
// new index first), whatever order controls the table. SetOrder moves the
// driver's focus (its order-list focus method), which brings a pending
// change to every index first and leaves the area where it is.
// The API keeps no list of its own: the driver's order list is asked each
// time (count, controlling order, full path), so that nothing here can
// fall out of step with it.
#include "abi/host_services.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "api/internal.h"
#include "api/quoril.h"
#include "host/facade_areas.h"
#include "host/facade_errors.h"

using namespace quoril::host;

namespace quoril {

namespace {

std::string TextOf(const HostValue& value) {
  const auto* text = reinterpret_cast<const char*>(value.uData);
  return text == nullptr ? std::string() : std::string(text);
}

char KeyTypeLetter(uint32_t type) {
  switch (type) {
    case kTypeInteger:
    case kTypeDouble:
    case kTypeNumeric: return 'N';
    case kTypeDate: return 'D';
    case kTypeLogical: return 'L';
    default: return 'C';
  }
}

HostValue Numbered(uint32_t driverOrder) { return HostValue{driverOrder, kTypeInteger}; }

// The full path of the file an order was opened from (its extension included).
constexpr uint32_t kQueryFullPath = 20;

}  // namespace

namespace detail {

HostValue AskOrder(WorkArea* area, uint32_t code, HostValue designation, std::string_view operation,
                   HostValue input) {
  ::OrderInfo info{};
  info.valOrder = designation;
  info.valResult = input;
  Check(CallMethod<kSlotOrderInfo>(area->pMethods, area, code, &info), operation);
  return info.valResult;
}

}  // namespace detail

std::vector<std::string> Table::IndexFiles() const {
  std::vector<std::string> files;
  if (area_ == nullptr || !noIndexes_.empty()) return files;
  const uint32_t count = OrderCount();
  for (uint32_t k = 1; k <= count; ++k) {
    files.push_back(TextOf(detail::AskOrder(Area(), kQueryFullPath, Numbered(k), "OrderInfo")));
  }
  return files;
}

uint32_t Table::OrderCount() const {
  if (area_ == nullptr || !noIndexes_.empty()) return 0;
  const HostValue count = detail::AskOrder(Area(), detail::kQueryCount, HostValue{0, kTypeNone}, "IndexCount");
  return static_cast<uint32_t>(count.uData);
}

uint32_t Table::Controlling() const {
  if (area_ == nullptr || !noIndexes_.empty()) return 0;
  const HostValue number = detail::AskOrder(Area(), detail::kQueryNumber, HostValue{0, kTypeNone}, "Order");
  return static_cast<uint32_t>(number.uData);
}

void Table::RequireIndex(std::string_view operation) const {
  if (Controlling() == 0) {
    throw Error(kGenNoOrder, kOrderSubNone, 0, path_, std::string(operation), "no index is open");
  }
}

void Table::RequireIndexable(std::string_view operation) const {
  if (!noIndexes_.empty()) throw Error(kTableGenUnsupported, 0, 0, path_, std::string(operation), noIndexes_);
}

uint32_t Table::ResolveOrder(uint32_t n, std::string_view operation) const {
  if (n == 0) {
    RequireIndex(operation);
    return Controlling();
  }
  const uint32_t open = OrderCount();
  if (n > open) {
    throw Error(kGenNoOrder, kOrderSubPosition, 0, path_, std::string(operation),
                "no index " + std::to_string(n) + " (" + std::to_string(open) + " open)");
  }
  return n;
}

uint32_t Table::ResolveOrder(std::string_view name, std::string_view operation) const {
  WorkArea* area = Area();
  const std::string text(name);
  const HostValue number =
      detail::AskOrder(area, detail::kQueryNumber, HostValue{reinterpret_cast<uintptr_t>(text.c_str()), kTypeString},
                       operation);
  if (OrderCount() == 0 || number.uData == 0) {
    throw Error(kGenNoOrder, kOrderSubName, 0, path_, std::string(operation), "no index is named " + text);
  }
  return static_cast<uint32_t>(number.uData);
}

uint32_t Table::Order() const try {
  (void)OpenArea("Order");  // only its check that the table is open
  return Controlling();
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Order");
}

void Table::SetOrder(uint32_t n) try {
  (void)OpenArea("SetOrder");  // only its check that the table is open
  if (n == 0 && OrderCount() != 0) {
    throw Error(kGenNoOrder, kOrderSubPosition, 0, path_, "SetOrder",
                "record order cannot be chosen while indexes are open (every open index stays current)");
  }
  if (n == 0) return;
  Focus(ResolveOrder(n, "SetOrder"));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("SetOrder");
}

void Table::SetOrder(std::string_view name) try {
  (void)OpenArea("SetOrder");  // only its check that the table is open
  Focus(ResolveOrder(name, "SetOrder"));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("SetOrder");
}

// Moves the driver's focus to index n and clears every index's scopes. The
// focus moves even when the pending change of the record could not reach
// every index; that failure is then the call's Error.
void Table::Focus(uint32_t n) {
  if (n == Controlling()) return;
  if (heldIndexLocks_ != 0) {
    throw Error(kGenNoOrder, kOrderSubPosition, 0, path_, "SetOrder",
                "the order cannot change while LockIndex holds an index's lock");
  }
  WorkArea* area = Area();
  ::OrderInfo info{};
  info.valOrder = Numbered(n);
  if (const Status status = CallMethod<kSlotOrderListFocus>(area->pMethods, area, &info); status != 0) {
    throw detail::Failure(status, TakeOrderUpdateFailures(), "SetOrder");
  }
  const uint32_t open = OrderCount();
  for (uint32_t k = 1; k <= open; ++k) {
    // The answers are the scopes cleared, not wanted here; a failure throws.
    (void)detail::AskOrder(area, detail::kQueryClearTopScope, Numbered(k), "SetOrder");
    (void)detail::AskOrder(area, detail::kQueryClearBottomScope, Numbered(k), "SetOrder");
  }
}

OrderDescription Table::OrderInfo(uint32_t n) const try {
  WorkArea* area = OpenArea("OrderInfo");
  const uint32_t number = ResolveOrder(n, "OrderInfo");
  const HostValue order = Numbered(number);
  auto ask = [&](uint32_t code) { return detail::AskOrder(area, code, order, "OrderInfo"); };
  OrderDescription d;
  d.number = number;
  d.controlling = number == Controlling();
  d.name = TextOut(TextOf(ask(detail::kQueryName)));
  d.file = TextOf(ask(kQueryFullPath));
  d.key = TextOut(TextOf(ask(detail::kQueryKeyText)));
  d.condition = TextOut(TextOf(ask(detail::kQueryForText)));
  d.keyType = KeyTypeLetter(static_cast<uint32_t>(ask(detail::kQueryKeyType).uData));
  d.keyLength = static_cast<uint32_t>(ask(detail::kQueryKeyLength).uData);
  d.keyDecimals = static_cast<uint32_t>(ask(detail::kQueryKeyDecimals).uData);
  d.unique = ask(detail::kQueryUnique).uData != 0;
  d.descending = ask(detail::kQueryDescending).uData != 0;
  d.multiReader = ask(detail::kQueryMultiReader).uData != 0;
  d.lockOffset = static_cast<uint32_t>(ask(detail::kQueryLockOffset).uData);
  if (d.multiReader) d.gateOffset = static_cast<uint32_t>(ask(detail::kQueryGateOffset).uData);
  return d;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("OrderInfo");
}

OrderDescription Table::OrderInfo(std::string_view name) const try {
  (void)OpenArea("OrderInfo");  // only its check that the table is open
  return OrderInfo(ResolveOrder(name, "OrderInfo"));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("OrderInfo");
}

}  // namespace quoril
