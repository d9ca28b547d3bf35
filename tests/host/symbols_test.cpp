// Tests of the symbols (host/symbols.cpp), the bare-name check and the path
// split (host/paths.cpp).
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "abi/host_services.h"

namespace {

TEST(SymbolsTest, InternedWithoutRegardToCase) {
  HostSymbol sym = RtSymbol("Orders");
  ASSERT_NE(sym, 0u);
  EXPECT_EQ(RtSymbol("ORDERS"), sym);
  EXPECT_EQ(RtSymbol("orders"), sym);
  EXPECT_NE(RtSymbol("orders2"), sym);
  EXPECT_STREQ(RtSymbolName(sym), "ORDERS");
  // RtSymbolValue gives the address of the name as an integer, hence the cast back to a pointer.
  EXPECT_STREQ(reinterpret_cast<const char*>(RtSymbolValue(sym)), "ORDERS");
  EXPECT_STREQ(RtSymbolName(RtSymbol("x\xE9.ntx")), "X\xE9.NTX");  // ASCII only
}

TEST(SymbolsTest, NoNameIsZero) {
  EXPECT_EQ(RtSymbol(nullptr), 0u);
  EXPECT_EQ(RtSymbol(""), 0u);
  EXPECT_EQ(RtSymbolName(0), nullptr);
  EXPECT_EQ(RtSymbolValue(0), 0u);
  // With all bits set this is no symbol that was handed out, and the lookup must answer null
  // instead of following it.
  EXPECT_EQ(RtSymbolName(~HostSymbol{0}), nullptr);  // not a symbol
}

TEST(SymbolsTest, NamesStayPutWhileManyAreAdded) {
  HostSymbol first = RtSymbol("first_name");
  const char* text = RtSymbolName(first);
  for (int i = 0; i < 5000; ++i) RtSymbol(("S" + std::to_string(i)).c_str());
  // This compares the two pointers, not the texts. Code that keeps a name pointer relies on the
  // text not moving while the 5000 additions make the table grow.
  EXPECT_EQ(RtSymbolName(first), text);
  EXPECT_STREQ(text, "FIRST_NAME");
}

TEST(SymbolsTest, FieldSymbolsAreCutToTenCharacters) {
  EXPECT_EQ(RtFieldSym("name"), RtSymbol("NAME"));
  EXPECT_STREQ(RtSymbolName(RtFieldSym("customer_number")), "CUSTOMER_N");
  // The cut comes before the lookup, so names that differ only after the tenth character share one
  // symbol: both of these become CUSTOMER_N.
  EXPECT_EQ(RtFieldSym("customer_nx"), RtFieldSym("CUSTOMER_NUMBER"));
  EXPECT_EQ(RtFieldSym(""), 0u);
}

TEST(SymbolsTest, BareNames) {
  // A bare name starts with an ASCII letter or an underscore and goes on with letters, digits or
  // underscores. Spaces are not trimmed, so one at either end is refused.
  const std::pair<const char*, bool> kCases[] = {
      {"NAME", true},  {"name", true},    {"_X1", true},       {"A", true},
      {"LAST_NAME_AND_MORE", true},       {"UPPER(NAME)", false}, {"A+B", false},
      {"1AB", false},  {"", false},       {" NAME", false},    {"NAME ", false},
      {"A->B", false}, {"N\xC9", false},
  };
  for (const auto& [text, bare] : kCases) {
    EXPECT_EQ(RtIsIdentifier(text, static_cast<uint32_t>(strlen(text))) != 0, bare) << text;
  }
  EXPECT_NE(RtIsIdentifier("NAME+1", 4), 0);  // only the n characters count
  // The count, not the terminator, sets the end of the text, so the zero byte inside these five
  // characters is examined and refused.
  EXPECT_EQ(RtIsIdentifier("NA\0ME", 5), 0);
  EXPECT_EQ(RtIsIdentifier(nullptr, 3), 0);
}

// Joined in order, the four parts give the path back: the directory keeps its last separator and
// the extension keeps its dot. Only the row with the cut extension loses text.
struct SplitCase {
  const char* szPath;
  const char* szDrive;
  const char* szDir;
  const char* szBase;
  const char* szExt;
};

// The last dot of the file name starts the extension, unless it is the leading dot of the name, as
// in .hidden, or belongs to the name "..".
const SplitCase kSplits[] = {
    {"/srv/db/orders.ntx", "", "/srv/db/", "orders", ".ntx"},
    {"C:\\DATA\\ORDERS.NTX", "C:", "\\DATA\\", "ORDERS", ".NTX"},
    {"c:orders", "c:", "", "orders", ""},
    {"orders", "", "", "orders", ""},
    {"a/b.tar.gz", "", "a/", "b.tar", ".gz"},
    {"dir.d/name", "", "dir.d/", "name", ""},  // a dot in the directory is no extension
    {"/x/.hidden", "", "/x/", ".hidden", ""},
    {"/x/.hidden.ntx", "", "/x/", ".hidden", ".ntx"},
    {"/x/..", "", "/x/", "..", ""},
    {"name.", "", "", "name", "."},
    {"/x/", "", "/x/", "", ""},
    {"", "", "", "", ""},
    {"1:/x", "", "1:/", "x", ""},  // a digit and a colon are no drive
    {"f.abcdefghij", "", "", "f", ".abcdef"},  // extension cut to 7 characters
};

TEST(SplitPathTest, Parts) {
  for (const SplitCase& c : kSplits) {
    // ext holds seven characters and the terminator, the dot included, which is why .abcdefghij
    // comes back as .abcdef.
    char drive[kMaxPathText], dir[kMaxPathText], base[kMaxPathText], ext[8];
    RtSplitPath(c.szPath, drive, dir, base, ext);
    EXPECT_STREQ(drive, c.szDrive) << c.szPath;
    EXPECT_STREQ(dir, c.szDir) << c.szPath;
    EXPECT_STREQ(base, c.szBase) << c.szPath;
    EXPECT_STREQ(ext, c.szExt) << c.szPath;
  }
}

TEST(SplitPathTest, LongPartsAreCutToTheirBuffers) {
  // Both parts must stay longer than kMaxPathText - 1 or nothing is cut, so lengthen them if that
  // constant grows.
  std::string dir(400, 'd');
  std::string path = dir + "/" + std::string(400, 'b') + ".ntx";
  // Exactly-sized heap buffers, so that ASan sees any write past them.
  auto* drive = new char[kMaxPathText];
  auto* outDir = new char[kMaxPathText];
  auto* base = new char[kMaxPathText];
  auto* ext = new char[8];
  RtSplitPath(path.c_str(), drive, outDir, base, ext);
  EXPECT_EQ(strlen(outDir), kMaxPathText - 1);
  EXPECT_EQ(strlen(base), kMaxPathText - 1);
  EXPECT_STREQ(ext, ".ntx");
  // The buffers still hold the long parts, so the empty strings show that a null path clears them
  // instead of leaving them untouched.
  RtSplitPath(nullptr, drive, outDir, base, ext);
  EXPECT_STREQ(drive, "");
  EXPECT_STREQ(base, "");
  RtSplitPath("/a/b.c", nullptr, nullptr, base, nullptr);  // unwanted parts may be null
  EXPECT_STREQ(base, "b");
  delete[] drive;
  delete[] outDir;
  delete[] base;
  delete[] ext;
}

}  // namespace

// Text with a directory in it is kept as written, and a path that differs only in case is another
// symbol, which matters where the file system tells case apart. A file name alone is still folded
// to upper case.
TEST(SymbolsTest, PathsKeepTheirCase) {
  HostSymbol path = RtSymbol("/tmp/Data/People.ntx");
  EXPECT_STREQ(RtSymbolName(path), "/tmp/Data/People.ntx");
  EXPECT_NE(RtSymbol("/tmp/data/people.ntx"), path);
  EXPECT_STREQ(RtSymbolName(RtSymbol("C:\\Data\\People.ntx")), "C:\\Data\\People.ntx");
  EXPECT_STREQ(RtSymbolName(RtSymbol("People.ntx")), "PEOPLE.NTX");
}
