// The checks of tests/support/index_fixture.h.
#include "tests/support/index_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "host/diagnostics.h"
#include "tree/descend.h"
#include "tree/find_record.h"
#include "tree/pages.h"
#include "tree/step.h"
#include "ntxfile/page.h"

using namespace quoril::host;

namespace index_test {

namespace {

// Drives an order through the driver's own seek, step and count calls and checks what they leave
// behind, then checks the order's file as it stands on disk. A walk starts with a search; after
// each step the entry is read back from the page under the position and compared before the next
// step moves on. Failed checks inside a walk are recorded as test failures and the entries
// gathered so far are still returned. The functions that return descriptions give text in which an
// empty string means there is nothing to report.
constexpr size_t kRunToShorten = 4;  // shortest run of one byte that Printable shortens

// The backslash and the star are escaped too because the output uses them as marks: a star in a
// key becomes \x2A, so a bare star in the text always starts a run count.
void AppendByte(std::string* out, unsigned char c) {
  if (c >= 0x20 && c < 0x7F && c != '\\' && c != '*') {
    out->push_back(static_cast<char>(c));
  } else {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out->append(hex);
  }
}

std::string Describe(const TreeEntry& e) {
  return "rec " + std::to_string(e.ulRecNo) + " key \"" + Printable(e.key) + "\"";
}

// Checks that the step's result is the record of the entry at the
// position and, the first time the walk meets the record, that the key
// cache holds that entry (a record met again may have another entry, whose
// key the cache does not take); appends the entry.
bool TakeStep(const NtxInfo& order, uint32_t ulRecord, std::unordered_set<uint32_t>* met,
              std::vector<TreeEntry>* out) {
  std::optional<TreeEntry> at = EntryAtPosition(order);
  if (!at.has_value()) {
    ADD_FAILURE() << "step returned record " << ulRecord << " but the position is not on a key";
    return false;
  }
  if (at->ulRecNo != ulRecord) {
    ADD_FAILURE() << "step returned record " << ulRecord << " but the position holds " << Describe(*at);
    return false;
  }
  // The cached record number must match on every step, the key bytes only when insert reports the
  // record as new. The compare stays in range because EntryAtPosition cuts each key to exactly
  // uiKeyLen bytes.
  const bool first = met->insert(ulRecord).second;
  if (order.lKnownRec != ulRecord ||
      (first && std::memcmp(order.abKnownKey, at->key.data(), order.uiKeyLen) != 0)) {
    ADD_FAILURE() << "step to " << Describe(*at) << " left the key cache on record " << order.lKnownRec;
    return false;
  }
  out->push_back(*at);
  return true;
}

std::vector<TreeEntry> Walk(WorkArea* area, NtxInfo* order, size_t limit, uint32_t uiStartMode,
                            int32_t iDirection) {
  std::vector<TreeEntry> out;
  std::unordered_set<uint32_t> met;
  // Record 0 stands for none, so a cache filled before this walk cannot satisfy the check in
  // TakeStep.
  order->lKnownRec = 0;
  uint32_t r = DtxSearch(area, order, nullptr, 0, uiStartMode);
  while (r != 0) {
    // Tested before the entry is taken, so an order of exactly limit keys passes: with limit 3 the
    // third step is followed by 0, and only a fourth record fails.
    if (out.size() >= limit) {
      ADD_FAILURE() << "walk did not end after " << limit << " keys";
      break;
    }
    if (!TakeStep(*order, r, &met, &out)) break;
    r = DtxStep(area, order, 0, iDirection);
  }
  // A step that leaves the order clears the path (a descent into an empty
  // order leaves its one level in place).
  if (!out.empty() && order->uiDepth != 0) {
    // A walk broken off early can still hold its path, so this failure may follow an earlier one
    // from the same walk.
    ADD_FAILURE() << "walk ended with a path of " << order->uiDepth << " levels";
  }
  return out;
}

VerifyReport VerifyImageWith(const std::vector<uint8_t>& image, const VerifyGeometry& geometry) {
  const NtxPageReader read = [&image](uint32_t offset, uint8_t* page) {
    // The offset is compared first so that the unsigned subtraction cannot wrap. In an image of
    // 2048 bytes, offset 1536 leaves 512, less than a page, and is refused.
    if (offset > image.size() || image.size() - offset < kPageSize) return false;
    std::memcpy(page, image.data() + offset, kPageSize);
    return true;
  };
  return VerifyTree(read, image.size(), geometry);
}

}  // namespace

std::string Printable(const std::string& key) {
  std::string out;
  for (size_t i = 0; i < key.size();) {
    size_t run = 1;
    while (i + run < key.size() && key[i + run] == key[i]) ++run;
    AppendByte(&out, static_cast<unsigned char>(key[i]));
    // A shorter run advances one byte at a time and is written out in full: aaab stays aaab, while
    // aaaaab becomes a*5b.
    if (run >= kRunToShorten) {
      out += "*" + std::to_string(run);
      i += run;
    } else {
      ++i;
    }
  }
  return out;
}

std::optional<TreeEntry> EntryAtPosition(const NtxInfo& order) {
  // The depth itself is the index of the current level, so it must be checked before aPath is
  // touched.
  if (order.uiDepth == 0 || order.uiDepth > kMaxDepth) return std::nullopt;
  const PageLevel& level = order.aPath[order.uiDepth];
  const uint8_t* page = PageRead(order.hFile, level.ulPage, kPageSize);
  // The page's counts and offsets are used only after the read succeeded and the page fits the
  // order's geometry.
  if (PageError() || !PageFitsGeometry(page, order.uiMaxKeys, order.uiItemSize, nullptr)) return std::nullopt;
  // An index equal to the key count is a child slot behind the last key, so it names no entry.
  if (level.usIndex >= KeyCount(page)) return std::nullopt;
  const uint8_t* key = KeyBytes(page, level.usIndex);
  return TreeEntry{RecNo(page, level.usIndex), std::string(reinterpret_cast<const char*>(key), order.uiKeyLen)};
}

std::vector<TreeEntry> WalkForward(WorkArea* area, NtxInfo* order, size_t limit) {
  return Walk(area, order, limit, kDescendFirst, +1);
}

std::vector<TreeEntry> WalkBackward(WorkArea* area, NtxInfo* order, size_t limit) {
  return Walk(area, order, limit, kDescendLast, -1);
}

std::string FirstDifference(const std::vector<TreeEntry>& walk, const std::vector<TreeEntry>& expected) {
  const size_t common = walk.size() < expected.size() ? walk.size() : expected.size();
  for (size_t i = 0; i < common; ++i) {
    if (walk[i] == expected[i]) continue;
    return "entry " + std::to_string(i) + ": " + Describe(walk[i]) + ", expected " + Describe(expected[i]);
  }
  if (walk.size() == expected.size()) return "";
  std::string what = std::to_string(walk.size()) + " entries, expected " + std::to_string(expected.size());
  // With five entries walked, three expected and those three equal, this names walk[3]. At most
  // one of the two additions applies, since the sizes differ here.
  if (walk.size() > common) what += "; first extra: " + Describe(walk[common]);
  if (expected.size() > common) what += "; first missing: " + Describe(expected[common]);
  return what;
}

uint32_t PositionByCountBack(WorkArea* area, NtxInfo* order, const std::string& key, uint32_t ulRecord,
                             uint32_t limit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
  if (DtxFindRecord(area, order, bytes, static_cast<uint32_t>(key.size()), ulRecord) != ulRecord) return 0;
  // The count starts at 1 for the found entry itself, and the calls below update it through the
  // pointer.
  uint32_t count = 1;
  for (uint32_t calls = 0; DtxCountBack(area, order, &count, 0) != 0; ++calls) {
    if (calls >= limit) {
      ADD_FAILURE() << "count back did not end after " << limit << " calls";
      break;
    }
  }
  return count;
}

VerifyReport VerifyOrderFile(const std::string& path, NtxInfo* order) {
  if (!PageFlushFile(order->hFile, 1)) ADD_FAILURE() << "page flush of " << path << " failed";
  // As a flush does: an exclusive file gives back the fresh pages it grew by ahead of its tree.
  if (!DtxGiveBackUnusedPages(order)) ADD_FAILURE() << "cutting back " << path << " failed";
  // Read after the flush and the cut, so that the image holds the modified pages and its length
  // can be compared with ulFileEnd.
  const std::vector<uint8_t> image = ReadWholeFile(path);
  const VerifyGeometry geometry{order->uiKeyLen,  order->uiItemSize,     order->uiMaxKeys,
                                order->uiHalfKeys, order->ulRoot,        order->ulFreeList,
                                order->fDescend != 0, order->fUnique != 0};
  VerifyReport report = VerifyImageWith(image, geometry);
  if (image.size() != order->ulFileEnd) {
    // The count and the list are raised together, so the length mismatch shows up in
    // DescribeProblems like the verifier's own findings.
    ++report.ulProblems;
    report.aProblems.push_back(VerifyProblem{
        VerifyProblemKind::kFileLength, 0, -1,
        "file: " + std::to_string(image.size()) + " bytes on disk, the order expects " +
            std::to_string(order->ulFileEnd)});
  }
  return report;
}

// An unreadable file reaches the verifier as an empty image.
VerifyReport VerifyClosedFile(const std::string& path) { return VerifyImage(ReadWholeFile(path)); }

std::string DescribeProblems(const VerifyReport& report) {
  std::string out;
  for (const VerifyProblem& p : report.aProblems) out += p.message + "\n";
  if (report.fCut) out += "(more problems dropped)\n";
  // This can add text even when no problem is listed: 10 pages with 7 tree and 1 free account for
  // only 9.
  if (report.ulPages != 1 + report.ulTreePages + report.ulFreePages) {
    out += "pages: " + std::to_string(report.ulPages) + " in the file, but 1 header + " +
           std::to_string(report.ulTreePages) + " tree + " + std::to_string(report.ulFreePages) + " free\n";
  }
  return out;
}

std::string TakeDriverReports() {
  std::string out;
  // Passed to the call in the loop's range expression, which runs once, before the first report is
  // printed.
  uint32_t dropped = 0;
  for (const AssertReport& r : TakeAssertReports(&dropped)) {
    out += "assert " + r.module + ":" + std::to_string(r.uiLine) + " " + r.expression + ": " + r.message + "\n";
  }
  if (dropped != 0) out += std::to_string(dropped) + " more assertion reports\n";
  if (uint32_t failures = TakeOrderUpdateFailures(); failures != 0) {
    out += std::to_string(failures) + " order update failures\n";
  }
  return out;
}

// The list is only read, so errors stay in it and appear again in a later call unless the test
// clears them.
std::string DescribeErrors(const std::vector<RaisedError>& errors) {
  std::string out;
  for (const RaisedError& e : errors) {
    out += std::to_string(e.info.uiGenCode) + "/" + std::to_string(e.info.uiSubCode) + " arg " +
           std::to_string(e.uiArg) + "\n";
  }
  return out;
}

}  // namespace index_test
