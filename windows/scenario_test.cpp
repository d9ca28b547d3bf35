// The Windows test program: loads quoril.dll as a host does (LoadLibrary,
// the entry by GetProcAddress), checks the runtime's share modes and locks
// on Win32, hands the entry to the runtime, and runs a table with an index
// through it: create the table, open an index made from an empty header,
// append, change and delete records, move through the table in key order,
// close, reopen shared (so that the index's lock protocol runs on Win32
// byte-range locks), append again, close, and verify the index file.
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

namespace {

constexpr uint32_t kKeyLen = 10;  // the NAME field, the key
constexpr char kKeyExpr[] = "NAME";
constexpr uint32_t kOrderInfoCount = 44;  // order information: the number of open orders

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

// An index of NAME with no keys: the header and one fresh root leaf.
bool WriteEmptyIndex(const std::string& path) {
  const PageGeometry g = GeometryForKeyLength(kKeyLen);
  std::vector<uint8_t> image(2 * kPageSize);
  uint8_t* header = image.data();
  PutU16Le(header + kHeaderFlags, kFlagSignature);
  PutU16Le(header + kHeaderChangeCount, 1);
  PutU32Le(header + kHeaderRoot, kPageSize);
  PutU16Le(header + kHeaderItemSize, g.uiItemSize);
  PutU16Le(header + kHeaderKeyLen, kKeyLen);
  PutU16Le(header + kHeaderMaxKeys, g.uiMaxKeys);
  PutU16Le(header + kHeaderHalfKeys, g.uiHalfKeys);
  std::memcpy(header + kHeaderKeyExpr, kKeyExpr, sizeof kKeyExpr);
  FormatFreshPage(image.data() + kPageSize, g.uiMaxKeys, g.uiItemSize);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return static_cast<bool>(out);
}

ValueItem Text(const char* text) {
  ValueItem v{};
  v.uiType = kTypeString;
  v.uiLen = static_cast<uint32_t>(std::strlen(text));
  v.value.uData = reinterpret_cast<uintptr_t>(text);
  return v;
}

class Scenario {
 public:
  explicit Scenario(WorkArea* area) : area_(area), m_(area->pMethods) {}

  void CreateTable(const std::string& path) {
    FieldDefinition name{};
    name.szName = "NAME";
    name.bType = 'C';
    name.uiLen = kKeyLen;
    CheckStatus(CallMethod<kSlotCreateFields>(m_, area_, static_cast<const FieldDefinition*>(&name), 1u),
                "CreateFields");
    OpenInfo info{};
    info.szFileName = path.c_str();
    CheckStatus(CallMethod<kSlotCreate>(m_, area_, &info), "Create");
  }

  // Opens the table shared: other handles may open it too, and every change
  // takes the table's and the index's byte-range locks.
  void OpenShared(const std::string& path) {
    OpenInfo info{};
    info.szFileName = path.c_str();
    info.fShared = 1;
    CheckStatus(CallMethod<kSlotOpen>(m_, area_, &info), "Open shared");
  }

  Status TryOpenIndex(const std::string& path) {
    OrderInfo info{};
    info.symBagName = RtSymbol(path.c_str());
    return CallMethod<kSlotOrderListAdd>(m_, area_, &info, path.c_str());
  }

  void OpenIndex(const std::string& path) { CheckStatus(TryOpenIndex(path), "OrderListAdd " + path); }

  uint32_t OrderCount() {
    OrderInfo info{};
    CheckStatus(CallMethod<kSlotOrderInfo>(m_, area_, kOrderInfoCount, &info), "OrderInfo");
    return static_cast<uint32_t>(info.valResult.uData);
  }

  void Append(const char* name) {
    const ValueItem value = Text(name);
    CheckStatus(CallMethod<kSlotAppend>(m_, area_, 0u), std::string("Append ") + name);
    CheckStatus(CallMethod<kSlotPutValue>(m_, area_, 1u, &value), std::string("PutValue ") + name);
    CheckStatus(CallMethod<kSlotGoCold>(m_, area_), std::string("GoCold ") + name);
  }

  void Rename(uint32_t ulRecNo, const char* name) {
    const ValueItem value = Text(name);
    CheckStatus(CallMethod<kSlotGoTo>(m_, area_, ulRecNo), "GoTo");
    CheckStatus(CallMethod<kSlotPutValue>(m_, area_, 1u, &value), std::string("PutValue ") + name);
    CheckStatus(CallMethod<kSlotGoCold>(m_, area_), std::string("GoCold ") + name);
  }

  void Delete(uint32_t ulRecNo) {
    CheckStatus(CallMethod<kSlotGoTo>(m_, area_, ulRecNo), "GoTo");
    CheckStatus(CallMethod<kSlotDeleteRec>(m_, area_), "DeleteRec");
    uint32_t deleted = 0;
    CheckStatus(CallMethod<kSlotDeleted>(m_, area_, &deleted), "Deleted");
    Check(deleted == 1, "record " + std::to_string(ulRecNo) + " is not marked deleted");
  }

  // Goes from the top to the end and returns the record numbers met (in key
  // order when an order controls the area).
  std::string Walk() {
    std::string met;
    CheckStatus(CallMethod<kSlotGoTop>(m_, area_), "GoTop");
    for (uint32_t steps = 0; steps < 100; ++steps) {
      uint32_t eof = 0;
      uint32_t recNo = 0;
      CheckStatus(CallMethod<kSlotEof>(m_, area_, &eof), "Eof");
      if (eof != 0) break;
      CheckStatus(CallMethod<kSlotRecNo>(m_, area_, &recNo), "RecNo");
      met += (met.empty() ? "" : " ") + std::to_string(recNo);
      CheckStatus(CallMethod<kSlotSkip>(m_, area_, 1), "Skip");
    }
    return met;
  }

  // The record at the bottom.
  uint32_t Bottom() {
    uint32_t recNo = 0;
    CheckStatus(CallMethod<kSlotGoBottom>(m_, area_), "GoBottom");
    CheckStatus(CallMethod<kSlotRecNo>(m_, area_, &recNo), "RecNo");
    return recNo;
  }

  void Close() { CheckStatus(CallMethod<kSlotClose>(m_, area_), "Close"); }

 private:
  WorkArea* area_;
  const MethodPtr* m_;
};

// The keys of a one-page tree as "record:key" words, in page order.
std::string RootKeys(const std::vector<uint8_t>& image) {
  if (image.size() < 2 * kPageSize) return "<no root>";
  const uint32_t ulRoot = GetU32Le(image.data() + kHeaderRoot);
  if (ulRoot + kPageSize > image.size()) return "<root outside the file>";
  const uint8_t* page = image.data() + ulRoot;
  std::string out;
  for (uint32_t k = 0; k < KeyCount(page); ++k) {
    std::string key(reinterpret_cast<const char*>(KeyBytes(page, k)), kKeyLen);
    key.erase(key.find_last_not_of(' ') + 1);
    out += (out.empty() ? "" : " ") + std::to_string(RecNo(page, k)) + ":" + key;
  }
  return out;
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

void RunScenario(const std::string& folder) {
  const std::string table = folder + "people.dbf";
  const std::string index = folder + "people.ntx";
  Status status = 0;
  WorkArea* area = NewWorkArea(TableDriverMethods(), true, &status);
  Check(area != nullptr, "NewWorkArea with the driver: status " + std::to_string(status));
  if (area == nullptr) return;
  Scenario s(area);
  s.CreateTable(table);
  Check(WriteEmptyIndex(index), "writing the empty index");
  s.OpenIndex(index);
  for (const char* name : {"CARL", "ANNA", "BERT", "DORA"}) s.Append(name);
  s.Rename(2, "EMIL");
  s.Delete(3);
  const std::string walk = s.Walk();
  Check(walk == "3 1 4 2", "the table walks in key order 3 1 4 2, walks " + walk);
  Check(s.Bottom() == 2, "the bottom in key order is record 2");
  s.Close();

  s.OpenShared(table);
  s.OpenIndex(index);
  Check(s.OrderCount() == 1, "one order after reopening");
  // Two files are two orders; one file under a second spelling is refused.
  const std::string second = folder + "second.ntx";
  Check(WriteEmptyIndex(second), "writing the second empty index");
  s.OpenIndex(second);
  Check(s.OrderCount() == 2, "a second index file is a second order");
  Check(s.TryOpenIndex(folder + "PEOPLE.NTX") != 0, "the first index under another spelling is refused");
  Check(s.OrderCount() == 2, "the refused open adds no order");
  s.Append("FRED");
  const std::string again = s.Walk();
  Check(again == "3 1 4 2 5", "the reopened table walks in key order 3 1 4 2 5, walks " + again);
  s.Close();
  Check(ReleaseWorkArea(area) == 0, "ReleaseWorkArea");

  const std::vector<uint8_t> image = ReadAll(index);
  const VerifyReport report = VerifyImage(image);
  for (const VerifyProblem& p : report.aProblems) Check(false, "index: " + p.message);
  Check(report.Sound() && report.ulKeys == 5, "the index is sound with 5 keys, has " + std::to_string(report.ulKeys));
  const std::string keys = RootKeys(image);
  Check(keys == "3:BERT 1:CARL 4:DORA 2:EMIL 5:FRED", "the index holds " + keys);
  DeleteFileA(table.c_str());
  DeleteFileA(index.c_str());
  DeleteFileA(second.c_str());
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
    RtSetDriverEntry(entry);
    const std::string folder = ScratchFolder();
    CheckFileServices(folder);
    RunScenario(folder);
    RemoveDirectoryA(folder.c_str());
    RtSetDriverEntry(nullptr);
  }
  Check(FreeLibrary(library) != 0, "FreeLibrary");
  std::printf("%s: %d failed checks\n", g_failures == 0 ? "passed" : "FAILED", g_failures);
  return g_failures;
}
