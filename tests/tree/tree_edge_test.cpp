// Page splits and rebalancing on small hand-made trees, as a table of
// {tree before, operations, tree after} rows.
//
// Trees are written as text, one page per line, the root first:
//   "1: [2] 0030 [3]"   page 1 (offset 1024), an internal page: child page 2,
//                       key 0030, child page 3
//   "2: 0010 0020"      page 2, a leaf with two keys
//   "free: 4 5"         the free list, from its head
// A key is a number padded with blanks to the key length; its record
// number is the same number. The tree after is the dump of the file in the
// same form, pages in key order (each page before its subtrees). An
// operation "+0025" appends record 25 with key 0025; "-0020" takes record
// 20 out of the order's FOR condition, which removes its key. Both go
// through DtxUpdateOrder.
//
// Most rows use key length 4 with a hand-set maximum of 4 keys and half
// page 2; the rows of a foreign file use key length 160 with an odd
// maximum of 5 and half page 2, whose entries fill a page to its last 2
// bytes. Every row also checks that the file is sound and accounts for
// every page, that it has the expected number of pages, that no byte past
// the used part of a page was written, and, where the row says so, that
// some pages kept every byte.
//
// Cases on damaged files come after the table: a split that can have no
// new page (a file length that is not a whole number of pages, an end of
// file past the last page offset), and rebalancing next to a sibling page
// that fails the page check. None may lose more than the key being
// inserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ntxfile/page.h"
#include "navigate/key_position.h"
#include "navigate/refind.h"
#include "tree/scan_record.h"
#include "tests/support/index_fixture.h"
#include "tests/support/index_harness.h"

namespace index_test {
namespace {

struct EdgeGeometry {
  uint32_t uiKeyLen;
  uint32_t uiMaxKeys;
  uint32_t uiHalfKeys;
};

constexpr EdgeGeometry kSmall{4, 4, 2};
constexpr EdgeGeometry kOdd{160, 5, 2};

struct EdgeCase {
  const char* name;
  EdgeGeometry geometry;
  const char* before;
  const char* ops;
  const char* after;
  uint32_t uiPagesAfter;        // file pages afterwards, the header included
  const char* unchangedPages;   // pages whose bytes must not change ("" = not checked)
};

IndexDef DefOf(const EdgeGeometry& g) {
  IndexDef def;
  def.uiKeyLen = g.uiKeyLen;
  def.uiMaxKeys = g.uiMaxKeys;
  def.uiHalfKeys = g.uiHalfKeys;
  def.forText = kForText;
  return def;
}

std::string PaddedKey(const std::string& text, uint32_t keyLen) {
  std::string key = text;
  key.resize(keyLen, ' ');
  return key;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A tree in the text form: pages by number in the order given, and the
// free list.
struct TreeText {
  std::vector<std::pair<uint32_t, std::vector<std::string>>> pages;
  std::vector<uint32_t> freeList;
};

TreeText ParseTree(const std::string& text) {
  TreeText tree;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    const std::string head = words.front();
    words.erase(words.begin());
    if (head == "free:") {
      for (const std::string& w : words) tree.freeList.push_back(static_cast<uint32_t>(std::stoul(w)));
    } else {
      tree.pages.emplace_back(static_cast<uint32_t>(std::stoul(head)), words);
    }
  }
  return tree;
}

uint32_t ChildOf(const std::string& word) { return static_cast<uint32_t>(std::stoul(word.substr(1))) * kPageSize; }

// The file image of a tree in text form, and the keys it holds.
std::vector<uint8_t> BuildImage(const EdgeGeometry& g, const TreeText& tree, std::vector<std::string>* keys) {
  const IndexDef def = DefOf(g);
  const DefGeometry sg = GeometryOf(def);
  uint32_t last = 0;
  for (const auto& [number, words] : tree.pages) last = std::max(last, number);
  for (uint32_t number : tree.freeList) last = std::max(last, number);
  std::vector<uint8_t> image((last + 1) * kPageSize);
  const uint32_t freeHead = tree.freeList.empty() ? 0 : tree.freeList.front() * kPageSize;
  WriteHeaderPage(image.data(), def, tree.pages.front().first * kPageSize, freeHead);
  for (const auto& [number, words] : tree.pages) {
    uint8_t* page = image.data() + number * kPageSize;
    FormatFreshPage(page, sg.uiMaxKeys, sg.uiItemSize);
    uint32_t n = 0;
    for (const std::string& w : words) {
      if (w.front() == '[') {
        SetChild(page, n, ChildOf(w));
        continue;
      }
      const std::string key = PaddedKey(w, g.uiKeyLen);
      SetRecNo(page, n, static_cast<uint32_t>(std::stoul(w)));
      std::memcpy(KeyBytes(page, n), key.data(), g.uiKeyLen);
      keys->push_back(key);
      ++n;
    }
    SetKeyCount(page, n);
  }
  for (size_t i = 0; i < tree.freeList.size(); ++i) {
    uint8_t* page = image.data() + tree.freeList[i] * kPageSize;
    FormatFreshPage(page, sg.uiMaxKeys, sg.uiItemSize);
    SetFreeLink(page, i + 1 < tree.freeList.size() ? tree.freeList[i + 1] * kPageSize : 0);
  }
  return image;
}

// The text form of the tree in an image, from the order's root and free list.
class TreeDumper {
 public:
  TreeDumper(const std::vector<uint8_t>& image, const NtxInfo& order) : image_(image), order_(order) {}

  std::string Dump() {
    Page(order_.ulRoot, 1);
    std::string freeLine;
    std::set<uint32_t> seen;
    for (uint32_t link = order_.ulFreeList; link != 0 && seen.insert(link).second;) {
      freeLine += " " + std::to_string(link / kPageSize);
      const uint8_t* page = At(link);
      if (page == nullptr) break;
      link = FreeLink(page);
    }
    if (!freeLine.empty()) out_ += "free:" + freeLine + "\n";
    return out_;
  }

 private:
  const uint8_t* At(uint32_t offset) const {
    if (offset % kPageSize != 0 || offset + kPageSize > image_.size()) return nullptr;
    return image_.data() + offset;
  }

  void Page(uint32_t offset, uint32_t depth) {
    const uint8_t* page = At(offset);
    if (page == nullptr || depth > kMaxDepth ||
        !PageFitsGeometry(page, order_.uiMaxKeys, order_.uiItemSize, nullptr)) {
      out_ += "bad page " + std::to_string(offset) + "\n";
      return;
    }
    const uint32_t n = KeyCount(page);
    std::string line = std::to_string(offset / kPageSize) + ":";
    for (uint32_t k = 0; k <= n; ++k) {
      if (Child(page, k) != 0) line += " [" + std::to_string(Child(page, k) / kPageSize) + "]";
      if (k < n) line += " " + KeyText(page, k);
    }
    out_ += line + "\n";
    for (uint32_t k = 0; k <= n; ++k) {
      if (Child(page, k) != 0) Page(Child(page, k), depth + 1);
    }
  }

  // The key without its padding; "/record" added when the record is not
  // the key's number.
  std::string KeyText(const uint8_t* page, uint32_t k) const {
    std::string key(reinterpret_cast<const char*>(KeyBytes(page, k)), order_.uiKeyLen);
    key.erase(key.find_last_not_of(' ') + 1);
    const uint32_t rec = RecNo(page, k);
    if (std::strtoul(key.c_str(), nullptr, 10) != rec) key += "/" + std::to_string(rec);
    return key;
  }

  const std::vector<uint8_t>& image_;
  const NtxInfo& order_;
  std::string out_;
};

std::string Normalized(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    std::string joined;
    for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
    out += joined + "\n";
  }
  return out;
}

// A hand-made tree opened as the one order of a work area, with a record
// for each of its keys.
class EdgeTree {
 public:
  explicit EdgeTree(const EdgeGeometry& g) : g_(g), harness_(std::string(g.uiKeyLen, ' ')) {}

  // Writes image, opens it and makes the records of keys; false on failure.
  bool Open(const std::vector<uint8_t>& image, const std::vector<std::string>& keys) {
    if (!harness_.Ready() || !WriteWholeFile(Path(), image) || harness_.Open(Path()) != 0) return false;
    for (const std::string& key : keys) harness_.SetRecord(static_cast<uint32_t>(std::stoul(key)), key, true);
    return true;
  }

  // Runs "+key" (append) or "-key" (leave the FOR condition).
  Status Run(const std::string& op) {
    const uint32_t r = static_cast<uint32_t>(std::stoul(op.substr(1)));
    if (op.front() == '+') {
      harness_.SetRecord(r, PaddedKey(op.substr(1), g_.uiKeyLen), true);
      return harness_.UpdateOrder(1, r, 1);
    }
    harness_.Position(r);
    if (Status status = harness_.KnowKey(1, r); status != 0) return status;
    harness_.Record(r).fFor = false;
    return harness_.UpdateOrder(1, r, 0);
  }

  // The tree as the file holds it, its modified pages flushed first.
  std::string Dump() {
    (void)PageFlushFile(Order()->hFile, 1);
    return TreeDumper(ReadWholeFile(Path()), *Order()).Dump();
  }

  std::string Path() const { return dir_ / "edge.ntx"; }
  NtxInfo* Order() { return harness_.Order(); }
  IndexHarness& Harness() { return harness_; }

 private:
  EdgeGeometry g_;
  test_support::ScratchDir dir_;
  IndexHarness harness_;
};

class TreeEdgeTest : public ::testing::TestWithParam<EdgeCase> {
 protected:
  void SetUp() override { (void)TakeDriverReports(); }
};

TEST_P(TreeEdgeTest, TreeAfterOperationsIsAsExpected) {
  const EdgeCase& c = GetParam();
  std::vector<std::string> keys;
  const std::vector<uint8_t> before = BuildImage(c.geometry, ParseTree(c.before), &keys);
  EdgeTree tree(c.geometry);
  ASSERT_TRUE(tree.Open(before, keys));
  for (const std::string& op : Words(c.ops)) ASSERT_EQ(tree.Run(op), 0) << op;
  EXPECT_EQ(DescribeErrors(tree.Harness().errors), "");
  EXPECT_EQ(TakeDriverReports(), "");

  NtxInfo* order = tree.Order();
  EXPECT_EQ(DescribeProblems(VerifyOrderFile(tree.Path(), order)), "");
  EXPECT_EQ(tree.Dump(), Normalized(c.after));
  EXPECT_EQ(order->ulFileEnd, c.uiPagesAfter * kPageSize);

  const std::vector<uint8_t> after = ReadWholeFile(tree.Path());
  const DefGeometry sg = GeometryOf(DefOf(c.geometry));
  const uint64_t used = PageBytesUsed(sg.uiMaxKeys, sg.uiItemSize);
  for (size_t offset = kPageSize; offset + kPageSize <= after.size(); offset += kPageSize) {
    for (uint64_t b = used; b < kPageSize; ++b) {
      EXPECT_EQ(after[offset + b], 0) << "page " << offset / kPageSize << " byte " << b << " past the entries";
    }
  }
  for (const std::string& w : Words(c.unchangedPages)) {
    const size_t offset = std::stoul(w) * kPageSize;
    ASSERT_LE(offset + kPageSize, after.size());
    EXPECT_TRUE(std::equal(before.begin() + offset, before.begin() + offset + kPageSize, after.begin() + offset))
        << "page " << w << " changed";
  }
}

// A file that ends in a partial page (bytes another program left after
// its last page) grows all the same: new pages go at its length rounded
// down to a whole page, the first one over the partial page.
TEST(TreeEdgeFailureTest, FileEndingInAPartialPageStillGrows) {
  (void)TakeDriverReports();
  std::vector<std::string> keys;
  std::vector<uint8_t> image = BuildImage(kSmall, ParseTree("1: 0010 0020 0030 0040"), &keys);
  image.push_back(0);
  EdgeTree tree(kSmall);
  ASSERT_TRUE(tree.Open(image, keys));
  EXPECT_EQ(tree.Order()->ulFileEnd, 2 * kPageSize);
  EXPECT_EQ(tree.Run("+0025"), 0);
  EXPECT_EQ(DescribeErrors(tree.Harness().errors), "");
  EXPECT_EQ(tree.Dump(), "3: [1] 0025 [2]\n1: 0010 0020\n2: 0030 0040\n");
  EXPECT_EQ(tree.Order()->ulFileEnd, 4 * kPageSize);
}

// A split takes every page it needs before it changes one: a full root
// leaf needs two (the new right page and a new root). When they cannot all
// be had, the insertion changes nothing (tree, free list, end of file,
// file bytes) and reports the write error. Past the last page offset the
// end of the file wraps to 0, which is never taken for a page.
struct RefusedSplitCase {
  const char* name;
  const char* tree;      // before, and after the failed insertion
  uint32_t ulFileEnd;    // the end of file the order is given
};

class RefusedSplitTest : public ::testing::TestWithParam<RefusedSplitCase> {};

TEST_P(RefusedSplitTest, ChangesNothingAndReportsTheWriteError) {
  const RefusedSplitCase& c = GetParam();
  (void)TakeDriverReports();
  std::vector<std::string> keys;
  const std::vector<uint8_t> image = BuildImage(kSmall, ParseTree(c.tree), &keys);
  EdgeTree tree(kSmall);
  ASSERT_TRUE(tree.Open(image, keys));
  const uint32_t freeList = tree.Order()->ulFreeList;
  tree.Order()->ulFileEnd = c.ulFileEnd;
  EXPECT_NE(tree.Run("+0025"), 0);
  ASSERT_EQ(DescribeErrors(tree.Harness().errors), "24/1216 arg 0\n");
  EXPECT_EQ(tree.Harness().errors[0].info.symOperation, RtSymbol("__AddKey"));
  EXPECT_EQ(tree.Order()->ulFreeList, freeList);
  EXPECT_EQ(tree.Order()->ulFileEnd, c.ulFileEnd);
  EXPECT_EQ(tree.Dump(), std::string(c.tree) + "\n");
  EXPECT_EQ(ReadWholeFile(tree.Path()), image) << "the file changed";
  EXPECT_EQ(PageError(), 0);
}

const RefusedSplitCase kRefusedSplits[] = {
    {"FileEndRefused", "1: 0010 0020 0030 0040", 0},
    {"FreeListTooShortAndFileEndRefused", "1: 0010 0020 0030 0040\nfree: 2", 0},
    {"FileAtFourGiB", "1: 0010 0020 0030 0040", 0xFFFFFC00u},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedSplitTest, ::testing::ValuesIn(kRefusedSplits),
                         [](const auto& info) { return std::string(info.param.name); });

// A root page that lists itself as every child: every walk of the file
// (the old-key search, the scan for a missing record, refinding) ends as
// soon as it comes back to a page it is in, instead of reading
// (n + 1)^depth pages, and marks the tree damaged; the update that meets
// it raises the corruption error and changes nothing.
TEST(TreeEdgeFailureTest, SelfLinkedRootEndsEveryWalk) {
  (void)TakeDriverReports();
  std::vector<std::string> keys;
  std::vector<uint8_t> image = BuildImage(kSmall, ParseTree("1: [1] 0010 [1] 0020 [1]"), &keys);
  EdgeTree tree(kSmall);
  ASSERT_TRUE(tree.Open(image, keys));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(tree.Run("-0020"), 0);
  EXPECT_EQ(DescribeErrors(tree.Harness().errors), "32/1153 arg 0\n");
  (void)PageFlushFile(tree.Order()->hFile, 1);
  EXPECT_EQ(ReadWholeFile(tree.Path()), image) << "the file changed";
  uint32_t position = 0;
  EXPECT_FALSE(DtxScanRecord(tree.Harness().Area(), tree.Order(), 99, &position));
  EXPECT_EQ(tree.Order()->fTreeDamaged, 1u);
  tree.Harness().Position(20);
  tree.Order()->uiDepth = 0;
  EXPECT_EQ(DtxRefind(tree.Harness().Area(), tree.Order(), 20), 0) << "the damage is the caller's to raise";
  EXPECT_EQ(tree.Order()->fTreeDamaged, 1u);
  // Generous: the walks are bounded by a handful of pages, not by time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A chain of internal pages in which every child of a page is the next
// page: a damaged file in which each page is reached along (n + 1)^depth
// paths. Counting the keys back from the last one stops after the pages
// the file holds allow, instead of walking every path.
TEST(TreeEdgeFailureTest, CountingBackThroughSharedChildrenEndsAfterTheFilesPages) {
  constexpr uint32_t kChain = 16;
  (void)TakeDriverReports();
  std::string text;
  for (uint32_t p = 1; p <= kChain; ++p) {
    const std::string child = "[" + std::to_string(p + 1) + "]";
    text += std::to_string(p) + ": " + child + " 0010 " + child + " 0020 " + child + "\n";
  }
  text += std::to_string(kChain + 1) + ": 0030";
  std::vector<std::string> keys;
  EdgeTree tree(kSmall);
  ASSERT_TRUE(tree.Open(BuildImage(kSmall, ParseTree(text), &keys), keys));
  const auto start = std::chrono::steady_clock::now();
  uint32_t count = 0;
  EXPECT_NE(DtxKeyCount(tree.Harness().Area(), 1, &count), 0);
  EXPECT_EQ(DescribeErrors(tree.Harness().errors), "32/1153 arg 0\n");
  EXPECT_EQ(count, 0u) << "no count of the pages that could be read";
  EXPECT_EQ(tree.Order()->uiDepth, 0u);
  // Generous: the walk is bounded by a few dozen calls, not by time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A sibling page that fails the page check (its key count is above the
// maximum) cannot take part in rebalancing: the deletion that needs it
// changes nothing and raises the corruption error.
TEST(TreeEdgeFailureTest, RebalanceWithADamagedSiblingChangesNothingAbove) {
  (void)TakeDriverReports();
  std::vector<std::string> keys;
  std::vector<uint8_t> image =
      BuildImage(kSmall, ParseTree("1: [2] 0030 [3]\n2: 0010 0020\n3: 0040 0050"), &keys);
  SetKeyCount(image.data() + 3 * kPageSize, kSmall.uiMaxKeys + 1);
  EdgeTree tree(kSmall);
  ASSERT_TRUE(tree.Open(image, keys));
  EXPECT_NE(tree.Run("-0010"), 0);
  ASSERT_EQ(DescribeErrors(tree.Harness().errors), "32/1153 arg 0\n");
  EXPECT_EQ(tree.Dump(), "1: [2] 0030 [3]\n2: 0010 0020\nbad page 3072\n");
}

// An index that another program left with 1 to 1023 bytes after its last
// page still grows by whole pages (the first over the partial page), and
// after thousands of insertions it holds every key and verifies sound.
TEST(TreeEdgeFailureTest, FilesEndingInPartialPagesGrowWithEveryKey) {
  constexpr uint32_t kInsertions = 2000;
  for (uint32_t junk : {1u, 333u, 1023u}) {
    SCOPED_TRACE("junk bytes " + std::to_string(junk));
    std::vector<std::string> keys;
    std::vector<uint8_t> image = BuildImage(kSmall, ParseTree("1: 0010"), &keys);
    image.resize(image.size() + junk, 0xA5);
    EdgeTree tree(kSmall);
    ASSERT_TRUE(tree.Open(image, keys));
    for (uint32_t i = 0; i < kInsertions; ++i) {
      ASSERT_EQ(tree.Run("+" + std::to_string(1000 + (i * 7919) % 9000)), 0) << i;
    }
    const VerifyReport report = VerifyOrderFile(tree.Path(), tree.Order());
    EXPECT_EQ(report.ulKeys, kInsertions + 1);
    for (const VerifyProblem& problem : report.aProblems) ADD_FAILURE() << problem.message;
    EXPECT_EQ(DescribeErrors(tree.Harness().errors), "");
  }
}

const EdgeCase kCases[] = {
    // ---- insertion ----
    {"InsertFillsPageWithRoomForOne", kSmall, "1: 0010 0020 0030", "+0040", "1: 0010 0020 0030 0040", 2, ""},
    {"InsertAtFrontOfLeaf", kSmall, "1: 0010 0020 0030", "+0005", "1: 0005 0010 0020 0030", 2, ""},
    {"PendingKeyAtHalfMovesUpItself", kSmall, "1: 0010 0020 0030 0040", "+0025",
     "3: [1] 0025 [2]\n1: 0010 0020\n2: 0030 0040", 4, ""},
    {"PendingKeyAtHalfMinusOneLiftsPageKey", kSmall, "1: 0010 0020 0030 0040", "+0015",
     "3: [1] 0020 [2]\n1: 0010 0015\n2: 0030 0040", 4, ""},
    {"PendingKeyAtHalfPlusOneLiftsPageKey", kSmall, "1: 0010 0020 0030 0040", "+0035",
     "3: [1] 0030 [2]\n1: 0010 0020\n2: 0035 0040", 4, ""},
    {"PendingKeyFirstOfFullPage", kSmall, "1: 0010 0020 0030 0040", "+0005",
     "3: [1] 0020 [2]\n1: 0005 0010\n2: 0030 0040", 4, ""},
    {"PendingKeyLastOfFullPage", kSmall, "1: 0010 0020 0030 0040", "+0045",
     "3: [1] 0030 [2]\n1: 0010 0020\n2: 0040 0045", 4, ""},
    {"LeafSplitBelowRootAddsSeparator", kSmall,
     "1: [2] 0050 [3]\n2: 0010 0020 0030 0040\n3: 0060 0070", "+0025",
     "1: [2] 0025 [4] 0050 [3]\n2: 0010 0020\n4: 0030 0040\n3: 0060 0070", 5, "3"},
    {"SplitOfFullInternalPageMakesNewRoot", kSmall,
     "1: [2] 0100 [3] 0200 [4] 0300 [5] 0400 [6]\n2: 0010 0020 0030 0040\n3: 0110 0120\n"
     "4: 0210 0220\n5: 0310 0320\n6: 0410 0420",
     "+0025",
     "9: [1] 0200 [8]\n1: [2] 0025 [7] 0100 [3]\n2: 0010 0020\n7: 0030 0040\n3: 0110 0120\n"
     "8: [4] 0300 [5] 0400 [6]\n4: 0210 0220\n5: 0310 0320\n6: 0410 0420",
     10, "3 4 5 6"},
    {"SplitOfFullInternalPageAtItsEnd", kSmall,
     "1: [2] 0100 [3] 0200 [4] 0300 [5] 0400 [6]\n2: 0010 0020\n3: 0110 0120\n4: 0210 0220\n"
     "5: 0310 0320\n6: 0410 0420 0430 0440",
     "+0450",
     "9: [1] 0300 [8]\n1: [2] 0100 [3] 0200 [4]\n2: 0010 0020\n3: 0110 0120\n4: 0210 0220\n"
     "8: [5] 0400 [6] 0430 [7]\n5: 0310 0320\n6: 0410 0420\n7: 0440 0450",
     10, "2 3 4 5"},
    {"SplitTakesFreePagesFirst", kSmall, "1: 0010 0020 0030 0040\nfree: 3 2 4", "+0025",
     "2: [1] 0025 [3]\n1: 0010 0020\n3: 0030 0040\nfree: 4", 5, ""},
    {"SplitTakesLastFreePageThenGrowsFile", kSmall, "1: 0010 0020 0030 0040\nfree: 2", "+0025",
     "3: [1] 0025 [2]\n1: 0010 0020\n2: 0030 0040", 4, ""},
    {"SplitsGrowFileByOnePageEach", kSmall, "1: 0010 0020 0030 0040", "+0025 +0045 +0046 +0047",
     "3: [1] 0025 [2] 0045 [4]\n1: 0010 0020\n2: 0030 0040\n4: 0046 0047", 5, ""},

    // ---- deletion ----
    {"LeafKeepingHalfChangesOnlyThatLeaf", kSmall,
     "1: [2] 0030 [3]\n2: 0010 0020 0025\n3: 0040 0050", "-0025",
     "1: [2] 0030 [3]\n2: 0010 0020\n3: 0040 0050", 4, "1 3"},
    {"InternalKeyReplacedByPredecessor", kSmall,
     "1: [2] 0030 [3]\n2: 0010 0020 0025\n3: 0040 0050", "-0030",
     "1: [2] 0025 [3]\n2: 0010 0020\n3: 0040 0050", 4, "3"},
    {"InternalKeyTakesPredecessorFromDeepestLeaf", kSmall,
     "1: [2] 0500 [3]\n2: [4] 0200 [5]\n3: [6] 0700 [7]\n4: 0100 0150\n5: 0300 0400 0450\n"
     "6: 0600 0650\n7: 0800 0900",
     "-0500",
     "1: [2] 0450 [3]\n2: [4] 0200 [5]\n4: 0100 0150\n5: 0300 0400\n3: [6] 0700 [7]\n6: 0600 0650\n"
     "7: 0800 0900",
     8, "2 3 4 6 7"},
    {"UnderfullLeafMergesWithRightSiblingOfHalfKeys", kSmall,
     "1: [2] 0030 [3] 0060 [4]\n2: 0010 0020\n3: 0040 0050\n4: 0070 0080", "-0020",
     "1: [2] 0060 [4]\n2: 0010 0030 0040 0050\n4: 0070 0080\nfree: 3", 5, "4"},
    {"UnderfullRightmostLeafMergesWithLeftSibling", kSmall,
     "1: [2] 0030 [3] 0060 [4]\n2: 0010 0020\n3: 0040 0050\n4: 0070 0080", "-0080",
     "1: [2] 0030 [3]\n2: 0010 0020\n3: 0040 0050 0060 0070\nfree: 4", 5, "2"},
    {"UnderfullRightmostLeafBorrowsFromLeftSibling", kSmall,
     "1: [2] 0030 [3]\n2: 0010 0020 0025\n3: 0040 0050", "-0050",
     "1: [2] 0025 [3]\n2: 0010 0020\n3: 0030 0040", 4, ""},
    {"UnderfullLeafBorrowsFromRightSibling", kSmall,
     "1: [2] 0030 [3]\n2: 0010 0020\n3: 0040 0050 0060", "-0010",
     "1: [2] 0040 [3]\n2: 0020 0030\n3: 0050 0060", 4, ""},
    {"LeftSiblingWithHalfPlusTwoGivesTwoKeys", kSmall,
     "1: [2] 0050 [3]\n2: 0010 0020 0030 0040\n3: 0060 0070", "-0070",
     "1: [2] 0030 [3]\n2: 0010 0020\n3: 0040 0050 0060", 4, ""},
    {"RootLosingLastKeyHandsOverToMergedChild", kSmall,
     "1: [2] 0030 [3]\n2: 0010 0020\n3: 0040 0050", "-0010",
     "2: 0020 0030 0040 0050\nfree: 1 3", 4, ""},
    {"RootLeafMayBecomeEmpty", kSmall, "1: 0010", "-0010", "1:", 2, ""},
    {"EmptiedTreeKeepsItsLastLeafAsRoot", kSmall,
     "1: [2] 0030 [3]\n2: 0010 0020\n3: 0040 0050", "-0010 -0020 -0030 -0040 -0050",
     "2:\nfree: 1 3", 4, ""},
    {"MergesCascadeUpAndRootHandsOver", kSmall,
     "1: [2] 0500 [3]\n2: [4] 0200 [5] 0300 [6]\n3: [7] 0700 [8] 0800 [9]\n4: 0100 0150\n5: 0210 0250\n"
     "6: 0310 0350\n7: 0600 0650\n8: 0710 0750\n9: 0810 0850",
     "-0100",
     "2: [4] 0300 [6] 0500 [7] 0700 [8] 0800 [9]\n4: 0150 0200 0210 0250\n6: 0310 0350\n7: 0600 0650\n"
     "8: 0710 0750\n9: 0810 0850\nfree: 1 3 5",
     10, "6 7 8 9"},
    {"UnderfullInternalPageBorrowsFromRightSibling", kSmall,
     "1: [2] 0500 [3]\n2: [4] 0200 [5] 0300 [6]\n3: [7] 0700 [8] 0800 [9] 0900 [10]\n4: 0100 0150\n"
     "5: 0210 0250\n6: 0310 0350\n7: 0600 0650\n8: 0710 0750\n9: 0810 0850\n10: 0910 0950",
     "-0100",
     "1: [2] 0700 [3]\n2: [4] 0300 [6] 0500 [7]\n4: 0150 0200 0210 0250\n6: 0310 0350\n7: 0600 0650\n"
     "3: [8] 0800 [9] 0900 [10]\n8: 0710 0750\n9: 0810 0850\n10: 0910 0950\nfree: 5",
     11, "6 7 8 9 10"},

    // ---- a foreign file with an odd maximum (5) and half page 2 ----
    {"OddMaxSplitGivesNewPageTheExtraKey", kOdd, "1: 0010 0020 0030 0040 0050", "+0060",
     "3: [1] 0030 [2]\n1: 0010 0020\n2: 0040 0050 0060", 4, ""},
    {"OddMaxSplitWithPendingKeyFirst", kOdd, "1: 0010 0020 0030 0040 0050", "+0005",
     "3: [1] 0020 [2]\n1: 0005 0010\n2: 0030 0040 0050", 4, ""},
    {"OddMaxSplitOfInternalPage", kOdd,
     "1: [2] 0100 [3] 0200 [4] 0300 [5] 0400 [6] 0500 [7]\n2: 0010 0020 0030 0040 0050\n3: 0110 0120\n"
     "4: 0210 0220\n5: 0310 0320\n6: 0410 0420\n7: 0510 0520",
     "+0060",
     "10: [1] 0200 [9]\n1: [2] 0030 [8] 0100 [3]\n2: 0010 0020\n8: 0040 0050 0060\n3: 0110 0120\n"
     "9: [4] 0300 [5] 0400 [6] 0500 [7]\n4: 0210 0220\n5: 0310 0320\n6: 0410 0420\n7: 0510 0520",
     11, "3 4 5 6 7"},
    {"OddMaxMergesWhenSiblingsFitBelowMaximum", kOdd,
     "1: [2] 0030 [3] 0060 [4]\n2: 0010 0020\n3: 0040 0050\n4: 0070 0080", "-0020",
     "1: [2] 0060 [4]\n2: 0010 0030 0040 0050\n4: 0070 0080\nfree: 3", 5, "4"},
    {"OddMaxMergesWhenSiblingsFillPage", kOdd,
     "1: [2] 0030 [3] 0070 [4]\n2: 0010 0020\n3: 0040 0050 0060\n4: 0080 0090", "-0020",
     "1: [2] 0070 [4]\n2: 0010 0030 0040 0050 0060\n4: 0080 0090\nfree: 3", 5, "4"},
    {"OddMaxBorrowsWhenSiblingsOverfillPage", kOdd,
     "1: [2] 0030 [3]\n2: 0010 0020\n3: 0040 0050 0060 0070", "-0020",
     "1: [2] 0040 [3]\n2: 0010 0030\n3: 0050 0060 0070", 4, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, TreeEdgeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace index_test
