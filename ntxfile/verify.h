// The index file verifier: walks a file's tree and free list and reports
// every kind of damage it finds (layout in ntxfile/header.h and
// ntxfile/page.h).
//
// The verifier never trusts a byte it reads: any file, however damaged,
// gives a report and never a crash, an endless walk or a read outside a page
// buffer. It reads pages only through the caller's reader and never reaches
// the operating system itself. Each page is read at most once by the walk,
// and the walk keeps at most kMaxVerifyDepth page images, so that its cost is
// bounded by the file length.
//
// What a sound file satisfies (each problem kind names the rule it breaks):
//   (1) The header geometry is usable (GeometryUsable).
//   (2) Every page of the tree satisfies the page invariants of
//       ntxfile/page.h.
//   (3) Keys run in the order's direction within a page and across levels:
//       every key of the subtree of entry k lies between keys k-1 and k of
//       the page above. Equal keys are allowed only in a non-unique order.
//   (4) All leaves are at one depth, at most kMaxVerifyDepth.
//   (5) Every root, child and free-list link is a page offset (nonzero,
//       multiple of kPageSize) inside the file, and reaches a page that
//       nothing else reaches.
//   (6) Every page besides the header is in the tree or in the free list,
//       and every page lies below the last page offset (4 GiB). Bytes after
//       the last whole page (a partial page, as other programs may leave at
//       the end) are no page: no link may reach them, and they are counted
//       in VerifyReport::uiPartialPageBytes, not as a problem.
//
// Callers: tests, after each batch of tree changes, and the check command.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Copies the kPageSize bytes at page offset ulOffset into pPage (a buffer of
// kPageSize bytes). Returns false when they cannot be had: past the end of
// the file, or a failed read.
using NtxPageReader = std::function<bool(uint32_t ulOffset, uint8_t* pPage)>;

// The header fields that the walk needs.
struct VerifyGeometry {
  uint32_t uiKeyLen;    // key length, 1..256
  uint32_t uiItemSize;  // entry size: key length + 8
  uint32_t uiMaxKeys;   // most keys per page
  uint32_t uiHalfKeys;  // half page (not a rule of soundness: pages may be underfull)
  uint32_t ulRoot;      // page offset of the root
  uint32_t ulFreeList;  // page offset of the first free page, 0 = none
  bool fDescend;        // keys run from the highest to the lowest
  bool fUnique;         // equal keys are damage
};

enum class VerifyProblemKind {
  kHeaderUnusable,    // (1) nothing else was checked
  kFileLength,        // (6) the file reaches past the last page offset
  kBadPageOffset,     // (5) a link that is page 0 or not a multiple of kPageSize
  kPageOutsideFile,   // (5) a link at or past the end of the file
  kPageUnreadable,    // the reader failed on a page inside the file
  kKeyCount,          // (2) key count above maximum keys; the page is skipped
  kEntryOutsidePage,  // (2) a used offset word points outside the entry storage; the page is skipped
  kOffsetTable,       // (2) the offset table is not a permutation of the entry slots
  kMissingChild,      // (2) an internal page has entries with child 0
  kKeyOrder,          // (3) a key sorts before its left neighbour
  kDuplicateKey,      // (3) equal keys in a unique order
  kKeyRange,          // (3) a key outside the separators of the pages above
  kLeafDepth,         // (4) a leaf at another depth than the first leaf found
  kTooDeep,           // (4) a page below level kMaxVerifyDepth; not walked
  kPageReachedTwice,  // (5) a tree link to a page already in the tree (cycle or shared subtree)
  kFreeListCycle,     // (5) the free list comes back to one of its pages
  kFreePageInTree,    // (5) the free list reaches a tree page; the list is not followed further
  kOrphanPage,        // (6) a page neither in the tree nor in the free list
};

// Returns the enumerator's name without the k, e.g. "KeyOrder"; a static text.
const char* VerifyProblemKindName(VerifyProblemKind kind);

struct VerifyProblem {
  VerifyProblemKind kind;  // which rule is broken
  uint32_t ulPage;         // page offset the problem is in; 0 = header or file
  int32_t iEntry;          // table position in that page, -1 = the whole page
  std::string message;     // e.g. "page 0x2400: key 3 sorts before key 2"
};

constexpr uint32_t kMaxVerifyProblems = 1000;  // problems kept in a report
constexpr uint32_t kMaxVerifyDepth = 64;       // deepest level walked (the root is level 1)

struct VerifyReport {
  std::vector<VerifyProblem> aProblems;  // the first kMaxVerifyProblems problems, in walk order
  uint64_t ulProblems = 0;               // problems found, kept or not
  bool fCut = false;                     // ulProblems > kMaxVerifyProblems: the rest were dropped
  uint64_t ulPages = 0;                  // file length / kPageSize, the header included
  uint32_t uiPartialPageBytes = 0;       // bytes after the last whole page (0..kPageSize-1): no page, no problem
  uint64_t ulTreePages = 0;              // pages read by the tree walk
  uint64_t ulFreePages = 0;              // pages read by the free-list walk
  uint32_t uiDepth = 0;                  // levels walked; a lone root leaf is 1
  uint64_t ulKeys = 0;                   // keys of the tree pages that could be read

  bool Sound() const { return ulProblems == 0; }
};

// REQUIRES: header points at kHeaderImageSize readable bytes.
// Returns the walk's fields as stored in the header.
VerifyGeometry GeometryOfHeader(const uint8_t* header);

// Returns true when the walk can work with the geometry: key length 1..256,
// entry size = key length + 8, count word, offset table and entries inside
// a page, half page <= maximum keys, root and free list multiples of
// kPageSize. A geometry of fewer than kMinMaxKeys keys per page or a half
// page of 0 is usable for reading (other programs write such files); the
// driver refuses to change it. On false and with why not null, *why says
// what is wrong.
bool GeometryUsable(const VerifyGeometry& geometry, std::string* why);

// REQUIRES: header points at kHeaderImageSize readable bytes.
// The acceptance of a header at open and by the verifier: flags below 64
// with both signature bits set, and GeometryUsable. On false and with why
// not null, *why says what is wrong (without a "header:" prefix).
bool HeaderGeometryAcceptable(const uint8_t* header, std::string* why);

// Walks the tree from geometry.ulRoot and the free list from
// geometry.ulFreeList and reports what breaks the rules above. fileLength is
// the index file's length in bytes. The reader is called only for page
// offsets inside the file, and only during the call.
[[nodiscard]] VerifyReport VerifyTree(const NtxPageReader& read, uint64_t fileLength,
                                      const VerifyGeometry& geometry);

// Verifies a whole file image held in memory, header page included: checks
// the header with HeaderGeometryAcceptable, then VerifyTree over the image.
[[nodiscard]] VerifyReport VerifyImage(std::span<const uint8_t> image);
