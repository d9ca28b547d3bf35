// The index calls of a table: opening and closing index files as orders, and holding an
// order's lock for the application (a backup, a copy) while other programs
// that share the file wait. Everything goes through the area's method table
// or the driver's exported functions (abi/exports.h). Index numbers are the
// driver's (api/orders.cpp).
//
// The driver cannot pass text to the host, so when it refuses a file as no
// index (32/1112) the reason is read here from the file's header, and a
// folder or a missing file is named by the name the caller gave.
#include <filesystem>
#include <system_error>

#include "abi/exports.h"
#include "abi/host_services.h"
#include "abi/work_area.h"
#include "api/index_report.h"
#include "api/internal.h"
#include "api/quoril.h"
#include "host/facade_errors.h"
#include "ntxfile/header.h"
#include "ntxfile/verify.h"

using namespace quoril::host;

namespace quoril {

namespace {

constexpr const char* kOpenIndex = "OpenIndex";
constexpr const char* kIndexExtension = ".ntx";  // added to a name that has none, as the driver adds it
// The driver's subcode of an open that found no index file in the file
// (general code 32): a header it refuses or a key expression without a value.
constexpr uint32_t kSubNotAnIndexFile = 1112;

// A folder where an index file is expected: the caller's value is wrong.
void RefuseFolder(const std::string& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw Error(kGenArgument, 0, 0, path, kOpenIndex, "is a folder, not an index file");
  }
}

// An index file this table has open already, under this or another name:
// the driver refuses a second order over one file as a file in use, which
// would blame another program.
void RefuseOpenAlready(const std::string& path, const std::vector<std::string>& open) {
  for (const std::string& held : open) {
    std::error_code failed;
    if (!std::filesystem::equivalent(path, held, failed) || failed) continue;
    const std::string as = held == path ? "" : " as " + held;
    throw Error(kGenArgument, 0, 0, path, kOpenIndex, "the index is open already in this table" + as);
  }
}

// Why a header the driver refused is no index header, in words that name
// the field: "key length 300 outside 1..256".
std::string HeaderReason(const IndexReport& header) {
  if (!header.headerReadable) {
    return "the file is " + std::to_string(header.fileSize) + " bytes, shorter than the " +
           std::to_string(kPageSize) + "-byte header";
  }
  if (header.flags >= kFlagLimit || (header.flags & kFlagSignature) != kFlagSignature) {
    return "flags " + std::to_string(header.flags) + " are not an index file's (the bits " +
           std::to_string(kFlagSignature) + " set, none from " + std::to_string(kFlagLimit) + " up)";
  }
  const VerifyGeometry geometry{header.keyLen, header.itemSize, header.maxKeys, header.halfKeys,
                                header.root,   header.freeList, header.descending, header.unique};
  std::string why;
  if (!GeometryUsable(geometry, &why)) return why;
  if (header.keyExpr.empty()) return "the header holds no key expression";
  return "its key expression '" + header.keyExpr + "' gives no value on this table's records";
}

// The error of a failed open, with the reason the driver could not give.
Error Explained(const Error& error, const std::string& path) {
  if (error.GenCode() == kGenCorruption && error.SubCode() == kSubNotAnIndexFile) {
    std::string reason;
    try {
      reason = HeaderReason(InspectIndexFile(path, false));
    } catch (const Error& unreadable) {
      reason = unreadable.what();
    }
    return Error(error.GenCode(), error.SubCode(), error.OsCode(), path, error.Operation(),
                 "not an index file: " + reason);
  }
  std::error_code ignored;
  if (error.Kind() == ErrorKind::kNotFound && !std::filesystem::exists(path, ignored)) {
    return Error(error.GenCode(), error.SubCode(), error.OsCode(), path, error.Operation(),
                 "cannot open the index file");
  }
  return error;
}

}  // namespace

void Table::OpenIndex(const std::filesystem::path& path) try {
  WorkArea* area = OpenArea(kOpenIndex);
  RequireIndexable(kOpenIndex);
  // The order keeps the path it was opened under: a full one names the
  // file wherever the program goes, in reports and error messages.
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  const std::string full = absolute.string();
  RefuseFolder(full);
  std::filesystem::path file = absolute;
  if (!file.has_extension()) file += kIndexExtension;
  RefuseOpenAlready(file.string(), IndexFiles());
  ::OrderInfo info{};
  info.symBagName = RtSymbol(full.c_str());
  try {
    Check(CallMethod<kSlotOrderListAdd>(area->pMethods, area, &info, full.c_str()), kOpenIndex);
  } catch (const Error& error) {
    if (error.OsCode() == kOsSharingViolation) runtime_.RefuseHeldHere(error, kOpenIndex);
    throw Explained(error, full);
  }
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("OpenIndex");
}

uint32_t Table::IndexCount() const try {
  WorkArea* area = OpenArea("IndexCount");
  if (!noIndexes_.empty()) return 0;  // the table driver alone has no order to count
  const HostValue count = detail::AskOrder(area, detail::kQueryCount, HostValue{0, kTypeNone}, "IndexCount");
  return static_cast<uint32_t>(count.uData);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("IndexCount");
}

void Table::CloseIndexes() try {
  WorkArea* area = OpenArea("CloseIndexes");
  if (heldIndexLocks_ != 0) {
    throw Error(kGenNoOrder, kOrderSubPosition, 0, path_, "CloseIndexes",
                "the indexes cannot close while LockIndex holds an index's lock");
  }
  if (!noIndexes_.empty()) return;  // none can be open
  ::OrderInfo none{};
  Check(CallMethod<kSlotOrderListDelete>(area->pMethods, area, &none), "CloseIndexes");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("CloseIndexes");
}

bool Table::LockIndex(uint32_t n, bool write) try {
  WorkArea* area = OpenArea("LockIndex");
  if (n < 1 || n > OrderCount()) {
    throw Error(kGenArgument, 0, 0, path_, "LockIndex", "no index " + std::to_string(n));
  }
  if (DtxOrderLock(area, n, write ? 1 : 0) == 0) {
    ++heldIndexLocks_;
    return true;
  }
  ForgetRecordedErrors();  // false says the lock was refused; its record must not reach the next call
  return false;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("LockIndex");
}

void Table::UnlockIndex(uint32_t n, bool write) try {
  WorkArea* area = OpenArea("UnlockIndex");
  if (n < 1 || n > OrderCount()) return;
  Check(DtxOrderUnlock(area, n, write ? 1 : 0), "UnlockIndex");
  if (heldIndexLocks_ > 0) --heldIndexLocks_;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("UnlockIndex");
}

}  // namespace quoril
