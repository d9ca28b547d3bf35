// The files of an index creation or rebuild (index_replace.h): the claim of
// a new file, and the replacement of an existing one through a temporary
// file, renamed over it or, for a shared file, copied into it.
// The old file is held through the host's file services, as every index
// file is opened, so that its share lock keeps other programs out as theirs
// keep this one out; the temporary file and the rename are the runtime's
// file calls for the API (host/facade_files.h), the removals the standard
// library's (the host's file services have none of them).
#include "api/index_replace.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "abi/host_services.h"
#include "abi/records.h"
#include "api/internal.h"
#include "abi/coding.h"
#include "host/facade_files.h"
#include "ntxfile/header.h"
#include "ntxfile/page.h"

namespace quoril::detail {

using namespace quoril::host;

namespace {

constexpr const char* kCreate = "CreateIndex";
// The driver's subcode of an index file it cannot create (general code 20).
constexpr uint32_t kSubCreateFailed = 1106;
// The driver's subcode of a file that is no usable index (general code 32).
constexpr uint32_t kSubNotAnIndex = 1112;
// The temporary file's name: the old file's, then "." and six characters
// picked so that the name is new, then ".tmp".
constexpr char kTempStem[] = ".";
constexpr char kTempSuffix[] = ".tmp";
std::string Words(int iErrno) { return std::strerror(iErrno); }
std::string Words(const std::error_code& failed) { return failed.message(); }

Error CannotReplace(const std::string& file, int iErrno, const std::string& detail) {
  return Error(kGenWrite, detail::SubCodeOf(ApiSubCode::kReplaceIndex), host::OsCodeOfErrno(iErrno), file, kCreate,
               detail);
}

uint32_t U16At(const uint8_t* bytes, uint32_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8;
}

// A header page that an index open accepts: the signature bits, no flag at
// or above the limit, a key length an entry can hold, a key expression.
bool IsIndexHeader(const uint8_t* page) {
  const uint32_t flags = U16At(page, kHeaderFlags);
  const uint32_t keyLen = U16At(page, kHeaderKeyLen);
  return (flags & kFlagSignature) == kFlagSignature && flags < kFlagLimit && keyLen >= 1 &&
         keyLen <= kHeaderExprSize && page[kHeaderKeyExpr] != '\0';
}

}  // namespace

Error CannotCreate(const std::string& file, uint32_t osCode, std::string detail) {
  return Error(kGenCreate, kSubCreateFailed, osCode, file, kCreate, std::move(detail));
}

Claim ClaimNewFile(const std::string& file) {
  // The creation opens the file again.
  const uint32_t osCode = host::CreateNewEmptyFile(file);
  if (osCode == 0) return Claim::kMade;
  return osCode == kOsAlreadyExists ? Claim::kExists : Claim::kFailed;
}

std::string RemoveClaimedFile(const std::string& file) {
  std::error_code failed;
  if (std::filesystem::remove(file, failed) || !failed) return "";
  return "the new file " + file + " could not be removed: " + Words(failed);
}

Existing WhatStandsAt(const std::string& file) {
  switch (host::EntryAt(file)) {
    case host::FileEntry::kNothing: return Existing::kNothing;
    case host::FileEntry::kLink: return Existing::kLink;
    case host::FileEntry::kNotRegular: return Existing::kNotRegular;
    case host::FileEntry::kUnknown: return Existing::kOtherFile;
    case host::FileEntry::kFile: break;
  }
  // Should the entry have become something else since, the open refuses
  // it without waiting on it.
  uint32_t osCode = 0;
  const int32_t fd = host::OpenPlainReads(file, &osCode);
  if (fd < 0) return Existing::kOtherFile;
  uint8_t page[kPageSize];
  const bool index = host::ReadPlainAt(fd, 0, page, sizeof page) && IsIndexHeader(page);
  host::ClosePlainReads(fd);
  return index ? Existing::kIndex : Existing::kOtherFile;
}

IndexReplacement::IndexReplacement(const std::string& target, Links links, Hold hold)
    : target_(target), links_(links), hold_(hold) {
  ErrorInfo error{};
  const uint32_t sharing = hold == Hold::kExclusive ? kShareExclusive : kShareDenyNone;
  hOld_ = RtOpen(target.c_str(), nullptr, kOpenReadWrite | sharing, &error, nullptr);
  if (hOld_ == -1) throw CannotCreate(target, error.uiOsCode);
  try {
    MakeTempFile();
  } catch (...) {
    ReleaseOld();
    throw;
  }
}

IndexReplacement::~IndexReplacement() {
  // Reached with the temporary file still there only when the caller
  // failed before it could call Discard: that failure is the one reported.
  (void)Discard();
  ReleaseOld();
}

void IndexReplacement::MakeTempFile() {
  std::error_code failed;
  real_ = links_ == Links::kReplaceTarget ? std::filesystem::canonical(target_, failed).string() : target_;
  if (failed) throw CannotCreate(target_, host::OsCodeOfErrno(failed.value()), "cannot resolve the path of the file");
  uint32_t osCode = 0;
  const int32_t fd = host::CreateTempFileBeside(real_ + kTempStem, kTempSuffix, &temp_, &osCode);
  if (fd < 0) throw CannotCreate(target_, osCode, "cannot make a temporary file beside it for the new index");
  tempExists_ = true;
  osCode = host::CopyPermissionsTo(real_, fd);
  host::ClosePlainReads(fd);  // nothing written; the creation opens the file again
  if (osCode != 0) {
    (void)Discard();  // the failure to report is the one before
    throw CannotCreate(target_, osCode, "cannot give the temporary file " + temp_ + " the old file's permissions");
  }
}

void IndexReplacement::WriteEmptyIndex() {
  uint8_t pages[2 * kPageSize] = {};
  uint8_t* header = pages;
  uint8_t* root = pages + kPageSize;
  const bool read = RtSeek(hOld_, 0, kSeekStart) == 0 && RtRead(hOld_, header, kPageSize) == kPageSize;
  const uint32_t readCode = read ? 0 : RtOsError();
  if (!read) {
    throw Error(kGenWrite, detail::SubCodeOf(ApiSubCode::kReplaceIndex), readCode, target_, kCreate,
                "cannot read the header page of the index file to rebuild it");
  }
  const uint32_t maxKeys = U16At(header, kHeaderMaxKeys);
  const uint32_t itemSize = U16At(header, kHeaderItemSize);
  if (maxKeys < 1 || PageBytesUsed(maxKeys, itemSize) > kPageSize) {
    throw Error(kGenCorruption, kSubNotAnIndex, 0, target_, kCreate,
                "its header gives a page layout that does not fit a page (maximum keys " +
                    std::to_string(maxKeys) + ", entry size " + std::to_string(itemSize) +
                    "), so it cannot be rebuilt: create it anew with quoril index");
  }
  PutU32Le(header + kHeaderRoot, kPageSize);
  PutU32Le(header + kHeaderFreeList, 0);
  FormatFreshPage(root, maxKeys, itemSize);
  // The build opens the file again; the commit syncs it.
  const uint32_t osCode = host::WriteFileStart(temp_, pages, sizeof pages);
  if (osCode != 0) {
    throw Error(kGenWrite, detail::SubCodeOf(ApiSubCode::kReplaceIndex), osCode, target_, detail::kWriteBeside, "");
  }
}

void IndexReplacement::SyncTempFile() const {
  ErrorInfo error{};
  const int32_t h = RtOpen(temp_.c_str(), nullptr, kOpenReadWrite | kShareExclusive, &error, nullptr);
  const bool synced = h != -1 && RtCommit(h) != 0;
  const uint32_t osCode = h == -1 ? error.uiOsCode : RtOsError();
  if (h != -1) RtClose(h);  // written through already, or failed above
  if (!synced) {
    throw Error(kGenWrite, detail::SubCodeOf(ApiSubCode::kReplaceIndex), osCode, target_, kCreate,
                "cannot put the new index file on disk; the old one is as it was");
  }
}

std::string IndexReplacement::Commit() {
  SyncTempFile();
  // Where a rename cannot replace a file that is open, the old file is let
  // go first; should another program take it meanwhile, the rename fails
  // and the old file is as it was.
  if (!host::RenameReplacesOpenFiles()) ReleaseOld();
  if (!host::RenameOverDurably(temp_, real_)) {
    const int iErrno = errno;
    std::error_code unknown;
    if (std::filesystem::exists(temp_, unknown)) {
      throw CannotReplace(target_, iErrno, "cannot rename the new index file over the old one, which is as it was");
    }
    tempExists_ = false;
    ReleaseOld();
    return "the new index file replaced the old one, but its folder could not be synced to disk: " + Words(iErrno);
  }
  tempExists_ = false;
  ReleaseOld();
  return "";
}

namespace {

// Copies the bytes [from, to) of the file fd into the host file hTarget at
// the same offsets. False when a byte could not be read or written.
bool CopyRange(int32_t fd, int32_t hTarget, uint64_t from, uint64_t to) {
  uint8_t buffer[16 * kPageSize];
  if (RtSeek(hTarget, static_cast<int64_t>(from), kSeekStart) != static_cast<int64_t>(from)) return false;
  for (uint64_t at = from; at < to;) {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(sizeof buffer, to - at));
    if (!host::ReadPlainAt(fd, at, buffer, count)) return false;
    if (RtWrite(hTarget, buffer, count) != count) return false;
    at += count;
  }
  return true;
}

}  // namespace

std::string IndexReplacement::CopyIntoOld() {
  uint32_t openCode = 0;
  const int32_t fd = host::OpenPlainReads(temp_, &openCode);
  uint64_t made = 0;
  uint8_t header[kPageSize];
  uint8_t oldPrefix[kHeaderPrefixSize];
  const int64_t oldEnd = RtSeek(hOld_, 0, kSeekEnd);
  const bool ready = fd >= 0 && host::PlainFileLength(fd, &made) == 0 && made >= kPageSize &&
                     host::ReadPlainAt(fd, 0, header, sizeof header) && oldEnd >= static_cast<int64_t>(kPageSize) &&
                     RtSeek(hOld_, 0, kSeekStart) == 0 &&
                     RtRead(hOld_, oldPrefix, sizeof oldPrefix) == sizeof oldPrefix;
  const uint64_t newEnd = ready ? made : 0;
  const uint64_t oldLength = oldEnd < 0 ? 0 : static_cast<uint64_t>(oldEnd);
  auto fail = [&](const std::string& what) {
    const uint32_t osCode = RtOsError();
    if (fd >= 0) host::ClosePlainReads(fd);
    throw Error(kGenWrite, detail::SubCodeOf(ApiSubCode::kReplaceIndex), osCode, target_, kCreate, what);
  };
  if (!ready) fail("cannot read the rebuilt index or the old one; the old one is as it was");
  // Past the old end first: a full disk stops the copy here, and cutting
  // the file back leaves the old one as it was.
  if (newEnd > oldLength && !CopyRange(fd, hOld_, oldLength, newEnd)) {
    const bool cut = RtTruncate(hOld_, static_cast<int64_t>(oldLength)) != 0;
    fail(cut ? "cannot grow the index file for the rebuilt index; the old one is as it was"
             : "cannot grow the index file for the rebuilt index, nor cut it back: rebuild it with quoril reindex");
  }
  const uint32_t counter = (U16At(oldPrefix, kHeaderChangeCount) + 1) & 0xFFFF;
  PutU16Le(header + kHeaderChangeCount, counter);
  const bool copied = CopyRange(fd, hOld_, kPageSize, std::min(oldLength, newEnd)) &&
                      RtSeek(hOld_, 0, kSeekStart) == 0 && RtWrite(hOld_, header, kPageSize) == kPageSize &&
                      (newEnd >= oldLength || RtTruncate(hOld_, static_cast<int64_t>(newEnd)) != 0) &&
                      RtCommit(hOld_) != 0;
  if (!copied) {
    fail("the rebuilt index could not be written over the old one, which is now damaged: rebuild it with "
         "quoril reindex");
  }
  host::ClosePlainReads(fd);
  return Discard();
}

std::string IndexReplacement::Discard() {
  if (!tempExists_) return "";
  tempExists_ = false;
  std::error_code failed;
  if (std::filesystem::remove(temp_, failed) || !failed) return "";
  return "the temporary file " + temp_ + " could not be removed: " + Words(failed);
}

// The old file was never written through this handle, and after Commit it
// has no name any more: a failing close loses nothing.
void IndexReplacement::ReleaseOld() {
  if (hOld_ == -1) return;
  RtClose(hOld_);
  hOld_ = -1;
}

}  // namespace quoril::detail
