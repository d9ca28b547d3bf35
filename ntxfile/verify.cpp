// The index file verifier (rules in ntxfile/verify.h).
//
// The tree walk is depth first with an explicit stack of page images, one
// per level, so that the separators bounding a subtree stay in the images of
// the pages above it. A page's state (unseen, tree, free) is kept per page
// index; a link to a page that is not unseen is reported and not followed,
// which ends every cycle. A page whose key count or used offset words cannot
// be trusted is counted but neither its keys nor its subtree are looked at.
#include "ntxfile/verify.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "abi/host_services.h"
#include "ntxfile/header.h"
#include "abi/coding.h"
#include "ntxfile/page.h"

namespace {

// Pages that a u32 page offset can reach.
constexpr uint64_t kMaxAddressablePages = (uint64_t{1} << 32) / kPageSize;

enum class PageState : uint8_t { kUnseen, kTree, kFree };

// One level of the walk: a tree page whose children are being visited.
struct Frame {
  std::array<uint8_t, kPageSize> page;  // the page image
  uint32_t ulOffset;                    // its page offset
  uint32_t n;                           // its key count, <= uiMaxKeys
  uint32_t next;                        // the next table position whose child to visit, 0..n+1
  const uint8_t* pLow;                  // key bytes (in a frame nearer the root) that every key here
                                        // must not sort before; null = no bound
  const uint8_t* pHigh;                 // key bytes that every key here must not sort after; null = none
};

// Runs one verification into a report. Lives for one VerifyTree call.
class Walker {
 public:
  Walker(const NtxPageReader& read, uint64_t fileLength, const VerifyGeometry& geometry, VerifyReport& report)
      : read_(read), fileLength_(fileLength), g_(geometry), report_(report) {}

  void Run();

 private:
  [[gnu::format(printf, 5, 6)]] void Problem(VerifyProblemKind kind, uint32_t page, int32_t entry,
                                             const char* format, ...);
  bool LinkSound(uint32_t link, uint32_t fromPage, int32_t fromEntry, const char* what);
  void CheckFileLength();
  void WalkTree();
  void Enter(uint32_t offset, uint32_t level, const uint8_t* low, const uint8_t* high);
  bool EntriesReadable(const Frame& f);
  void CheckOffsetTable(const Frame& f);
  void CheckKeys(const Frame& f);
  bool IsLeaf(const Frame& f);
  void VisitNextChild(Frame& f);
  void WalkFreeList();
  void FindOrphans();
  int Order(const uint8_t* a, const uint8_t* b) const;
  PageState& StateOf(uint32_t offset) { return state_[offset / kPageSize]; }

  const NtxPageReader& read_;
  const uint64_t fileLength_;
  const VerifyGeometry& g_;
  VerifyReport& report_;
  uint64_t trackedPages_ = 0;      // pages with a state: those a u32 offset reaches
  std::vector<PageState> state_;   // per page index
  std::vector<Frame> frames_;      // kMaxVerifyDepth levels; never resized during the walk
  int32_t top_ = -1;               // the level whose children are being visited, -1 = none
  uint32_t leafDepth_ = 0;         // depth of the first leaf found, 0 = none yet
  std::vector<uint8_t> slotSeen_;  // per entry slot, for the offset-table check
};

void Walker::Problem(VerifyProblemKind kind, uint32_t page, int32_t entry, const char* format, ...) {
  ++report_.ulProblems;
  if (report_.aProblems.size() >= kMaxVerifyProblems) {
    report_.fCut = true;
    return;
  }
  char text[192];
  int used;
  if (kind == VerifyProblemKind::kFileLength) {
    used = std::snprintf(text, sizeof text, "file: ");
  } else if (page == 0) {
    used = std::snprintf(text, sizeof text, "header: ");
  } else {
    used = std::snprintf(text, sizeof text, "page 0x%x: ", page);
  }
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + used, sizeof text - used, format, args);
  va_end(args);
  report_.aProblems.push_back(VerifyProblem{kind, page, entry, text});
}

// Returns true when a root, child or free-list link names a page inside the
// file; reports it otherwise.
bool Walker::LinkSound(uint32_t link, uint32_t fromPage, int32_t fromEntry, const char* what) {
  if (link == 0) {
    Problem(VerifyProblemKind::kBadPageOffset, fromPage, fromEntry, "%s is page 0, the header", what);
    return false;
  }
  if (link % kPageSize != 0) {
    Problem(VerifyProblemKind::kBadPageOffset, fromPage, fromEntry, "%s 0x%x is not a multiple of %u", what,
            link, kPageSize);
    return false;
  }
  if (link / kPageSize >= trackedPages_) {
    Problem(VerifyProblemKind::kPageOutsideFile, fromPage, fromEntry, "%s 0x%x lies past the end of the file",
            what, link);
    return false;
  }
  return true;
}

void Walker::Run() {
  report_.ulPages = fileLength_ / kPageSize;
  report_.uiPartialPageBytes = static_cast<uint32_t>(fileLength_ % kPageSize);
  trackedPages_ = report_.ulPages < kMaxAddressablePages ? report_.ulPages : kMaxAddressablePages;
  state_.assign(trackedPages_, PageState::kUnseen);
  CheckFileLength();
  WalkTree();
  WalkFreeList();
  FindOrphans();
}

// A partial page at the end is left alone: the driver appends its pages
// after it, at the next whole page, so it never holds a page of the tree.
void Walker::CheckFileLength() {
  if (report_.ulPages > kMaxAddressablePages)
    Problem(VerifyProblemKind::kFileLength, 0, -1, "length %llu reaches past the last page offset",
            static_cast<unsigned long long>(fileLength_));
}

void Walker::WalkTree() {
  if (!LinkSound(g_.ulRoot, 0, -1, "root")) return;
  frames_.resize(kMaxVerifyDepth);
  slotSeen_.resize(g_.uiMaxKeys + 1);
  Enter(g_.ulRoot, 0, nullptr, nullptr);
  while (top_ >= 0) {
    Frame& f = frames_[top_];
    if (f.next > f.n) {
      --top_;
    } else {
      VisitNextChild(f);
    }
  }
}

// Reads and checks the tree page at a sound, unseen offset as level `level`
// (0 = root), whose keys must lie between low and high (null = unbounded).
// Makes it the top of the stack when it has children to visit.
void Walker::Enter(uint32_t offset, uint32_t level, const uint8_t* low, const uint8_t* high) {
  Frame& f = frames_[level];
  if (!read_(offset, f.page.data())) {
    Problem(VerifyProblemKind::kPageUnreadable, offset, -1, "cannot be read");
    return;
  }
  StateOf(offset) = PageState::kTree;
  ++report_.ulTreePages;
  if (level + 1 > report_.uiDepth) report_.uiDepth = level + 1;
  f.ulOffset = offset;
  f.pLow = low;
  f.pHigh = high;
  if (!EntriesReadable(f)) return;
  f.n = KeyCount(f.page.data());
  report_.ulKeys += f.n;
  CheckOffsetTable(f);
  CheckKeys(f);
  if (IsLeaf(f)) {
    if (leafDepth_ == 0) {
      leafDepth_ = level + 1;
    } else if (leafDepth_ != level + 1) {
      Problem(VerifyProblemKind::kLeafDepth, offset, -1, "leaf at depth %u, the first leaf is at depth %u",
              level + 1, leafDepth_);
    }
    return;
  }
  f.next = 0;
  top_ = static_cast<int32_t>(level);
}

// Returns true when the key count and the used offset words can be trusted
// (PageFitsGeometry); reports each fault otherwise.
bool Walker::EntriesReadable(const Frame& f) {
  const uint8_t* page = f.page.data();
  const uint32_t n = KeyCount(page);
  if (n > g_.uiMaxKeys) {
    Problem(VerifyProblemKind::kKeyCount, f.ulOffset, -1, "key count %u above maximum %u", n, g_.uiMaxKeys);
    return false;
  }
  bool readable = true;
  for (uint32_t k = 0; k <= n; ++k) {
    const uint32_t offset = EntryOffset(page, k);
    if (!EntryFitsPage(offset, g_.uiMaxKeys, g_.uiItemSize)) {
      Problem(VerifyProblemKind::kEntryOutsidePage, f.ulOffset, static_cast<int32_t>(k),
              "offset word %u = %u puts its entry outside the entry storage", k, offset);
      readable = false;
    }
  }
  return readable;
}

// Reports the first offset word that breaks the permutation of entry slots.
void Walker::CheckOffsetTable(const Frame& f) {
  const uint32_t base = OffsetTableEnd(g_.uiMaxKeys);
  std::fill(slotSeen_.begin(), slotSeen_.end(), 0);
  for (uint32_t k = 0; k <= g_.uiMaxKeys; ++k) {
    const uint32_t offset = EntryOffset(f.page.data(), k);
    const uint32_t slot = offset >= base ? (offset - base) / g_.uiItemSize : 0;
    if (offset < base || (offset - base) % g_.uiItemSize != 0 || slot > g_.uiMaxKeys) {
      Problem(VerifyProblemKind::kOffsetTable, f.ulOffset, static_cast<int32_t>(k),
              "offset word %u = %u is not an entry slot", k, offset);
      return;
    }
    if (slotSeen_[slot]) {
      Problem(VerifyProblemKind::kOffsetTable, f.ulOffset, static_cast<int32_t>(k),
              "offset word %u repeats entry slot %u", k, slot);
      return;
    }
    slotSeen_[slot] = 1;
  }
}

// Compares two keys in the order's direction: < 0 when a comes first.
int Walker::Order(const uint8_t* a, const uint8_t* b) const {
  const int c = std::memcmp(a, b, g_.uiKeyLen);
  return g_.fDescend ? -c : c;
}

// Reports neighbours out of order, and the first key outside the bounds.
void Walker::CheckKeys(const Frame& f) {
  const uint8_t* page = f.page.data();
  bool inRange = true;
  for (uint32_t k = 0; k < f.n; ++k) {
    const uint8_t* key = KeyBytes(page, k);
    const int32_t entry = static_cast<int32_t>(k);
    if (k > 0) {
      const int c = Order(KeyBytes(page, k - 1), key);
      if (c > 0)
        Problem(VerifyProblemKind::kKeyOrder, f.ulOffset, entry, "key %u sorts before key %u", k, k - 1);
      else if (c == 0 && g_.fUnique)
        Problem(VerifyProblemKind::kDuplicateKey, f.ulOffset, entry, "key %u equals key %u", k, k - 1);
    }
    if (!inRange) continue;
    const int low = f.pLow == nullptr ? -1 : Order(f.pLow, key);
    const int high = f.pHigh == nullptr ? -1 : Order(key, f.pHigh);
    if (low > 0 || high > 0) {
      Problem(VerifyProblemKind::kKeyRange, f.ulOffset, entry, "key %u sorts %s the separator above it", k,
              low > 0 ? "before" : "after");
      inRange = false;
    } else if ((low == 0 || high == 0) && g_.fUnique) {
      Problem(VerifyProblemKind::kDuplicateKey, f.ulOffset, entry, "key %u equals the separator above it", k);
      inRange = false;
    }
  }
}

// Returns true when entries 0..n all have child 0. A page with some children
// is internal; its entries without a child are reported once.
bool Walker::IsLeaf(const Frame& f) {
  uint32_t missing = 0;
  uint32_t first = 0;
  for (uint32_t k = 0; k <= f.n; ++k) {
    if (Child(f.page.data(), k) != 0) continue;
    if (missing++ == 0) first = k;
  }
  if (missing == f.n + 1) return true;
  if (missing > 0)
    Problem(VerifyProblemKind::kMissingChild, f.ulOffset, static_cast<int32_t>(first),
            "entry %u of an internal page has no child (%u such entries)", first, missing);
  return false;
}

// Follows the child of table position f.next, if it may be walked.
void Walker::VisitNextChild(Frame& f) {
  const uint32_t k = f.next++;
  const uint32_t child = Child(f.page.data(), k);
  const int32_t entry = static_cast<int32_t>(k);
  if (child == 0) return;  // reported by IsLeaf
  if (!LinkSound(child, f.ulOffset, entry, "child")) return;
  if (StateOf(child) != PageState::kUnseen) {
    Problem(VerifyProblemKind::kPageReachedTwice, f.ulOffset, entry, "child 0x%x is already in the tree", child);
    return;
  }
  const uint32_t level = static_cast<uint32_t>(top_) + 1;
  if (level >= kMaxVerifyDepth) {
    Problem(VerifyProblemKind::kTooDeep, f.ulOffset, entry, "child 0x%x lies below level %u", child,
            kMaxVerifyDepth);
    return;
  }
  const uint8_t* low = k > 0 ? KeyBytes(f.page.data(), k - 1) : f.pLow;
  const uint8_t* high = k < f.n ? KeyBytes(f.page.data(), k) : f.pHigh;
  Enter(child, level, low, high);
}

void Walker::WalkFreeList() {
  std::array<uint8_t, kPageSize> page;
  uint32_t from = 0;  // the page holding the link: the header, then each free page
  int32_t fromEntry = -1;
  for (uint32_t link = g_.ulFreeList; link != 0; link = FreeLink(page.data())) {
    if (!LinkSound(link, from, fromEntry, "free list link")) return;
    if (StateOf(link) == PageState::kTree) {
      Problem(VerifyProblemKind::kFreePageInTree, from, fromEntry, "free list link 0x%x is a tree page", link);
      return;
    }
    if (StateOf(link) == PageState::kFree) {
      Problem(VerifyProblemKind::kFreeListCycle, from, fromEntry, "free list link 0x%x comes back to a free page",
              link);
      return;
    }
    if (!read_(link, page.data())) {
      Problem(VerifyProblemKind::kPageUnreadable, link, -1, "cannot be read");
      return;
    }
    StateOf(link) = PageState::kFree;
    ++report_.ulFreePages;
    const uint32_t offset = EntryOffset(page.data(), 0);
    if (!EntryFitsPage(offset, g_.uiMaxKeys, g_.uiItemSize)) {
      Problem(VerifyProblemKind::kEntryOutsidePage, link, 0,
              "free page offset word 0 = %u puts its link outside the entry storage", offset);
      return;
    }
    from = link;
    fromEntry = 0;
  }
}

void Walker::FindOrphans() {
  for (uint64_t i = 1; i < trackedPages_; ++i) {
    if (state_[i] != PageState::kUnseen) continue;
    const uint32_t offset = static_cast<uint32_t>(i * kPageSize);
    Problem(VerifyProblemKind::kOrphanPage, offset, -1, "neither in the tree nor in the free list");
  }
}

}  // namespace

const char* VerifyProblemKindName(VerifyProblemKind kind) {
  switch (kind) {
    case VerifyProblemKind::kHeaderUnusable: return "HeaderUnusable";
    case VerifyProblemKind::kFileLength: return "FileLength";
    case VerifyProblemKind::kBadPageOffset: return "BadPageOffset";
    case VerifyProblemKind::kPageOutsideFile: return "PageOutsideFile";
    case VerifyProblemKind::kPageUnreadable: return "PageUnreadable";
    case VerifyProblemKind::kKeyCount: return "KeyCount";
    case VerifyProblemKind::kEntryOutsidePage: return "EntryOutsidePage";
    case VerifyProblemKind::kOffsetTable: return "OffsetTable";
    case VerifyProblemKind::kMissingChild: return "MissingChild";
    case VerifyProblemKind::kKeyOrder: return "KeyOrder";
    case VerifyProblemKind::kDuplicateKey: return "DuplicateKey";
    case VerifyProblemKind::kKeyRange: return "KeyRange";
    case VerifyProblemKind::kLeafDepth: return "LeafDepth";
    case VerifyProblemKind::kTooDeep: return "TooDeep";
    case VerifyProblemKind::kPageReachedTwice: return "PageReachedTwice";
    case VerifyProblemKind::kFreeListCycle: return "FreeListCycle";
    case VerifyProblemKind::kFreePageInTree: return "FreePageInTree";
    case VerifyProblemKind::kOrphanPage: return "OrphanPage";
  }
  return "Unknown";
}

VerifyGeometry GeometryOfHeader(const uint8_t* header) {
  return VerifyGeometry{
      GetU16Le(header + kHeaderKeyLen),      GetU16Le(header + kHeaderItemSize),
      GetU16Le(header + kHeaderMaxKeys),     GetU16Le(header + kHeaderHalfKeys),
      GetU32Le(header + kHeaderRoot),        GetU32Le(header + kHeaderFreeList),
      GetU16Le(header + kHeaderDescend) != 0, GetU16Le(header + kHeaderUnique) != 0,
  };
}

namespace {

// Sets *why, when wanted, to the printf-formatted message; returns false.
[[gnu::format(printf, 2, 3)]] bool Refuse(std::string* why, const char* format, ...) {
  if (why == nullptr) return false;
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *why = text;
  return false;
}

}  // namespace

bool GeometryUsable(const VerifyGeometry& g, std::string* why) {
  if (g.uiKeyLen < kMinKeyLength || g.uiKeyLen > kMaxKeyLength)
    return Refuse(why, "key length %u outside %u..%u", g.uiKeyLen, kMinKeyLength, kMaxKeyLength);
  if (g.uiItemSize != g.uiKeyLen + kEntryOverhead)
    return Refuse(why, "entry size %u is not key length %u + %u", g.uiItemSize, g.uiKeyLen, kEntryOverhead);
  if (PageBytesUsed(g.uiMaxKeys, g.uiItemSize) > kPageSize)
    return Refuse(why, "%u keys of entry size %u do not fit a page", g.uiMaxKeys, g.uiItemSize);
  if (g.uiHalfKeys > g.uiMaxKeys)
    return Refuse(why, "half page %u above maximum keys %u", g.uiHalfKeys, g.uiMaxKeys);
  if (g.ulRoot % kPageSize != 0) return Refuse(why, "root 0x%x is not a multiple of %u", g.ulRoot, kPageSize);
  if (g.ulFreeList % kPageSize != 0)
    return Refuse(why, "free list 0x%x is not a multiple of %u", g.ulFreeList, kPageSize);
  return true;
}

bool HeaderGeometryAcceptable(const uint8_t* header, std::string* why) {
  const uint32_t flags = GetU16Le(header + kHeaderFlags);
  if (flags >= kFlagLimit) return Refuse(why, "flags 0x%x are %u or more", flags, kFlagLimit);
  if ((flags & kFlagSignature) != kFlagSignature)
    return Refuse(why, "flags 0x%x lack the signature bits 0x%x", flags, kFlagSignature);
  return GeometryUsable(GeometryOfHeader(header), why);
}

namespace {

// The report of a file whose header stops the walk before it starts.
VerifyReport UnusableHeaderReport(uint64_t fileLength, std::string message) {
  VerifyReport report;
  report.ulPages = fileLength / kPageSize;
  report.uiPartialPageBytes = static_cast<uint32_t>(fileLength % kPageSize);
  report.ulProblems = 1;
  report.aProblems.push_back(VerifyProblem{VerifyProblemKind::kHeaderUnusable, 0, -1, std::move(message)});
  return report;
}

}  // namespace

VerifyReport VerifyTree(const NtxPageReader& read, uint64_t fileLength, const VerifyGeometry& geometry) {
  std::string why;
  if (!GeometryUsable(geometry, &why)) return UnusableHeaderReport(fileLength, "header: " + why);
  VerifyReport report;
  Walker(read, fileLength, geometry, report).Run();
  return report;
}

VerifyReport VerifyImage(std::span<const uint8_t> image) {
  if (image.size() < kPageSize)
    return UnusableHeaderReport(image.size(), "file: length " + std::to_string(image.size()) +
                                                  " is shorter than the header page");
  std::string why;
  if (!HeaderGeometryAcceptable(image.data(), &why)) return UnusableHeaderReport(image.size(), "header: " + why);
  const NtxPageReader read = [image](uint32_t offset, uint8_t* page) {
    if (offset > image.size() || image.size() - offset < kPageSize) return false;
    std::memcpy(page, image.data() + offset, kPageSize);
    return true;
  };
  return VerifyTree(read, image.size(), GeometryOfHeader(image.data()));
}
