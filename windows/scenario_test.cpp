// The Windows test program: loads quoril.dll as a host does (LoadLibrary,
// the entry by GetProcAddress), checks the runtime's share modes and locks
// on Win32, hands the entry to the runtime, and runs tables with indexes
// through it:
//   1. two work areas in two slots, each with a table of its own, open at
//      once; a few records in each, then an index of each created through
//      the driver's order creation (a key expression compiled by the area);
//      appends, changes and deletes in both, taken in turn; a walk in key
//      order in both; close;
//   2. both areas open the first table again shared (so that the index's
//      lock protocol runs on Win32 byte-range locks between two handles);
//      the first creates a second index there and opens both (a created
//      file is held by its creator until it is opened again), the second
//      opens both too; each appends, and each walks in key order through
//      the other's record;
//   3. every index file is verified and its keys compared.
// Prints every failed check; the exit code is the number of failures.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abi/coding.h"
#include "abi/exports.h"
#include "abi/host_services.h"
#include "abi/records.h"
#include "abi/values.h"
#include "abi/work_area.h"
#include "host/error_policy.h"
#include "host/runtime.h"
#include "host/table_driver/methods.h"
#include "host/win32/driver_entry.h"
#include "ntxfile/header.h"
#include "ntxfile/page.h"
#include "ntxfile/verify.h"

using namespace quoril::host;

namespace {

constexpr uint32_t kOrderInfoCount = 44;  // order information: the number of open orders
constexpr uint32_t kMaxWalk = 100;        // more steps than any walk here needs: a loop is a failure

// A table of one character field, and the index made of it.
struct TableShape {
  const char* szTable;    // file name in the scratch folder
  const char* szIndex;    // its index file
  const char* szField;    // the one field
  uint32_t uiLen;         // its width, the key length
  const char* szKeyExpr;  // the index key
};

constexpr TableShape kPeople{"people.dbf", "people.ntx", "NAME", 10, "NAME"};
// Upper-cased keys show that the key comes from the compiled expression.
constexpr TableShape kTowns{"towns.dbf", "towns.ntx", "TOWN", 8, "UPPER(TOWN)"};
// The second index of people.dbf, created on the shared table.
constexpr char kByName[] = "byname.ntx";

int g_failures = 0;

void Check(bool ok, const std::string& what) {
  if (ok) return;
  ++g_failures;
  std::printf("FAIL: %s\n", what.c_str());
  for (const HostError& e : TakeErrors()) {
    std::printf("  error %u/%u os %u %s: %s\n", e.uiGenCode, e.uiSubCode, e.uiOsCode, e.operation.c_str(),
                e.detail.c_str());
  }
}

void CheckStatus(Status status, const std::string& what) {
  Check(status == 0, what + " returned " + std::to_string(status));
}

// A new folder of its own under the temporary folder, with its separator.
std::string ScratchFolder() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string folder =
      std::string(temp) + "quoril-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder + "\\";
}

// The export name of the loaded library as a function of type Fn, or null.
// (GetProcAddress returns every export under one function type.)
template <class Fn>
Fn Export(HMODULE library, const char* szName) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, szName)));
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ValueItem Text(const char* text) {
  ValueItem v{};
  v.uiType = kTypeString;
  v.uiLen = static_cast<uint32_t>(std::strlen(text));
  v.value.uData = reinterpret_cast<uintptr_t>(text);
  return v;
}

// One work area of its own slot, driven through the slot's method table, in
// which the driver's overrides lie over the runtime's table driver. Every
// failed call is a failed check named after the area's label.
class Scenario {
 public:
  Scenario(const char* szLabel, const char* szAlias) : label_(szLabel), alias_(szAlias) {
    Status status = 0;
    area_ = NewWorkArea(quoril::table::TableDriverMethods(), true, &status);
    Check(area_ != nullptr, label_ + ": NewWorkArea with the driver: status " + std::to_string(status));
    if (area_ != nullptr) m_ = area_->pMethods;
  }
  ~Scenario() {
    if (area_ != nullptr) Check(ReleaseWorkArea(area_) == 0, label_ + ": ReleaseWorkArea");
  }
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  bool Ready() const { return area_ != nullptr; }
  uint32_t Slot() const { return area_->uiSlot; }

  void CreateTable(const std::string& path, const TableShape& shape) {
    FieldDefinition field{};
    field.szName = shape.szField;
    field.bType = 'C';
    field.uiLen = shape.uiLen;
    Expect(CallMethod<kSlotCreateFields>(m_, area_, static_cast<const FieldDefinition*>(&field), 1u),
           "CreateFields");
    OpenInfo info{};
    info.szFileName = path.c_str();
    Expect(CallMethod<kSlotCreate>(m_, area_, &info), "Create " + path);
  }

  // Opens the table shared under the area's own alias (an alias names one
  // area only): other handles may open it too, and every change takes
  // the table's and the index's byte-range locks.
  void OpenShared(const std::string& path) {
    OpenInfo info{};
    info.szFileName = path.c_str();
    info.szAlias = alias_.c_str();
    info.fShared = 1;
    Expect(CallMethod<kSlotOpen>(m_, area_, &info), "Open shared " + path);
  }

  // Creates the index file through the driver's order creation, as the
  // runtime's API does: the area compiles the key, the driver builds the
  // file from the table's records and the new order alone controls the area
  // (no condition record: every order open before is closed).
  void CreateIndex(const std::string& path, const char* szKeyExpr) {
    Expect(CallMethod<kSlotCompile>(m_, area_, szKeyExpr), std::string("Compile ") + szKeyExpr);
    OrderCreateInfo request{};
    std::snprintf(request.abFileName, sizeof request.abFileName, "%s", path.c_str());
    std::snprintf(request.abKeyExpr, sizeof request.abKeyExpr, "%s", szKeyExpr);
    request.valKeyExpr = area_->valCompiled;  // the area's reference lasts until its next Compile
    Expect(CallMethod<kSlotOrderCreate>(m_, area_, &request), "OrderCreate " + path);
  }

  Status TryOpenIndex(const std::string& path) {
    OrderInfo info{};
    info.symBagName = RtSymbol(path.c_str());
    return CallMethod<kSlotOrderListAdd>(m_, area_, &info, path.c_str());
  }

  void OpenIndex(const std::string& path) { Expect(TryOpenIndex(path), "OrderListAdd " + path); }

  void CloseIndexes() {
    OrderInfo info{};
    Expect(CallMethod<kSlotOrderListDelete>(m_, area_, &info), "OrderListDelete");
  }

  uint32_t OrderCount() {
    OrderInfo info{};
    Expect(CallMethod<kSlotOrderInfo>(m_, area_, kOrderInfoCount, &info), "OrderInfo");
    return static_cast<uint32_t>(info.valResult.uData);
  }

  void Append(const char* value) {
    const ValueItem item = Text(value);
    Expect(CallMethod<kSlotAppend>(m_, area_, 0u), std::string("Append ") + value);
    Expect(CallMethod<kSlotPutValue>(m_, area_, 1u, &item), std::string("PutValue ") + value);
    Expect(CallMethod<kSlotGoCold>(m_, area_), std::string("GoCold ") + value);
  }

  void Change(uint32_t ulRecNo, const char* value) {
    const ValueItem item = Text(value);
    Expect(CallMethod<kSlotGoTo>(m_, area_, ulRecNo), "GoTo " + std::to_string(ulRecNo));
    Expect(CallMethod<kSlotPutValue>(m_, area_, 1u, &item), std::string("PutValue ") + value);
    Expect(CallMethod<kSlotGoCold>(m_, area_), std::string("GoCold ") + value);
  }

  void Delete(uint32_t ulRecNo) {
    Expect(CallMethod<kSlotGoTo>(m_, area_, ulRecNo), "GoTo " + std::to_string(ulRecNo));
    Expect(CallMethod<kSlotDeleteRec>(m_, area_), "DeleteRec");
    uint32_t deleted = 0;
    Expect(CallMethod<kSlotDeleted>(m_, area_, &deleted), "Deleted");
    Check(deleted == 1, label_ + ": record " + std::to_string(ulRecNo) + " is not marked deleted");
  }

  // Goes from the top to the end and returns the record numbers met (in key
  // order when an order controls the area), up to the first failed call.
  std::string Walk() {
    std::string met;
    if (!Expect(CallMethod<kSlotGoTop>(m_, area_), "GoTop")) return met;
    for (uint32_t steps = 0; steps < kMaxWalk; ++steps) {
      uint32_t eof = 0;
      uint32_t recNo = 0;
      if (!Expect(CallMethod<kSlotEof>(m_, area_, &eof), "Eof") || eof != 0) break;
      if (!Expect(CallMethod<kSlotRecNo>(m_, area_, &recNo), "RecNo")) break;
      met += (met.empty() ? "" : " ") + std::to_string(recNo);
      if (!Expect(CallMethod<kSlotSkip>(m_, area_, 1), "Skip")) break;
    }
    return met;
  }

  // Checks the walk in key order against the record numbers expected.
  void CheckWalk(const std::string& expected) {
    const std::string met = Walk();
    Check(met == expected, label_ + ": walks in key order " + met + ", not " + expected);
  }

  // The record at the bottom.
  uint32_t Bottom() {
    uint32_t recNo = 0;
    Expect(CallMethod<kSlotGoBottom>(m_, area_), "GoBottom");
    Expect(CallMethod<kSlotRecNo>(m_, area_, &recNo), "RecNo");
    return recNo;
  }

  void Close() { Expect(CallMethod<kSlotClose>(m_, area_), "Close"); }

 private:
  bool Expect(Status status, const std::string& what) {
    CheckStatus(status, label_ + ": " + what);
    return status == 0;
  }

  std::string label_;
  std::string alias_;
  WorkArea* area_ = nullptr;
  const MethodPtr* m_ = nullptr;
};

// The keys of a one-page tree as "record:key" words, in page order.
std::string RootKeys(const std::vector<uint8_t>& image) {
  if (image.size() < 2 * kPageSize) return "<no root>";
  const uint32_t ulRoot = GetU32Le(image.data() + kHeaderRoot);
  const uint32_t uiKeyLen = GetU16Le(image.data() + kHeaderKeyLen);
  if (ulRoot + kPageSize > image.size()) return "<root outside the file>";
  const uint8_t* page = image.data() + ulRoot;
  std::string out;
  for (uint32_t k = 0; k < KeyCount(page); ++k) {
    std::string key(reinterpret_cast<const char*>(KeyBytes(page, k)), uiKeyLen);
    key.erase(key.find_last_not_of(' ') + 1);
    out += (out.empty() ? "" : " ") + std::to_string(RecNo(page, k)) + ":" + key;
  }
  return out;
}

// Verifies the index file on its own and compares its keys.
void CheckIndexFile(const std::string& path, uint32_t ulKeys, const std::string& keys) {
  const std::vector<uint8_t> image = ReadAll(path);
  const VerifyReport report = VerifyImage(image);
  for (const VerifyProblem& p : report.aProblems) Check(false, path + ": " + p.message);
  Check(report.Sound() && report.ulKeys == ulKeys, path + " is sound with " + std::to_string(ulKeys) +
                                                      " keys, has " + std::to_string(report.ulKeys));
  const std::string held = RootKeys(image);
  Check(held == keys, path + " holds " + held + ", not " + keys);
}

// What the loaded library says about itself through its exports.
void CheckLibrary(HMODULE library) {
  using WepFn = int32_t(DTX_API*)(int32_t);
  using SysNameFn = Status(DTX_API*)(WorkArea*, char*);
  const auto wep = Export<WepFn>(library, "WEP");
  const auto sysName = Export<SysNameFn>(library, "_DtxSysName@8");
  const auto init = Export<DriverEntry>(library, "DtxInit");
  Check(wep != nullptr && wep(0) == 1, "WEP returns 1");
  char name[16] = {};
  Check(sysName != nullptr && sysName(nullptr, name) == 0 && std::strcmp(name, "QUORIL") == 0,
        "_DtxSysName@8 writes QUORIL");
  DriverDescription desc{};
  Check(init != nullptr && init(kHostLevel - 1, nullptr, nullptr, 0, &desc) == -1 && desc.szName != nullptr &&
            std::strcmp(desc.szName, "QUORIL") == 0,
        "DtxInit below the host level describes the driver");
}

// The runtime's files and locks on Win32, as the driver relies on them: a
// share mode keeps other handles out; a lock belongs to its handle, taking
// it again there succeeds without nesting, another handle is refused with a
// sharing violation until one unlock releases it.
void CheckFileServices(const std::string& folder) {
  const std::string path = folder + "locks.bin";
  const int32_t hMine = RtOpen(path.c_str(), nullptr, kOpenCreate, nullptr, nullptr);
  Check(hMine != -1, "RtOpen creates " + path);
  Check(RtOpen(path.c_str(), nullptr, kOpenReadWrite | kShareDenyNone, nullptr, nullptr) == -1 &&
            RtOsError() == kOsSharingViolation,
        "a created file is held exclusively");
  RtClose(hMine);
  const int32_t hOne = RtOpen(path.c_str(), nullptr, kOpenReadWrite | kShareDenyNone, nullptr, nullptr);
  const int32_t hTwo = RtOpen(path.c_str(), nullptr, kOpenReadWrite | kShareDenyNone, nullptr, nullptr);
  Check(hOne != -1 && hTwo != -1, "two deny-none handles of one file");
  Check(RtOpen(path.c_str(), nullptr, kOpenReadWrite | kShareExclusive, nullptr, nullptr) == -1 &&
            RtOsError() == kOsSharingViolation,
        "no exclusive open beside deny-none handles");
  constexpr uint64_t kAt = 0xFFFFFFFEu;  // a lock byte near 4 GiB, as the index protocol takes them
  Check(RtLockRegion(hOne, kAt, 1) != 0, "the first handle locks");
  Check(RtLockRegion(hOne, kAt, 1) != 0, "the same handle locks the same range again");
  Check(RtLockRegion(hTwo, kAt, 1) == 0 && RtOsError() == kOsSharingViolation,
        "the other handle is refused with a sharing violation");
  Check(RtUnlockRegion(hOne, kAt, 1) != 0, "one unlock");
  Check(RtLockRegion(hTwo, kAt, 1) != 0, "after one unlock the other handle locks");
  Check(RtUnlockRegion(hOne, kAt, 1) != 0, "unlocking a range not held succeeds");
  RtClose(hTwo);
  Check(RtLockRegion(hOne, kAt, 1) != 0, "closing a handle releases its locks");
  RtClose(hOne);
  DeleteFileA(path.c_str());
}

// Two areas, two slots, two tables: indexes created through the driver,
// then changed in turn, each area keeping its own orders.
void RunTwoAreas(const std::string& folder, Scenario& people, Scenario& towns) {
  Check(people.Slot() != towns.Slot(), "the two areas share slot " + std::to_string(people.Slot()));
  people.CreateTable(folder + kPeople.szTable, kPeople);
  towns.CreateTable(folder + kTowns.szTable, kTowns);
  people.Append("CARL");
  towns.Append("Oslo");
  people.Append("ANNA");
  towns.Append("bergen");
  people.CreateIndex(folder + kPeople.szIndex, kPeople.szKeyExpr);
  towns.CreateIndex(folder + kTowns.szIndex, kTowns.szKeyExpr);
  Check(people.OrderCount() == 1 && towns.OrderCount() == 1, "each area has its one created order");
  people.CheckWalk("2 1");
  towns.CheckWalk("2 1");

  people.Append("BERT");
  towns.Append("Lima");
  people.Append("DORA");
  towns.Append("Kyiv");
  people.Change(2, "EMIL");
  towns.Change(1, "Accra");
  people.Delete(3);
  towns.Delete(2);
  people.CheckWalk("3 1 4 2");
  towns.CheckWalk("1 2 4 3");
  Check(people.Bottom() == 2, "the bottom of people.dbf in key order is record 2");
  Check(towns.Bottom() == 3, "the bottom of towns.dbf in key order is record 3");
  people.Close();
  towns.Close();
}

// Both areas on the first table shared, with two indexes each: every change
// through one handle reaches the other's walk in key order.
void RunShared(const std::string& folder, Scenario& first, Scenario& second) {
  const std::string table = folder + kPeople.szTable;
  const std::string index = folder + kPeople.szIndex;
  const std::string byName = folder + kByName;
  first.OpenShared(table);
  first.OpenIndex(index);
  Check(first.OrderCount() == 1, "one order after reopening");
  first.CreateIndex(byName, kPeople.szKeyExpr);
  Check(first.OrderCount() == 1, "the created index is the only order");
  // A created file stays held by its creator alone until it is opened again.
  first.CloseIndexes();
  first.OpenIndex(byName);
  first.OpenIndex(index);
  // Two files are two orders; one file under a second spelling is refused.
  Check(first.OrderCount() == 2, "two index files are two orders");
  Check(first.TryOpenIndex(folder + "PEOPLE.NTX") != 0, "the first index under another spelling is refused");
  Check(first.OrderCount() == 2, "the refused open adds no order");

  second.OpenShared(table);
  second.OpenIndex(byName);
  second.OpenIndex(index);
  first.Append("FRED");
  second.CheckWalk("3 1 4 2 5");
  second.Append("ADAM");
  first.CheckWalk("6 3 1 4 2 5");
  first.Close();
  second.Close();
}

void RunScenario(const std::string& folder) {
  {
    Scenario first("area 1", "FIRST"), second("area 2", "SECOND");
    if (!first.Ready() || !second.Ready()) return;
    RunTwoAreas(folder, first, second);
    RunShared(folder, first, second);
  }
  const char* const people = "6:ADAM 3:BERT 1:CARL 4:DORA 2:EMIL 5:FRED";
  CheckIndexFile(folder + kPeople.szIndex, 6, people);
  CheckIndexFile(folder + kByName, 6, people);
  CheckIndexFile(folder + kTowns.szIndex, 4, "1:ACCRA 2:BERGEN 4:KYIV 3:LIMA");
  for (const char* file : {kPeople.szTable, kPeople.szIndex, kByName, kTowns.szTable, kTowns.szIndex}) {
    DeleteFileA((folder + file).c_str());
  }
}

}  // namespace

int main() {
  HMODULE library = LoadLibraryA("quoril.dll");
  Check(library != nullptr, "LoadLibrary quoril.dll: error " + std::to_string(GetLastError()));
  if (library == nullptr) return g_failures;
  const auto entry = Export<DriverEntry>(library, "RDDINIT");
  Check(entry != nullptr, "GetProcAddress RDDINIT");
  if (entry != nullptr) {
    CheckLibrary(library);
    SetDriverEntry(entry);
    const std::string folder = ScratchFolder();
    CheckFileServices(folder);
    RunScenario(folder);
    RemoveDirectoryA(folder.c_str());
    SetDriverEntry(nullptr);
  }
  Check(FreeLibrary(library) != 0, "FreeLibrary");
  std::printf("%s: %d failed checks\n", g_failures == 0 ? "passed" : "FAILED", g_failures);
  return g_failures;
}
