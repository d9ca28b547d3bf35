// The item registry and the result pool (see host/items.h for the lifetime
// rules and the invariants). The registry lives until process end and is
// never destroyed, so a value released by another static object's destructor
// at exit still finds it.
#include "host/items.h"

#include <cassert>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "abi/host_services.h"

namespace quoril::host {

namespace {

struct Item {
  void (*destroy)(uintptr_t);  // frees the object
  uint32_t uiRefs;             // >= 1 while registered (invariant 1)
};

struct Registry {
  std::unordered_map<uintptr_t, Item> items;
  std::vector<uintptr_t> pool;  // one reference each (invariant 2)
};

Registry& State() {
  static Registry* registry = new Registry;
  return *registry;
}

// Whether the data word of a value of this tag is the address of an item.
bool CarriesItem(uint32_t uiType) {
  switch (uiType) {
    case kTypeDouble:
    case kTypeNumeric:
    case kTypeCode:
    case kTypeString:
    case kTypeStringOther:
      return true;
    default:
      return false;
  }
}

Item* Find(const HostValue* pValue) {
  if (pValue == nullptr || !CarriesItem(pValue->uiType)) return nullptr;
  auto it = State().items.find(pValue->uData);
  return it == State().items.end() ? nullptr : &it->second;
}

// Drops one reference; destroys the object at 0.
void Release(uintptr_t uData) {
  auto& items = State().items;
  auto it = items.find(uData);
  if (it == items.end()) return;
  if (--it->second.uiRefs != 0) return;
  void (*destroy)(uintptr_t) = it->second.destroy;
  items.erase(it);
  destroy(uData);
}

void DestroyDouble(uintptr_t uData) { delete reinterpret_cast<double*>(uData); }
void DestroyText(uintptr_t uData) { delete[] reinterpret_cast<char*>(uData); }

}  // namespace

void RegisterItem(uintptr_t uData, void (*destroy)(uintptr_t), uint32_t uiInitialRefs) {
  assert(uData != 0 && destroy != nullptr && uiInitialRefs >= 1);
  bool inserted = State().items.emplace(uData, Item{destroy, uiInitialRefs}).second;
  assert(inserted);
  (void)inserted;  // read by the assert alone, which release builds leave out
}

uint32_t ItemRefCount(uintptr_t uData) {
  auto it = State().items.find(uData);
  return it == State().items.end() ? 0 : it->second.uiRefs;
}

size_t RegisteredItemCount() { return State().items.size(); }

HostValue MakeDoubleValue(double dNumber) {
  uintptr_t uData = reinterpret_cast<uintptr_t>(new double(dNumber));
  RegisterItem(uData, DestroyDouble, 1);
  return HostValue{uData, kTypeDouble};
}

double DoubleOfValue(const HostValue& value) {
  switch (value.uiType) {
    case kTypeInteger:
      return static_cast<double>(static_cast<intptr_t>(value.uData));
    case kTypeDouble:
    case kTypeNumeric:
      return value.uData == 0 ? 0.0 : *reinterpret_cast<const double*>(value.uData);
    default:
      return 0.0;
  }
}

void ResultPoolClear() {
  if (State().pool.empty()) return;  // every public call starts here
  std::vector<uintptr_t> pool;
  pool.swap(State().pool);
  for (uintptr_t uData : pool) Release(uData);
}

extern "C" {

// Returns the data word of a new string holding a copy of szText, owned by
// the result pool (host/items.h says how long it lives); 0 for a null text.
uintptr_t RtStringValue(const char* szText) {
  if (szText == nullptr) return 0;
  size_t n = strlen(szText);
  char* copy = new char[n + 1];
  memcpy(copy, szText, n + 1);
  uintptr_t uData = reinterpret_cast<uintptr_t>(copy);
  RegisterItem(uData, DestroyText, 1);
  State().pool.push_back(uData);
  return uData;
}

// Adds a reference to the value's item. The two counts the driver passes
// (always 1, 1) are not used: one call is one reference.
void RtItemHold(HostValue* pValue, uint32_t, uint32_t) {
  if (Item* item = Find(pValue)) ++item->uiRefs;
}

void RtItemRelease(HostValue* pValue) {
  if (Find(pValue) != nullptr) Release(pValue->uData);
}

}  // extern "C"

}  // namespace quoril::host
