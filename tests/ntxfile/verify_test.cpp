// Tests of ntxfile/verify.h: sound hand-made files give no problem and the
// right counts, each kind of damage is found, and damaged files of every
// sort give a report and never a crash.
#include "ntxfile/verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/ntxfile/damage.h"

namespace {

// Builds small index images in memory, damages them in one chosen place or at random, and compares
// the verifier's report with what the image must give. The two-level image is the base of most
// damage tests: a header, a root with three leaves and a free list of two pages, so that each of
// its 7 pages is accounted for. Tests change a fresh copy through the page setters or the header
// offsets, then run the whole verification. The random tests at the end ask only that a report
// agrees with itself, not which problems it holds.
constexpr uint32_t kKeyLen = 4;
constexpr PageGeometry kGeometry = GeometryForKeyLength(kKeyLen);
constexpr uint32_t kMax = kGeometry.uiMaxKeys;

// Pages of the hand-made two-level file.
constexpr uint32_t kRoot = 0x0400;   // keys D H
constexpr uint32_t kLeafA = 0x0800;  // keys A B C
constexpr uint32_t kLeafE = 0x0C00;  // keys E F G, offset table not in slot order
constexpr uint32_t kLeafI = 0x1000;  // keys I J K
constexpr uint32_t kFree1 = 0x1400;  // head of the free list
constexpr uint32_t kFree2 = 0x1800;  // last free page

uint8_t* PageAt(Image& image, uint32_t offset) { return image.data() + offset; }

// Sets table position k to a key (padded with spaces), its record and child.
void PutKey(uint8_t* page, uint32_t k, const char* key, uint32_t recNo, uint32_t child = 0) {
  // The page must be formatted first, because the entry is found through offset word k. The key
  // may have at most kKeyLen characters: the copy takes its whole length, and a longer one would
  // run into the next entry.
  std::memset(KeyBytes(page, k), ' ', kKeyLen);
  std::memcpy(KeyBytes(page, k), key, std::strlen(key));
  SetRecNo(page, k, recNo);
  SetChild(page, k, child);
}

// Formats the page at offset and fills it with keys (reversed when descending).
void PutPage(Image& image, uint32_t offset, std::vector<const char*> keys, bool descend,
             std::vector<uint32_t> children = {}) {
  if (descend) {
    std::reverse(keys.begin(), keys.end());
    std::reverse(children.begin(), children.end());
  }
  uint8_t* page = PageAt(image, offset);
  FormatFreshPage(page, kMax, kGeometry.uiItemSize);
  // Record numbers come from the page number, which keeps them distinct across pages: the leaf at
  // 0x0800 is page 2 and gets 20, 21 and 22.
  for (uint32_t k = 0; k < keys.size(); ++k)
    PutKey(page, k, keys[k], offset / kPageSize * 10 + k, children.empty() ? 0 : children[k]);
  // An internal page has one child more than it has keys. The last one sits in the entry after the
  // last key, whose key bytes are not used.
  if (!children.empty()) SetChild(page, static_cast<uint32_t>(keys.size()), children.back());
  SetKeyCount(page, static_cast<uint32_t>(keys.size()));
}

Image RootLeafImage() {
  Image image(2 * kPageSize);
  WriteTestHeader(image.data(), kKeyLen, kRoot, 0, false, false);
  PutPage(image, kRoot, {"A", "B", "C"}, false);
  return image;
}

Image TwoLevelImage(bool unique = false, bool descend = false) {
  Image image(7 * kPageSize);
  WriteTestHeader(image.data(), kKeyLen, kRoot, kFree1, unique, descend);
  PutPage(image, kRoot, {"D", "H"}, descend, {kLeafA, kLeafE, kLeafI});
  PutPage(image, kLeafA, {"A", "B", "C"}, descend);
  PutPage(image, kLeafE, {}, descend);
  uint8_t* e = PageAt(image, kLeafE);  // positions 0..3 at slots 2 0 3 1
  // The four slots are only permuted, so each is still named by exactly one word and the table
  // stays valid. The words have to be set before the keys, since PutKey writes through them: E
  // goes to slot 2, at 144 + 2 x 12 = 168.
  const uint32_t slot[] = {2, 0, 3, 1};
  for (uint32_t k = 0; k < 4; ++k) SetEntryOffset(e, k, EntrySlotOffset(kMax, kGeometry.uiItemSize, slot[k]));
  const char* eKeys[] = {"E", "F", "G"};
  for (uint32_t k = 0; k < 3; ++k) PutKey(e, k, eKeys[descend ? 2 - k : k], 30 + k);
  SetKeyCount(e, 3);
  PutPage(image, kLeafI, {"I", "J", "K"}, descend);
  FormatFreshPage(PageAt(image, kFree1), kMax, kGeometry.uiItemSize);
  // Only the first free page needs a link. The second keeps the zero that formatting leaves in its
  // first entry, and that zero ends the list.
  SetFreeLink(PageAt(image, kFree1), kFree2);
  FormatFreshPage(PageAt(image, kFree2), kMax, kGeometry.uiItemSize);
  return image;
}

std::string Describe(const VerifyReport& report) {
  std::string text;
  for (const VerifyProblem& p : report.aProblems)
    text += std::string(VerifyProblemKindName(p.kind)) + " " + p.message + "\n";
  return text;
}

// Searches the listed problems only. When the report is cut, a problem beyond kMaxVerifyProblems
// is counted but can't be found here.
bool HasProblem(const VerifyReport& report, VerifyProblemKind kind, uint32_t page) {
  for (const VerifyProblem& p : report.aProblems)
    if (p.kind == kind && p.ulPage == page) return true;
  return false;
}

// --- sound files -----------------------------------------------------------

TEST(VerifySound, RootLeafCounts) {
  const VerifyReport report = VerifyImage(RootLeafImage());
  EXPECT_TRUE(report.Sound()) << Describe(report);
  EXPECT_EQ(report.ulPages, 2u);
  EXPECT_EQ(report.ulTreePages, 1u);
  EXPECT_EQ(report.ulFreePages, 0u);
  EXPECT_EQ(report.uiDepth, 1u);
  EXPECT_EQ(report.ulKeys, 3u);
}

TEST(VerifySound, EmptyRootLeaf) {
  Image image = RootLeafImage();
  // Only the count changes; the three old entries stay in the page and must be ignored. An empty
  // root is still a level, hence the depth of 1.
  SetKeyCount(PageAt(image, kRoot), 0);
  const VerifyReport report = VerifyImage(image);
  EXPECT_TRUE(report.Sound()) << Describe(report);
  EXPECT_EQ(report.uiDepth, 1u);
  EXPECT_EQ(report.ulKeys, 0u);
}

TEST(VerifySound, TwoLevelTreeWithFreeListInEveryOrder) {
  for (bool unique : {false, true}) {
    for (bool descend : {false, true}) {
      SCOPED_TRACE(testing::Message() << "unique " << unique << " descend " << descend);
      const VerifyReport report = VerifyImage(TwoLevelImage(unique, descend));
      EXPECT_TRUE(report.Sound()) << Describe(report);
      EXPECT_EQ(report.ulPages, 7u);
      EXPECT_EQ(report.ulTreePages, 4u);
      EXPECT_EQ(report.ulFreePages, 2u);
      EXPECT_EQ(report.uiDepth, 2u);
      // Internal keys are real keys and count too: 2 in the root and 3 in each of three leaves
      // make 11.
      EXPECT_EQ(report.ulKeys, 11u);
    }
  }
}

// Another program may leave a partial page after the last whole page. It is
// no page of the file: counted, never walked, no problem.
TEST(VerifySound, PartialPageAtTheEndIsNoProblem) {
  constexpr uint32_t kJunk = 333;
  Image image = TwoLevelImage();
  image.resize(image.size() + kJunk, 0xA5);
  const VerifyReport report = VerifyImage(image);
  EXPECT_TRUE(report.Sound()) << Describe(report);
  EXPECT_EQ(report.ulPages, 7u);
  EXPECT_EQ(report.uiPartialPageBytes, kJunk);
  // The 1 is the header page, which belongs neither to the tree nor to the free list: 4 + 2 + 1 =
  // 7.
  EXPECT_EQ(report.ulTreePages + report.ulFreePages + 1, report.ulPages);
}

TEST(VerifySound, EqualKeysOnlyInANonUniqueOrder) {
  for (bool unique : {false, true}) {
    Image image = TwoLevelImage(unique);
    // Leaf A becomes A A D below the separator D. Both equalities are in order, so they count as
    // two problems in a unique order and as none otherwise.
    PutKey(PageAt(image, kLeafA), 1, "A", 1);  // equals its left neighbour
    PutKey(PageAt(image, kLeafA), 2, "D", 2);  // equals the separator above
    const VerifyReport report = VerifyImage(image);
    EXPECT_EQ(report.ulProblems, unique ? 2u : 0u) << Describe(report);
    if (unique) {
      EXPECT_TRUE(HasProblem(report, VerifyProblemKind::kDuplicateKey, kLeafA));
    }
  }
}

TEST(VerifySound, BuiltImagesOfManyShapes) {
  struct Case {
    TreeImageShape shape;
    uint32_t depth;
  };
  // The depths are the smallest that can hold the keys: with at most m keys a page, d levels hold
  // (m + 1)^d - 1. For 256-byte keys m is 2, so 4 levels hold 80 and 5 hold 242, which puts 100
  // keys at depth 5 and 400 at depth 6. With 10-byte keys the 51st key forces the second level.
  const Case cases[] = {
      {{10, 0, false, false, 0}, 1},    {{10, 50, false, false, 0}, 1},  {{10, 51, true, false, 1}, 2},
      {{1, 256, true, true, 3}, 2},     {{1, 2000, false, true, 0}, 2},  {{256, 2, false, false, 0}, 1},
      {{256, 100, true, false, 2}, 5},  {{256, 400, false, true, 0}, 6}, {{50, 3000, false, false, 5}, 3},
  };
  // A fixed seed, so a failure here comes back on the next run, unlike in the random tests below,
  // which ask for their seed.
  DamageRng rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key length " << c.shape.uiKeyLen << ", " << c.shape.ulKeys << " keys");
    const Image image = BuildTreeImage(c.shape, rng);
    const VerifyReport report = VerifyImage(image);
    EXPECT_TRUE(report.Sound()) << Describe(report);
    EXPECT_EQ(report.ulKeys, c.shape.ulKeys);
    EXPECT_EQ(report.ulFreePages, c.shape.ulFreePages);
    EXPECT_EQ(report.ulTreePages + report.ulFreePages + 1, report.ulPages);
    EXPECT_EQ(report.uiDepth, c.depth);
  }
}

// --- each kind of damage -----------------------------------------------------

struct DamageCase {
  const char* name;
  std::function<void(Image&)> mutate;
  VerifyProblemKind kind;
  uint32_t page;  // where the problem is reported
  // Set for the rows about equal keys, which are a problem only in a unique order.
  bool unique = false;
};

TEST(VerifyDamage, EachDamageIsFound) {
  const uint32_t item = kGeometry.uiItemSize;
  const auto page = [](Image& image, uint32_t offset) { return PageAt(image, offset); };
  // Swapping the words changes the order of the keys but moves no entry, and each slot stays named
  // once. The result is a pure order problem with an intact offset table. In the root the child
  // moves along with its key.
  const auto swapWords = [](uint8_t* p, uint32_t a, uint32_t b) {
    const uint32_t word = EntryOffset(p, a);
    SetEntryOffset(p, a, EntryOffset(p, b));
    SetEntryOffset(p, b, word);
  };
  using K = VerifyProblemKind;
  // A bad link is reported at the page that holds it, with 0 for the header, while an orphan or a
  // leaf at the wrong depth is reported at itself. The rows that change word kMax touch a word far
  // beyond the 3 keys: the offset table is checked in full, not only in its used part.
  const DamageCase cases[] = {
      {"key count above maximum", [&](Image& i) { SetKeyCount(page(i, kLeafA), kMax + 1); }, K::kKeyCount, kLeafA},
      {"used word past the page end", [&](Image& i) { SetEntryOffset(page(i, kLeafA), 1, kPageSize - item + 1); },
       K::kEntryOutsidePage, kLeafA},
      {"used word inside the offset table", [&](Image& i) { SetEntryOffset(page(i, kLeafA), 0, 4); },
       K::kEntryOutsidePage, kLeafA},
      {"offset word repeats a slot",
       [&](Image& i) { SetEntryOffset(page(i, kLeafA), kMax, EntryOffset(page(i, kLeafA), kMax - 1)); },
       K::kOffsetTable, kLeafA},
      {"offset word between slots",
       [&](Image& i) { SetEntryOffset(page(i, kLeafA), kMax, EntryOffset(page(i, kLeafA), kMax) + 1); },
       K::kOffsetTable, kLeafA},
      {"keys swapped in a leaf", [&](Image& i) { swapWords(page(i, kLeafA), 0, 1); }, K::kKeyOrder, kLeafA},
      {"keys swapped in the root", [&](Image& i) { swapWords(page(i, kRoot), 0, 1); }, K::kKeyOrder, kRoot},
      {"descending flag over ascending keys", [&](Image& i) { PutU16Le(i.data() + kHeaderDescend, 1); },
       K::kKeyOrder, kLeafA},
      {"leaf key after its separator", [&](Image& i) { PutKey(page(i, kLeafA), 2, "E", 3); }, K::kKeyRange, kLeafA},
      {"leaf key before its separator", [&](Image& i) { PutKey(page(i, kLeafI), 0, "G", 3); }, K::kKeyRange, kLeafI},
      {"unique: leaf key equals its separator", [&](Image& i) { PutKey(page(i, kLeafI), 0, "H", 3); },
       K::kDuplicateKey, kLeafI, true},
      {"unique: equal neighbours", [&](Image& i) { PutKey(page(i, kLeafE), 1, "E", 3); }, K::kDuplicateKey, kLeafE,
       true},
      {"leaf one level deeper",
       [&](Image& i) {
         std::memcpy(page(i, kFree1), page(i, kLeafI), kPageSize);
         FormatFreshPage(page(i, kLeafI), kMax, item);
         SetChild(page(i, kLeafI), 0, kFree1);
         PutU32Le(i.data() + kHeaderFreeList, kFree2);
       },
       K::kLeafDepth, kFree1},
      {"internal entry without child", [&](Image& i) { SetChild(page(i, kRoot), 1, 0); }, K::kMissingChild, kRoot},
      {"leaf entry with a child", [&](Image& i) { SetChild(page(i, kLeafA), 1, kFree2); }, K::kMissingChild, kLeafA},
      {"child not on a page boundary", [&](Image& i) { SetChild(page(i, kRoot), 0, kLeafA + 1); },
       K::kBadPageOffset, kRoot},
      {"child rebalancing marker", [&](Image& i) { SetChild(page(i, kRoot), 2, 0xFFFFFFFF); }, K::kBadPageOffset,
       kRoot},
      {"child past the end", [&](Image& i) { SetChild(page(i, kRoot), 2, 0x10000); }, K::kPageOutsideFile, kRoot},
      {"root is the header", [&](Image& i) { PutU32Le(i.data() + kHeaderRoot, 0); }, K::kBadPageOffset, 0},
      {"root past the end", [&](Image& i) { PutU32Le(i.data() + kHeaderRoot, 0x8000); }, K::kPageOutsideFile, 0},
      {"child back to the root", [&](Image& i) { SetChild(page(i, kRoot), 2, kRoot); }, K::kPageReachedTwice, kRoot},
      {"shared subtree", [&](Image& i) { SetChild(page(i, kRoot), 1, kLeafA); }, K::kPageReachedTwice, kRoot},
      {"free list loops", [&](Image& i) { SetFreeLink(page(i, kFree2), kFree1); }, K::kFreeListCycle, kFree2},
      {"free page links itself", [&](Image& i) { SetFreeLink(page(i, kFree1), kFree1); }, K::kFreeListCycle, kFree1},
      {"free list runs into the tree", [&](Image& i) { SetFreeLink(page(i, kFree2), kLeafE); }, K::kFreePageInTree,
       kFree2},
      {"free list head is a tree page", [&](Image& i) { PutU32Le(i.data() + kHeaderFreeList, kLeafA); },
       K::kFreePageInTree, 0},
      {"free link not on a page boundary", [&](Image& i) { SetFreeLink(page(i, kFree1), kFree2 + 4); },
       K::kBadPageOffset, kFree1},
      {"free link past the end", [&](Image& i) { SetFreeLink(page(i, kFree1), 0x7000); }, K::kPageOutsideFile,
       kFree1},
      {"free page word 0 outside the page", [&](Image& i) { SetEntryOffset(page(i, kFree1), 0, kPageSize - 2); },
       K::kEntryOutsidePage, kFree1},
      {"page neither in tree nor free", [&](Image& i) { PutU32Le(i.data() + kHeaderFreeList, kFree2); },
       K::kOrphanPage, kFree1},
      {"child in the partial page at the end",
       [&](Image& i) {
         // The old file size is a page boundary, so the link is well formed, but only 1023 bytes
         // follow it. A page that isn't whole counts as outside the file.
         const uint32_t partial = static_cast<uint32_t>(i.size());
         i.resize(i.size() + kPageSize - 1);
         SetChild(page(i, kRoot), 2, partial);
       },
       K::kPageOutsideFile, kRoot},
      {"header geometry unusable", [&](Image& i) { PutU16Le(i.data() + kHeaderMaxKeys, 1); }, K::kHeaderUnusable, 0},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a new image, so no damage carries over to the next one.
    Image image = TwoLevelImage(c.unique);
    c.mutate(image);
    const VerifyReport report = VerifyImage(image);
    // Only the presence of the expected problem is tested, because one damage can cause others,
    // such as pages that are no longer reached.
    EXPECT_TRUE(HasProblem(report, c.kind, c.page))
        << "expected " << VerifyProblemKindName(c.kind) << " at 0x" << std::hex << c.page << ", got:\n"
        << Describe(report);
  }
}

TEST(VerifyDamage, MessagesNameThePageAndTheKeys) {
  Image image = TwoLevelImage();
  const uint32_t word = EntryOffset(PageAt(image, kLeafI), 1);
  // The leaf now reads I K J. All three still sort after the separator H, so the order is the only
  // problem, and it is reported at the later of the two positions, counted from 0.
  SetEntryOffset(PageAt(image, kLeafI), 1, EntryOffset(PageAt(image, kLeafI), 2));
  SetEntryOffset(PageAt(image, kLeafI), 2, word);
  const VerifyReport report = VerifyImage(image);
  ASSERT_EQ(report.aProblems.size(), 1u) << Describe(report);
  const VerifyProblem& p = report.aProblems[0];
  EXPECT_EQ(p.message, "page 0x1000: key 2 sorts before key 1");
  EXPECT_EQ(p.ulPage, kLeafI);
  EXPECT_EQ(p.iEntry, 2);
}

TEST(VerifyDamage, KeepsWalkingPastABadPage) {
  Image image = TwoLevelImage();
  // With a count of 71 the entries can't be trusted, so the keys of this leaf are left out of the
  // total. The page itself was reached and still counts as a tree page, which is why no orphan is
  // reported beside the one problem.
  SetKeyCount(PageAt(image, kLeafE), kMax + 1);
  const VerifyReport report = VerifyImage(image);
  EXPECT_EQ(report.ulProblems, 1u) << Describe(report);
  EXPECT_EQ(report.ulTreePages, 4u);
  EXPECT_EQ(report.ulFreePages, 2u);
  EXPECT_EQ(report.ulKeys, 2u + 3u + 3u);
}

TEST(VerifyDamage, UnreadablePageIsReportedAndSkipped) {
  const Image image = TwoLevelImage();
  const NtxPageReader read = [&](uint32_t offset, uint8_t* page) {
    // A failed read leaves the page out of the reached ones, so the same leaf is reported twice:
    // as unreadable and as an orphan. A page that can be read but has a bad count is treated
    // differently, as the test above shows.
    if (offset == kLeafE) return false;
    std::memcpy(page, image.data() + offset, kPageSize);
    return true;
  };
  const VerifyReport report = VerifyTree(read, image.size(), GeometryOfHeader(image.data()));
  EXPECT_TRUE(HasProblem(report, VerifyProblemKind::kPageUnreadable, kLeafE)) << Describe(report);
  EXPECT_TRUE(HasProblem(report, VerifyProblemKind::kOrphanPage, kLeafE)) << Describe(report);
  EXPECT_EQ(report.ulKeys, 2u + 3u + 3u);
}

TEST(VerifyDamage, ChainDeeperThanTheLimit) {
  // Page i lies on level i, so the chain goes two levels past the limit. Each page has no keys and
  // a single child at position 0, except the last, which is a leaf.
  const uint32_t pages = kMaxVerifyDepth + 2;
  Image image((pages + 1) * kPageSize);
  WriteTestHeader(image.data(), kKeyLen, kPageSize, 0, false, false);
  for (uint32_t i = 1; i <= pages; ++i) {
    FormatFreshPage(PageAt(image, i * kPageSize), kMax, kGeometry.uiItemSize);
    if (i < pages) SetChild(PageAt(image, i * kPageSize), 0, (i + 1) * kPageSize);
  }
  const VerifyReport report = VerifyImage(image);
  // The problem is reported at the last page that may be walked, the one whose child would exceed
  // the limit, and the depth stops there.
  EXPECT_TRUE(HasProblem(report, VerifyProblemKind::kTooDeep, kMaxVerifyDepth * kPageSize)) << Describe(report);
  EXPECT_EQ(report.uiDepth, kMaxVerifyDepth);
}

TEST(VerifyDamage, ProblemListIsCut) {
  Image image = RootLeafImage();
  // The root leaf stays sound and the free list is empty, so each added page gives exactly one
  // problem, 100 more than the list can hold. The counter must go on after the list is full.
  image.resize(image.size() + (kMaxVerifyProblems + 100) * kPageSize);  // zero pages, all orphans
  const VerifyReport report = VerifyImage(image);
  EXPECT_EQ(report.aProblems.size(), kMaxVerifyProblems);
  EXPECT_EQ(report.ulProblems, kMaxVerifyProblems + 100u);
  EXPECT_TRUE(report.fCut);
}

TEST(VerifyDamage, ShortFileAndUnusableGeometryStopAtTheHeader) {
  EXPECT_EQ(VerifyImage(Image(100)).aProblems.at(0).kind, VerifyProblemKind::kHeaderUnusable);
  VerifyGeometry g = GeometryOfHeader(TwoLevelImage().data());
  // 200 keys would need 2 + 201 x 14 = 2816 bytes. The reader below fails for every page, so a
  // walk that started anyway would add an unreadable root; a single problem shows that it stopped
  // before reading.
  g.uiMaxKeys = 200;
  const VerifyReport report = VerifyTree([](uint32_t, uint8_t*) { return false; }, 7 * kPageSize, g);
  ASSERT_EQ(report.ulProblems, 1u);
  EXPECT_EQ(report.aProblems[0].kind, VerifyProblemKind::kHeaderUnusable);
  EXPECT_EQ(report.ulTreePages, 0u);
}

// --- header acceptance -------------------------------------------------------

TEST(HeaderAcceptance, FlagsWord) {
  // These are the 16 values that have both bits of 0x06 set and any mix of the bits 0x01, 0x08,
  // 0x10 and 0x20.
  for (uint32_t flags : {6u, 7u, 14u, 15u, 22u, 23u, 30u, 31u, 38u, 39u, 46u, 47u, 54u, 55u, 62u, 63u}) {
    Image image = RootLeafImage();
    PutU16Le(image.data() + kHeaderFlags, flags);
    EXPECT_TRUE(HeaderGeometryAcceptable(image.data(), nullptr)) << flags;
  }
  // Refused are values without both bits of 0x06, as 2, 4 and 5, and values with a bit above 0x20:
  // 0x0106 contains 0x06 but also 0x0100.
  for (uint32_t flags : {0u, 2u, 4u, 5u, 64u, 0x0106u}) {
    Image image = RootLeafImage();
    PutU16Le(image.data() + kHeaderFlags, flags);
    std::string why;
    EXPECT_FALSE(HeaderGeometryAcceptable(image.data(), &why)) << flags;
    EXPECT_FALSE(why.empty());
  }
}

TEST(HeaderAcceptance, Geometry) {
  struct Case {
    uint32_t keyLen, itemSize, maxKeys, halfKeys, root, freeList;
    bool accepted;
  };
  // The links are tested for alignment only. The second row's free list at 0x800 is accepted
  // although the image ends there, since the function gets no file size; finding links past the
  // end is left to the walk.
  const Case cases[] = {
      {10, 18, 50, 25, 0x400, 0, true},
      {256, 264, 2, 1, 0x400, 0x800, true},
      {10, 18, 49, 24, 0x400, 0, true},     // odd maximum, as other programs may write
      {10, 18, 50, 51, 0x400, 0, false},    // half page above maximum
      {0, 8, 50, 25, 0x400, 0, false},      // no key
      {257, 265, 2, 1, 0x400, 0, false},    // key too long
      {10, 19, 50, 25, 0x400, 0, false},    // entry size not key length + 8
      {10, 18, 1, 0, 0x400, 0, true},       // fewer than two keys: read, never changed
      {10, 18, 0, 0, 0x400, 0, true},       // no key at all
      {10, 18, 50, 0, 0x400, 0, true},      // half page 0: read, never changed
      {10, 18, 51, 25, 0x400, 0, false},    // 2 + 52 x 20 = 1042 bytes
      {256, 264, 3, 1, 0x400, 0, false},    // 2 + 4 x 266 bytes
      {10, 18, 50, 25, 0x401, 0, false},    // root off a page boundary
      {10, 18, 50, 25, 0x400, 0x10, false}, // free list off a page boundary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keyLen << " " << c.itemSize << " " << c.maxKeys << " " << c.halfKeys);
    // Only header fields are replaced. The page behind them keeps its layout for 4-byte keys,
    // which has no part in the answer.
    Image image = RootLeafImage();
    PutU16Le(image.data() + kHeaderKeyLen, c.keyLen);
    PutU16Le(image.data() + kHeaderItemSize, c.itemSize);
    PutU16Le(image.data() + kHeaderMaxKeys, c.maxKeys);
    PutU16Le(image.data() + kHeaderHalfKeys, c.halfKeys);
    PutU32Le(image.data() + kHeaderRoot, c.root);
    PutU32Le(image.data() + kHeaderFreeList, c.freeList);
    EXPECT_EQ(HeaderGeometryAcceptable(image.data(), nullptr), c.accepted);
  }
}

// --- damaged files never crash -----------------------------------------------

void ExpectReportConsistent(const VerifyReport& report) {
  // A failed ASSERT leaves only this function, not the test that called it, so the random tests go
  // on with their next image.
  ASSERT_EQ(report.aProblems.size(), std::min<uint64_t>(report.ulProblems, kMaxVerifyProblems));
  ASSERT_EQ(report.fCut, report.ulProblems > kMaxVerifyProblems);
  ASSERT_LE(report.uiDepth, kMaxVerifyDepth);
  const uint64_t walked = report.ulTreePages + report.ulFreePages;
  // The header is never walked and no page may count twice, so the sum stays below the page count.
  // With nothing walked the test is skipped, as a page count of 0 would fail it.
  if (walked > 0) {
    ASSERT_LT(walked, report.ulPages);
  }
  // Without problems there can be no orphans, so the walk must have met each page except the
  // header.
  if (report.Sound()) {
    ASSERT_EQ(walked + 1, report.ulPages);
  }
  for (const VerifyProblem& p : report.aProblems) {
    ASSERT_FALSE(p.message.empty());
    ASSERT_GE(p.iEntry, -1);
    // Even when the bad link itself is off a boundary, the page named is the one that holds it,
    // which starts on a boundary.
    ASSERT_EQ(p.ulPage % kPageSize, 0u);
  }
}

TreeImageShape RandomShape(DamageRng& rng) {
  const uint32_t keyLens[] = {1, 4, 10, 50, 256};
  TreeImageShape shape;
  shape.uiKeyLen = keyLens[rng() % 5];
  // Each draw is a statement of its own, which fixes their order. The same seed therefore gives
  // the same shape; moving these lines changes what a known seed produces.
  shape.fUnique = rng() % 2 == 0;
  shape.fDescend = rng() % 2 == 0;
  // One byte has 256 values, so a unique order of 1-byte keys can't hold more than 256 keys. The
  // bound 257 is exclusive, and 0 keys is allowed.
  shape.ulKeys = RandomBelow(rng, shape.uiKeyLen == 1 && shape.fUnique ? 257 : 600);
  shape.ulFreePages = RandomBelow(rng, 4);
  return shape;
}

TEST(VerifyFuzz, DamagedImagesGiveReports) {
  const uint64_t seed = DamageSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  DamageRng rng(seed);
  for (uint32_t round = 0; round < 80; ++round) {
    const Image sound = BuildTreeImage(RandomShape(rng), rng);
    // The undamaged image is checked first, so that a fault of the builder is not taken for an
    // effect of the damage.
    ASSERT_TRUE(VerifyImage(sound).Sound()) << "round " << round;
    for (DamageKind kind : kAllDamageKinds) {
      Image damaged = Damaged(sound, kind, rng);
      // About one image in four gets scrambled links on top of its first damage. Each kind starts
      // again from the sound image, so damage doesn't pile up over the loop.
      if (rng() % 4 == 0) damaged = Damaged(damaged, DamageKind::kScrambleLinks, rng);
      SCOPED_TRACE(testing::Message() << "round " << round << " kind " << static_cast<int>(kind));
      // No problem is demanded, because random damage may hit bytes that don't matter. What counts
      // is that the walk ends and its numbers agree.
      ExpectReportConsistent(VerifyImage(damaged));
    }
  }
}

TEST(VerifyFuzz, RandomGeometryOverRandomPages) {
  const uint64_t seed = DamageSeed();
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  DamageRng rng(seed);
  for (uint32_t round = 0; round < 200; ++round) {
    // Gives 1 to 12 whole pages and 0 to 2 bytes more, so some files end in a partial page.
    Image image((1 + RandomBelow(rng, 12)) * kPageSize + RandomBelow(rng, 3));
    FillRandom(image.data(), image.size(), rng);
    VerifyGeometry g;
    g.uiKeyLen = RandomBelow(rng, 300);
    // Three rounds in four use the matching entry size. With a random size each time, nearly all
    // geometries would be refused and the pages hardly ever walked.
    g.uiItemSize = rng() % 4 == 0 ? RandomBelow(rng, 300) : g.uiKeyLen + 8;
    g.uiMaxKeys = RandomBelow(rng, 100);
    g.uiHalfKeys = RandomBelow(rng, 60);
    g.ulRoot = PlausibleLink(image.size(), rng);
    g.ulFreeList = PlausibleLink(image.size(), rng);
    g.fDescend = rng() % 2 == 0;
    g.fUnique = rng() % 2 == 0;
    const NtxPageReader read = [&](uint32_t offset, uint8_t* page) {
      // The offset is compared first because the sizes are unsigned: for an offset past the end
      // the subtraction would wrap to a huge number and let the copy read outside the image.
      if (offset > image.size() || image.size() - offset < kPageSize) return false;
      std::memcpy(page, image.data() + offset, kPageSize);
      return true;
    };
    SCOPED_TRACE(testing::Message() << "round " << round);
    ExpectReportConsistent(VerifyTree(read, image.size(), g));
  }
}

}  // namespace
