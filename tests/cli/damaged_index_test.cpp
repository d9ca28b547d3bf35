// The tool over a damaged index: every read either gives the answer the
// sound index gives or exits 3 with the damage named, and every change
// that meets the damage exits 3 with the table and the index byte for byte
// as they were. One row per kind of damage, each made in a copy of one
// small index: 150 keys of 100 bytes, 8 keys a page, three levels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "abi/coding.h"
#include "ntxfile/header.h"
#include "ntxfile/page.h"
#include "tests/cli/cli_test_support.h"

namespace {

using cli_test::ReadFile;
using cli_test::RunQuoril;
using cli_test::RunResult;
using cli_test::WriteFile;

constexpr uint32_t kRecords = 150;
constexpr uint32_t kKeyLen = 100;

std::string NameOf(uint32_t i) {
  char text[8];
  std::snprintf(text, sizeof text, "K%03u", i);
  return text;
}

// The key the rows aim at: the seeks look for it, the changes put keys
// beside it, and the damage sits on the pages of its path.
const std::string kTarget = "K020";

// The pages of the target key's path in an index image: the root, the
// inner page below it and the leaf, with the table position taken on each.
struct TargetPath {
  uint32_t aulPage[3];
  uint32_t auiIndex[3];
};

TargetPath PathTo(const std::string& image) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
  std::string key = kTarget;
  key.resize(kKeyLen, ' ');
  TargetPath path{};
  uint32_t page = GetU32Le(bytes + kHeaderRoot);
  for (int level = 0; level < 3; ++level) {
    const uint8_t* p = bytes + page;
    uint32_t k = 0;
    while (k < KeyCount(p) && std::memcmp(KeyBytes(p, k), key.data(), kKeyLen) < 0) ++k;
    path.aulPage[level] = page;
    path.auiIndex[level] = k;
    page = Child(p, k);
  }
  return path;
}

// A damage done to the index image, given the target's path.
using Damage = std::function<void(std::string* image, const TargetPath& path)>;

uint8_t* At(std::string* image, uint32_t offset) { return reinterpret_cast<uint8_t*>(image->data()) + offset; }

Damage Bytes(int level, uint32_t offset, std::string bytes) {
  return [=](std::string* image, const TargetPath& path) {
    image->replace(path.aulPage[level] + offset, bytes.size(), bytes);
  };
}
Damage KeyCountOf(int level, uint32_t n) {
  return [=](std::string* image, const TargetPath& path) { SetKeyCount(At(image, path.aulPage[level]), n); };
}
// Child of the inner page's entry on the path, set to what the function
// gives (from the path and the file's length).
Damage InnerChild(std::function<uint32_t(const TargetPath&, uint32_t)> to) {
  return [=](std::string* image, const TargetPath& path) {
    uint8_t* inner = At(image, path.aulPage[1]);
    SetChild(inner, path.auiIndex[1], to(path, static_cast<uint32_t>(image->size())));
  };
}
Damage KeyOf(int level, uint32_t k, char fill) {
  return [=](std::string* image, const TargetPath& path) {
    uint8_t* page = At(image, path.aulPage[level]);
    std::memset(KeyBytes(page, k), fill, kKeyLen);
  };
}
Damage Header32(uint32_t offset, std::function<uint32_t(const TargetPath&, uint32_t)> value) {
  return [=](std::string* image, const TargetPath& path) {
    PutU32Le(At(image, offset), value(path, static_cast<uint32_t>(image->size())));
  };
}
Damage Header16(uint32_t offset, uint32_t value) {
  return [=](std::string* image, const TargetPath&) { PutU16Le(At(image, offset), value); };
}

// What a command over the damaged index must do: give the sound index's
// answer, fail (exit 3, files unchanged), or either (the damage lies where
// only some of its work looks: a count never reads record numbers).
enum class Expect { kRight, kError, kEither };

struct DamageCase {
  const char* name;
  Damage damage;
  Expect reads;
  Expect writes;
  const char* words;  // what the error says (every command that fails)
};

constexpr const char* kDamaged = "the index file is damaged";

const DamageCase kCases[] = {
    {"Sound", nullptr, Expect::kRight, Expect::kRight, ""},
    // Offset words of the leaf pointing outside the page (the bytes at
    // offset 6 of the page: words 2 and 3).
    {"LeafOffsetWords", Bytes(2, 6, "\xff\xff\xff\xff"), Expect::kError, Expect::kError, kDamaged},
    {"LeafKeyCountAboveMaximum", KeyCountOf(2, 11), Expect::kError, Expect::kError, kDamaged},
    {"InnerKeyCountAboveMaximum", KeyCountOf(1, 12), Expect::kError, Expect::kError, kDamaged},
    {"RootKeyCountAboveMaximum", KeyCountOf(0, 9), Expect::kError, Expect::kError, kDamaged},
    {"ChildPastTheEnd", InnerChild([](const TargetPath&, uint32_t size) { return size + 8 * kPageSize; }),
     Expect::kError, Expect::kError, kDamaged},
    {"ChildToItsOwnPage", InnerChild([](const TargetPath& p, uint32_t) { return p.aulPage[1]; }),
     Expect::kError, Expect::kError, kDamaged},
    {"ChildToAnAncestor", InnerChild([](const TargetPath& p, uint32_t) { return p.aulPage[0]; }),
     Expect::kError, Expect::kError, kDamaged},
    {"ChildOffAPageBoundary", InnerChild([](const TargetPath& p, uint32_t) { return p.aulPage[2] + 1; }),
     Expect::kError, Expect::kError, kDamaged},
    {"ChildOfALeafEntry",
     [](std::string* image, const TargetPath& path) {
       SetChild(At(image, path.aulPage[2]), 3, path.aulPage[2]);
     },
     Expect::kError, Expect::kError, kDamaged},
    // Key bytes: one out of order inside the leaf, the leaf's first key
    // below the separator before it, a separator out of order.
    {"LeafKeyOutOfOrder", KeyOf(2, 3, '\xff'), Expect::kError, Expect::kError, kDamaged},
    {"LeafFirstKeyBelowItsSeparator", KeyOf(2, 0, 'A'), Expect::kError, Expect::kError, kDamaged},
    {"SeparatorOutOfOrder", KeyOf(1, 2, 'Z'), Expect::kError, Expect::kError, kDamaged},
    // Entries whose record number names no record of the table.
    {"EntryOfRecordZero",
     [](std::string* image, const TargetPath& path) {
       SetRecNo(At(image, path.aulPage[2]), path.auiIndex[2], 0);
     },
     Expect::kEither, Expect::kEither, kDamaged},
    {"EntryOfARecordPastTheTable",
     [](std::string* image, const TargetPath& path) {
       SetRecNo(At(image, path.aulPage[2]), path.auiIndex[2], kRecords + 7);
     },
     Expect::kEither, Expect::kEither, kDamaged},
    // The header.
    {"RootPastTheEnd", Header32(kHeaderRoot, [](const TargetPath&, uint32_t size) { return size + kPageSize; }),
     Expect::kError, Expect::kError, kDamaged},
    {"RootZero", Header32(kHeaderRoot, [](const TargetPath&, uint32_t) { return 0u; }), Expect::kError,
     Expect::kError, kDamaged},
    {"FreeListPastTheEnd",
     Header32(kHeaderFreeList, [](const TargetPath&, uint32_t size) { return size + 4 * kPageSize; }),
     Expect::kRight, Expect::kError, kDamaged},
    {"FreeListAtTheRoot", Header32(kHeaderFreeList, [](const TargetPath& p, uint32_t) { return p.aulPage[0]; }),
     Expect::kRight, Expect::kError, kDamaged},
    {"FreeListAtTheLeafThatSplits",
     Header32(kHeaderFreeList, [](const TargetPath& p, uint32_t) { return p.aulPage[2]; }), Expect::kRight,
     Expect::kError, kDamaged},
    {"KeyLength", Header16(kHeaderKeyLen, kKeyLen + 1), Expect::kError, Expect::kError, "not an index file"},
    {"MaximumKeysPastThePage", Header16(kHeaderMaxKeys, 9), Expect::kError, Expect::kError, "not an index file"},
    {"MaximumKeysLowered", Header16(kHeaderMaxKeys, 6), Expect::kError, Expect::kError, kDamaged},
    // Another program's geometry: read, never changed.
    {"HalfPageZero", Header16(kHeaderHalfKeys, 0), Expect::kRight, Expect::kError, "cannot be split"},
};

// The commands of every row: the reads in key order, the seeks, the
// scoped count and key number; then two changes whose keys land in the
// target's leaf, which is full, so that they split it.
const std::vector<std::vector<std::string>> kReads = {
    {"list", "t.dbf", "--index", "i.ntx"},
    {"list", "t.dbf", "--index", "i.ntx", "--reverse"},
    {"count", "t.dbf", "--index", "i.ntx"},
    {"seek", "t.dbf", "--index", "i.ntx", kTarget},
    {"seek", "t.dbf", "--index", "i.ntx", "K0195", "--soft"},
    {"seek", "t.dbf", "--index", "i.ntx", kTarget, "--keyno"},
    {"count", "t.dbf", "--index", "i.ntx", "--top", "K018", "--bottom", "K025"},
};
// Record 63 holds K021 (records hold i * 61 mod 150, from record 1 on).
const std::vector<std::vector<std::string>> kWrites = {
    {"update", "t.dbf", "--recno", "63", "--index", "i.ntx", "NAME=K0205"},
    {"append", "t.dbf", "NAME=K0215", "--index", "i.ntx"},
};

class DamagedIndexTest : public cli_test::CliTest, public ::testing::WithParamInterface<DamageCase> {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    std::string csv = "NAME\n";
    for (uint32_t i = 0; i < kRecords; ++i) csv += NameOf((i * 61) % kRecords) + "\n";
    WriteFile(PathOf("in.csv"), csv);
    Ok({"import", "in.csv", "t.dbf", "--fields", "NAME:C:100"});
    Ok({"index", "t.dbf", "i.ntx", "--key", "NAME", "--quiet"});
  }
  RunResult Run(const std::vector<std::string>& args) const { return RunQuoril(dir_.path(), args); }
};

TEST_P(DamagedIndexTest, ReadsAreRightOrFailAndChangesThatMeetItChangeNothing) {
  const DamageCase& c = GetParam();
  std::vector<RunResult> sound;
  for (const auto& args : kReads) sound.push_back(Run(args));
  const std::string table = ReadFile(PathOf("t.dbf"));
  std::string index = ReadFile(PathOf("i.ntx"));
  const TargetPath path = PathTo(index);
  ASSERT_EQ(KeyCount(reinterpret_cast<const uint8_t*>(index.data()) + path.aulPage[2]), 8u)
      << "the changes must split the target's leaf";
  if (c.damage) c.damage(&index, path);
  WriteFile(PathOf("i.ntx"), index);

  auto expectFailed = [&](const RunResult& r) {
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(PathOf("t.dbf")), table) << "the table changed";
    EXPECT_EQ(ReadFile(PathOf("i.ntx")), index) << "the index changed";
  };
  uint32_t failed = 0;
  for (size_t i = 0; i < kReads.size(); ++i) {
    SCOPED_TRACE(kReads[i][0] + " " + kReads[i].back());
    const RunResult r = Run(kReads[i]);
    if (c.reads == Expect::kRight || (c.reads == Expect::kEither && r.exitCode != 3)) {
      EXPECT_EQ(r.exitCode, sound[i].exitCode) << r.err;
      EXPECT_EQ(r.out, sound[i].out);
    } else {
      expectFailed(r);
      ++failed;
    }
  }
  if (c.reads == Expect::kEither) {
    EXPECT_GT(failed, 0u) << "no read met the damage";
  }
  for (const auto& args : kWrites) {
    SCOPED_TRACE(args[0]);
    const RunResult r = Run(args);
    if (c.writes == Expect::kRight || (c.writes == Expect::kEither && r.exitCode != 3)) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
    } else {
      expectFailed(r);
    }
  }
  if (c.writes == Expect::kRight) {
    EXPECT_NE(Ok({"check", "t.dbf", "i.ntx"}).find("i.ntx: sound (151 keys)"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedIndexTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// An index of another program with one key a page (and a half page of 0):
// info shows the geometry, every read works, and a change is refused
// before anything is written, with words saying why.
class ForeignGeometryTest : public cli_test::CliTest {};

TEST_F(ForeignGeometryTest, OneKeyAPageIsReadNeverChanged) {
  WriteFile(PathOf("in.csv"), "NAME\nC\nA\nB\n");
  Ok({"import", "in.csv", "t.dbf", "--fields", "NAME:C:10"});
  index_test::IndexDef def;
  def.uiMaxKeys = 1;
  def.uiHalfKeys = 0;
  std::vector<uint8_t> image = index_test::EmptyIndexImage(def);
  std::memset(image.data() + kHeaderKeyExpr, 0, kHeaderExprSize);
  std::memcpy(image.data() + kHeaderKeyExpr, "NAME", 4);
  image.resize(4 * kPageSize);
  // Pages 1 and 2 the leaves A and C, page 3 the root B above them.
  const struct {
    uint32_t page, record;
    char key;
    uint32_t left, right;
  } pages[] = {{1, 2, 'A', 0, 0}, {2, 1, 'C', 0, 0}, {3, 3, 'B', kPageSize, 2 * kPageSize}};
  for (const auto& p : pages) {
    uint8_t* page = image.data() + p.page * kPageSize;
    FormatFreshPage(page, 1, 10 + kEntryOverhead);
    SetKeyCount(page, 1);
    SetRecNo(page, 0, p.record);
    std::memset(KeyBytes(page, 0), ' ', 10);
    KeyBytes(page, 0)[0] = static_cast<uint8_t>(p.key);
    SetChild(page, 0, p.left);
    SetChild(page, 1, p.right);
  }
  PutU32Le(image.data() + kHeaderRoot, 3 * kPageSize);
  ASSERT_TRUE(index_test::WriteWholeFile(PathOf("one.ntx"), image));

  const std::string info = Ok({"info", "one.ntx"});
  EXPECT_NE(info.find("1 keys at most, 0 at least (cannot be split: read, never changed)"), std::string::npos)
      << info;
  EXPECT_NE(info.find("problems:      none"), std::string::npos) << info;
  EXPECT_EQ(Ok({"list", "t.dbf", "--index", "one.ntx"}), "RECNO,DELETED,NAME\n2,false,A\n3,false,B\n1,false,C\n");
  EXPECT_EQ(Ok({"list", "t.dbf", "--index", "one.ntx", "--reverse"}), "RECNO,DELETED,NAME\n1,false,C\n3,false,B\n2,false,A\n");
  EXPECT_EQ(Ok({"count", "t.dbf", "--index", "one.ntx"}), "3\n");
  EXPECT_NE(Ok({"seek", "t.dbf", "--index", "one.ntx", "B", "--keyno"}).find("3,2,false,B"), std::string::npos);

  const std::string table = ReadFile(PathOf("t.dbf"));
  const std::string index = ReadFile(PathOf("one.ntx"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"update", "t.dbf", "--recno", "1", "--index", "one.ntx", "NAME=D"},
        std::vector<std::string>{"append", "t.dbf", "NAME=D", "--index", "one.ntx"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunQuoril(dir_.path(), args);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot be split"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(PathOf("t.dbf")), table);
    EXPECT_EQ(ReadFile(PathOf("one.ntx")), index);
  }
  // A change to another field leaves the index alone and goes through.
  Ok({"update", "t.dbf", "--recno", "1", "--index", "one.ntx", "NAME=C"});
}
