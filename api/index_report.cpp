// Inspecting an index file on its own (see api/index_report.h). The file is
// read with plain positioned reads: no share mode is taken, so a file that
// other programs hold open can be looked at.
#include "api/index_report.h"

#include <cstring>
#include <new>

#include "api/internal.h"
#include "api/quoril.h"
#include "abi/host_services.h"
#include "host/facade_files.h"
#include "ntxfile/header.h"
#include "abi/coding.h"
#include "ntxfile/page.h"
#include "ntxfile/verify.h"

namespace quoril {
namespace {

using namespace quoril::host;

// A field that fills its whole width needs no closing zero byte: the length stops at size, so the
// read never runs into the next field. Bytes after the first zero are dropped.
std::string TextField(const uint8_t* header, uint32_t offset, uint32_t size) {
  const char* p = reinterpret_cast<const char*>(header + offset);
  return std::string(p, strnlen(p, size));
}

// Copies the stored values unchecked, so a damaged header shows up in the report as it is. h must
// hold a whole header page.
void TakeHeader(const uint8_t* h, IndexReport* r) {
  r->flags = GetU16Le(h + kHeaderFlags);
  r->changeCount = GetU16Le(h + kHeaderChangeCount);
  r->root = GetU32Le(h + kHeaderRoot);
  r->freeList = GetU32Le(h + kHeaderFreeList);
  r->itemSize = GetU16Le(h + kHeaderItemSize);
  r->keyLen = GetU16Le(h + kHeaderKeyLen);
  r->keyDec = GetU16Le(h + kHeaderKeyDec);
  r->maxKeys = GetU16Le(h + kHeaderMaxKeys);
  r->halfKeys = GetU16Le(h + kHeaderHalfKeys);
  r->geometrySplits = r->maxKeys >= kMinMaxKeys && r->halfKeys >= 1;
  r->manyReaders = (r->flags & kFlagMultiReader) != 0;
  r->keyExpr = TextField(h, kHeaderKeyExpr, kHeaderExprSize);
  r->unique = GetU16Le(h + kHeaderUnique) != 0;
  r->descending = GetU16Le(h + kHeaderDescend) != 0;
  r->forExpr = TextField(h, kHeaderForExpr, kHeaderExprSize);
  r->orderName = TextField(h, kHeaderOrderName, kHeaderOrderNameSize);
}

// Assigns problemCount rather than adding to it, which is right only because a walk is reached
// with no problem recorded before.
void TakeWalk(const VerifyReport& walk, IndexReport* r) {
  r->treePages = walk.ulTreePages;
  r->freePages = walk.ulFreePages;
  r->depth = walk.uiDepth;
  r->keys = walk.ulKeys;
  r->problemCount = walk.ulProblems;
  for (const VerifyProblem& p : walk.aProblems) r->problems.push_back(p.message);
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int32_t fd;
  ~Descriptor() { ClosePlainReads(fd); }
};

}  // namespace

// The signature is compared with its full mask, so a part of its bits does not count; the last
// test goes by value, not by a mask. Names come in the order of these tests.
std::vector<std::string> FlagNames(uint32_t flags) {
  std::vector<std::string> names;
  if ((flags & kFlagSignature) == kFlagSignature) names.emplace_back("signature");
  if (flags & kFlagCondOrDescend) names.emplace_back("conditional-or-descending");
  if (flags & kFlagCustom) names.emplace_back("custom");
  if (flags & kFlagHighLockOffset) names.emplace_back("high-lock-offset");
  if (flags & kFlagMultiReader) names.emplace_back("multi-reader");
  if (flags >= kFlagLimit) names.emplace_back("unknown-bits");
  return names;
}

// The try covers the whole body, so running out of memory at any step in it leaves as the
// library's own Error. Other exceptions pass through unchanged.
IndexReport InspectIndexFile(const std::filesystem::path& where, bool walk) try {
  const std::string path = where.string();
  uint32_t osCode = 0;
  Descriptor file{OpenPlainReads(path, &osCode)};  // refuses a folder, device or pipe without waiting
  if (file.fd < 0) throw Error(kGenOpen, 0, osCode, path, "info", "cannot open the file");
  IndexReport report;
  report.path = path;
  // A length that cannot be had is reported as 0 and does not end the inspection.
  if (PlainFileLength(file.fd, &report.fileSize) != 0) report.fileSize = 0;
  // Whole pages only: a file of 2560 bytes counts as 2, its last 512 bytes left out.
  report.pages = report.fileSize / kPageSize;
  uint8_t header[kPageSize] = {};
  report.headerReadable = ReadPlainAt(file.fd, 0, header, kPageSize);
  if (!report.headerReadable) {
    report.problems.push_back("the file is shorter than its header page");
    report.problemCount = 1;
    return report;
  }
  TakeHeader(header, &report);
  // Leaves before the geometry check, so an empty problem list here says nothing about the
  // header's layout.
  if (!walk) return report;
  std::string why;
  // The walk takes its page layout from this header, so an unacceptable one ends the report here,
  // with the header fields already filled in.
  if (!HeaderGeometryAcceptable(header, &why)) {
    report.problems.push_back("header: " + why);
    report.problemCount = 1;
    return report;
  }
  // Captures the descriptor by reference, so the reader must not be used after this function
  // returns.
  NtxPageReader reader = [&](uint32_t offset, uint8_t* page) {
    return ReadPlainAt(file.fd, offset, page, kPageSize);
  };
  TakeWalk(VerifyTree(reader, report.fileSize, GeometryOfHeader(header)), &report);
  return report;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("InspectIndexFile");
}

}  // namespace quoril
