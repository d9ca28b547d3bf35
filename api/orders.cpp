// Choosing and describing a table's orders (its open indexes): SetOrder,
// Order, OrderInfo, and the order-information queries every order call of
// the API asks through the area's method slot 66.
//
// Numbering: the API numbers the indexes 1, 2, ... as OpenIndex opened them,
// and keeps those numbers whatever order controls the table. The index
// driver's controlling order is the first one it opened, so SetOrder closes
// the indexes (after the cold step that writes a pending change to all of
// them) and opens them again with the chosen one first and the others in
// their own order; DriverOrder and OrderOfDriver translate between the two
// numberings. Invariant: indexes_ lists exactly the driver's open orders
// (in the API's numbering), and focus_ is 0 exactly when none is open.
#include <utility>

#include "abi/host_services.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "api/internal.h"
#include "api/quoril.h"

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

uint32_t Table::DriverOrder(uint32_t n) const {
  if (n == focus_) return 1;
  return n < focus_ ? n + 1 : n;
}

uint32_t Table::OrderOfDriver(uint32_t driverOrder) const {
  if (driverOrder == 1) return focus_;
  return driverOrder <= focus_ ? driverOrder - 1 : driverOrder;
}

void Table::RequireIndex(std::string_view operation) const {
  if (focus_ == 0) {
    throw Error(kGenNoOrder, kOrderSubNone, 0, path_, std::string(operation), "no index is open");
  }
}

uint32_t Table::ResolveOrder(uint32_t n, std::string_view operation) const {
  if (n == 0) {
    RequireIndex(operation);
    return focus_;
  }
  if (n > indexes_.size()) {
    throw Error(kGenNoOrder, kOrderSubPosition, 0, path_, std::string(operation),
                "no index " + std::to_string(n) + " (" + std::to_string(indexes_.size()) + " open)");
  }
  return n;
}

uint32_t Table::ResolveOrder(std::string_view name, std::string_view operation) const {
  WorkArea* area = area_;
  const std::string text(name);
  const HostValue number =
      detail::AskOrder(area, detail::kQueryNumber, HostValue{reinterpret_cast<uintptr_t>(text.c_str()), kTypeString},
                       operation);
  if (indexes_.empty() || number.uData == 0) {
    throw Error(kGenNoOrder, kOrderSubName, 0, path_, std::string(operation), "no index is named " + text);
  }
  return OrderOfDriver(static_cast<uint32_t>(number.uData));
}

uint32_t Table::Order() const {
  (void)OpenArea("Order");
  return focus_;
}

void Table::SetOrder(uint32_t n) {
  (void)OpenArea("SetOrder");
  if (n == 0 && !indexes_.empty()) {
    throw Error(kGenNoOrder, kOrderSubPosition, 0, path_, "SetOrder",
                "record order cannot be chosen while indexes are open (every open index stays current)");
  }
  if (n == 0) return;
  ReopenIndexes(ResolveOrder(n, "SetOrder"));
}

void Table::SetOrder(std::string_view name) {
  (void)OpenArea("SetOrder");
  ReopenIndexes(ResolveOrder(name, "SetOrder"));
}

// Opens the indexes again with index focus first. A failure leaves no index
// open that the table's changes could miss: the table is closed.
void Table::ReopenIndexes(uint32_t focus) {
  if (focus == focus_) return;
  if (heldIndexLocks_ != 0) {
    throw Error(kGenNoOrder, kOrderSubPosition, 0, path_, "SetOrder",
                "the order cannot change while LockIndex holds an index's lock");
  }
  WorkArea* area = area_;
  const bool positioned = area->fPositioned != 0;
  const uint32_t recNo = RecNo();
  ::OrderInfo none{};
  Check(CallMethod<kSlotOrderListDelete>(area->pMethods, area, &none), "SetOrder");
  const std::vector<std::string> files = std::exchange(indexes_, {});
  focus_ = 0;
  try {
    OpenIndex(files[focus - 1]);
    for (size_t i = 0; i < files.size(); ++i) {
      if (i + 1 != focus) OpenIndex(files[i]);
    }
  } catch (const Error& e) {
    try {
      Close();
    } catch (const Error&) {
      // The reopening's failure is the one to report.
    }
    throw Error(e.GenCode(), e.SubCode(), e.OsCode(), e.FileName(), "SetOrder",
                e.Detail() + "; the table was closed, so that no change can miss an index");
  }
  indexes_ = files;
  focus_ = focus;
  GoTo(positioned ? recNo : 0);
}

OrderDescription Table::OrderInfo(uint32_t n) const {
  WorkArea* area = OpenArea("OrderInfo");
  const uint32_t number = ResolveOrder(n, "OrderInfo");
  const HostValue order = Numbered(DriverOrder(number));
  auto ask = [&](uint32_t code) { return detail::AskOrder(area, code, order, "OrderInfo"); };
  OrderDescription d;
  d.number = number;
  d.controlling = number == focus_;
  d.name = TextOut(TextOf(ask(detail::kQueryName)));
  d.file = indexes_[number - 1];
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
}

OrderDescription Table::OrderInfo(std::string_view name) const {
  (void)OpenArea("OrderInfo");
  return OrderInfo(ResolveOrder(name, "OrderInfo"));
}

}  // namespace quoril
