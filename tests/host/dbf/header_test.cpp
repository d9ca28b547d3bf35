// The table header (host/dbf/header.cpp): damaged headers strict and
// lenient, the validation of new field descriptions, long character
// fields, and a small fuzz of truncated and bit-flipped files.
#include <cstring>
#include <filesystem>
#include <random>

#include "host/dbf/format.h"
#include "host/error_policy.h"
#include "tests/host/dbf/dbf_test_support.h"

using namespace quoril::host;

namespace {

using namespace dbf_test;

// Offsets in the sample table without memo (4 fields).
constexpr size_t kDescName = 32;       // NAME descriptor
// The descriptors are 32 bytes each and follow a 32-byte file header; BORN is the third, so two
// stand before it.
constexpr size_t kDescBorn = 32 + 64;  // BORN descriptor
// Four descriptors take 128 bytes, and the 0x0D byte comes right after them.
constexpr size_t kTerminator = 32 + 128;

struct DamageCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture anything.
  void (*damage)(std::vector<uint8_t>&);
  uint32_t uiStrictSub;  // subcode of the strict open
  bool fLenientOpens;    // a lenient open succeeds (with warnings)
  const char* szDetail;  // text the strict error's detail contains
};

// Each entry spoils one property of a sound three-record table. The fields add up to 28 because
// the deletion mark counts too: 1 + 10 + 8 + 8 + 1. The offsets hold only for the sample without
// memo, so a change to its fields must be followed here and in the expected texts.
const DamageCase kDamageCases[] = {
    {"truncated header", [](std::vector<uint8_t>& b) { b.resize(20); }, kDbfSubShortHeader, false,
     "shorter than"},
    {"foreign version", [](std::vector<uint8_t>& b) { b[0] = 0x42; }, kDbfSubVersion, true, "0x42"},
    {"no terminator", [](std::vector<uint8_t>& b) { b[kTerminator] = 0; }, kDbfSubNoTerminator,
     true, "0x0D"},
    {"record size", [](std::vector<uint8_t>& b) { b[10] = 40; }, kDbfSubRecordLength, true,
     "add up to 28"},
    {"unknown type", [](std::vector<uint8_t>& b) { b[kDescBorn + 11] = 'X'; }, kDbfSubUnknownType,
     true, "BORN"},
    {"count beyond file", [](std::vector<uint8_t>& b) { b[4] = 10; }, kDbfSubRecordCount, true,
     "counts 10"},
    {"header beyond file", [](std::vector<uint8_t>& b) { b[9] = 0x40; }, kDbfSubShortHeader, false,
     "header size"},
    {"wrong date width", [](std::vector<uint8_t>& b) { b[kDescBorn + 11] = 'L'; },
     kDbfSubBadDescriptor, true, "length 8"},
    {"duplicate name", [](std::vector<uint8_t>& b) { std::memcpy(&b[kDescBorn], "NAME\0", 5); },
     kDbfSubBadDescriptor, true, "both named NAME"},
    {"empty name", [](std::vector<uint8_t>& b) { std::memset(&b[kDescName], 0, 11); },
     kDbfSubBadDescriptor, true, "empty field name"},
};

class DamagedHeaderTest : public ::testing::TestWithParam<DamageCase> {
 protected:
  ScratchDir dir_;
  std::string path_ = dir_ / "damaged.dbf";
};

TEST_P(DamagedHeaderTest, StrictRefusesLenientWarns) {
  const DamageCase& c = GetParam();
  ASSERT_TRUE(MakeSample(path_, 3, false));
  std::vector<uint8_t> bytes = ReadBytes(path_);
  c.damage(bytes);
  WriteBytes(path_, bytes);

  DbfTable strict;
  // A strict open that fails must leave the table closed and still keep the error, with its
  // subcode, file name and detail, for the caller to read.
  EXPECT_EQ(strict.Open(path_), kGenCorruption);
  EXPECT_FALSE(strict.IsOpen());
  EXPECT_EQ(strict.LastError().uiSubCode, c.uiStrictSub);
  EXPECT_EQ(strict.LastError().fileName, path_);
  EXPECT_NE(strict.LastError().detail.find(c.szDetail), std::string::npos)
      << strict.LastError().detail;

  (void)TakeWarnings();
  DbfTable lenient;
  DbfOpenOptions options;
  options.fLenient = true;
  const uint32_t status = lenient.Open(path_, options);
  // Without a usable header there is nothing to be lenient about, so these cases fail in both
  // modes and end here.
  if (!c.fLenientOpens) {
    EXPECT_EQ(status, kGenCorruption);
    return;
  }
  ASSERT_TRUE(Ok(status, lenient));
  EXPECT_FALSE(lenient.Warnings().empty());
  // The counts agree only because the collected warnings were emptied before the lenient open.
  EXPECT_EQ(TakeWarnings().size(), lenient.Warnings().size());  // each went to RecordWarning
  // The file holds three records, so whatever the damaged header says, no more may be reported.
  EXPECT_LE(lenient.RecordCount(), 3u);
  EXPECT_EQ(lenient.RecNo(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedHeaderTest, ::testing::ValuesIn(kDamageCases),
                         CaseName());

TEST(DamagedHeader, LenientReadsAnUnknownTypeAsRawBytesAndClampsTheCount) {
  ScratchDir dir;
  const std::string path = dir / "t.dbf";
  ASSERT_TRUE(MakeSample(path, 3, false));
  std::vector<uint8_t> bytes = ReadBytes(path);
  bytes[kDescBorn + 11] = 'X';
  // Seven records are claimed where three exist; the lenient open must go by the file's length.
  bytes[4] = 7;
  WriteBytes(path, bytes);
  DbfTable t;
  DbfOpenOptions options;
  options.fLenient = true;
  ASSERT_TRUE(Ok(t.Open(path, options), t));
  EXPECT_EQ(t.RecordCount(), 3u);
  const DbfField& born = t.Fields()[kBorn];
  EXPECT_TRUE(born.fRaw);
  // The field is treated as character data, while the type byte found in the file is kept beside
  // it in cStoredType.
  EXPECT_EQ(born.cType, 'C');
  EXPECT_EQ(born.cStoredType, 'X');
  std::string_view raw;
  ASSERT_TRUE(Ok(t.GetText(kBorn, &raw), t));
  EXPECT_EQ(raw, "20000102");
  uint32_t day = 0;
  // Its bytes would make a valid date, but the field no longer counts as one, so the typed
  // accessor refuses it.
  EXPECT_EQ(t.GetDate(kBorn, &day), kGenDataType);
  // A header write repairs the count.
  ASSERT_TRUE(Ok(t.Append(), t));
  ASSERT_TRUE(Ok(t.Close(), t));
  // The new count is the clamped 3 plus the appended record, not the damaged 7 plus one.
  EXPECT_EQ(ReadBytes(path)[4], 4);
}

struct DefCase {
  std::vector<DbfFieldDef> defs;
  uint32_t uiSub;  // 0 = valid
};

TEST(FieldDefs, ValidationNamesTheProblem) {
  // The valid entries mark the limits. Decimals need a digit and the point before them, so N 5,3
  // passes and 5,4 fails, and 15 is the most allowed. Types may be lower case, and length 0 is
  // accepted for D, L and M but not for C or N. A record's length must fit 16 bits with its
  // deletion mark: one field of 65534 gives 65535, two of 40000 are too many.
  const DefCase cases[] = {
      {{{"", 'C', 5, 0}}, kDbfSubFieldName},
      {{{"ELEVENCHARS", 'C', 5, 0}}, kDbfSubFieldName},
      {{{"1ST", 'C', 5, 0}}, kDbfSubFieldName},
      {{{"A B", 'C', 5, 0}}, kDbfSubFieldName},
      {{{"name", 'C', 5, 0}, {"NAME", 'N', 5, 0}}, kDbfSubFieldDuplicate},
      {{{"X", 'Q', 5, 0}}, kDbfSubFieldType},
      {{{"X", 'C', 0, 0}}, kDbfSubFieldLength},
      {{{"X", 'N', 0, 0}}, kDbfSubFieldLength},
      {{{"X", 'N', 21, 0}}, kDbfSubFieldLength},
      {{{"X", 'D', 9, 0}}, kDbfSubFieldLength},
      {{{"X", 'M', 4, 0}}, kDbfSubFieldLength},
      {{{"X", 'N', 5, 4}}, kDbfSubFieldDecimals},
      {{{"X", 'N', 5, 5}}, kDbfSubFieldDecimals},
      {{{"X", 'N', 20, 16}}, kDbfSubFieldDecimals},
      {{{"X", 'C', 5, 1}}, kDbfSubFieldDecimals},
      {{}, kDbfSubFieldCount},
      {{{"A", 'C', 40000, 0}, {"B", 'C', 40000, 0}}, kDbfSubFieldCount},
      {{{"X", 'N', 5, 3},
        {"d", 'd', 0, 0},
        {"L_1", 'l', 0, 0},
        {"M", 'M', 0, 0},
        {"F", 'F', 20, 15}},
       0},
      {{{"WIDE", 'C', 65534, 0}}, 0},
  };
  for (const DefCase& c : cases) {
    std::vector<DbfField> fields;
    std::string detail;
    const uint32_t sub = FieldsFromDefs(c.defs, &fields, &detail);
    EXPECT_EQ(sub, c.uiSub) << detail;
    if (sub != 0) {
      EXPECT_FALSE(detail.empty());
      continue;
    }
    EXPECT_EQ(fields.size(), c.defs.size());
  }
}

TEST(FieldDefs, CreateRefusesABadDescriptionAndCreatesNothing) {
  ScratchDir dir;
  DbfTable t;
  // Names are compared without regard to case, so "a" repeats "A"; the message counts fields from
  // 1.
  const std::vector<DbfFieldDef> defs = {{"A", 'C', 5, 0}, {"a", 'N', 3, 0}};
  EXPECT_EQ(t.Create(dir / "bad.dbf", defs), kGenCreate);
  EXPECT_EQ(t.LastError().uiSubCode, kDbfSubFieldDuplicate);
  EXPECT_NE(t.LastError().detail.find("field 2"), std::string::npos);
  // The description must be refused before any file is left on disk.
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.dbf"));
}

TEST(LongCharacterField, LengthsAbove255UseTheDecimalsByte) {
  ScratchDir dir;
  const std::string path = dir / "long.dbf";
  const std::vector<DbfFieldDef> defs = {{"SHORT", 'C', 255, 0}, {"LONG", 'C', 300, 0}};
  DbfTable t;
  ASSERT_TRUE(Ok(t.Create(path, defs), t));
  ASSERT_TRUE(Ok(t.Append(), t));
  ASSERT_TRUE(Ok(t.PutText(1, std::string(300, 'x')), t));
  EXPECT_EQ(t.PutText(1, std::string(301, 'x')), kGenDataWidth);
  ASSERT_TRUE(Ok(t.Close(), t));
  const std::vector<uint8_t> bytes = ReadBytes(path);
  EXPECT_EQ(bytes[32 + 16], 255);  // SHORT: plain length
  EXPECT_EQ(bytes[32 + 17], 0);
  // 300 is 1 * 256 + 44, so the length byte holds 44 and the decimals byte 1. A character field
  // has no decimals, which leaves that byte free.
  EXPECT_EQ(bytes[64 + 16], 300 & 0xFF);  // LONG: the high byte in the decimals byte
  EXPECT_EQ(bytes[64 + 17], 1);
  ASSERT_TRUE(Ok(t.Open(path), t));
  EXPECT_EQ(t.Fields()[1].uiLen, 300u);
  // The deletion mark plus both fields: 1 + 255 + 300.
  EXPECT_EQ(t.RecordSize(), 556u);
  std::string_view text;
  // No GoTo is needed, as an open table stands on its first record. The text also shows that the
  // refused 301 characters changed nothing.
  ASSERT_TRUE(Ok(t.GetText(1, &text), t));
  EXPECT_EQ(text, std::string(300, 'x'));
}

// Reads every value of every record through every accessor; only the
// absence of crashes and overruns matters (the sanitizers watch).
void ReadEverything(DbfTable& t) {
  // Goes one past the last record on purpose, to try the position behind the end as well.
  for (uint32_t r = 1; r <= t.RecordCount() + 1; ++r) {
    if (t.GoTo(r) != 0) continue;
    for (uint32_t i = 0; i < t.Fields().size(); ++i) {
      std::string_view text;
      double number;
      uint32_t day;
      DbfLogical logical;
      std::string memo;
      (void)t.GetText(i, &text);
      (void)t.GetNumber(i, &number);
      (void)t.GetDate(i, &day);
      (void)t.GetLogical(i, &logical);
      (void)t.GetMemo(i, &memo);
    }
  }
}

TEST(Fuzz, TruncatedAndBitFlippedFilesNeverCrash) {
  ScratchDir dir;
  const std::string path = dir / "fuzz.dbf";
  const std::string memo = dir / "fuzz.dbt";
  ASSERT_TRUE(MakeSample(path, 6, true));
  const std::vector<uint8_t> table = ReadBytes(path);
  const std::vector<uint8_t> memoBytes = ReadBytes(memo);
  // The seed is attached to the failure messages, so that a failing run can be repeated with it.
  uint32_t seed = ::testing::UnitTest::GetInstance()->random_seed();
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  auto tryBoth = [&] {
    for (bool lenient : {false, true}) {
      DbfTable t;
      DbfOpenOptions options;
      options.fLenient = lenient;
      // A refused open is a good outcome here; only a table that opens is read through.
      if (t.Open(path, options) == 0) ReadEverything(t);
    }
  };
  // Cuts the table at every fifth length from zero on, with the memo file whole.
  for (size_t cut = 0; cut < table.size(); cut += 5) {
    WriteBytes(path, std::vector<uint8_t>(table.begin(), table.begin() + static_cast<long>(cut)));
    tryBoth();
  }
  for (size_t cut = 0; cut < memoBytes.size(); cut += 97) {
    // The loop before left a truncated table behind, so the whole one is put back before the memo
    // file is cut.
    WriteBytes(path, table);
    WriteBytes(memo,
               std::vector<uint8_t>(memoBytes.begin(), memoBytes.begin() + static_cast<long>(cut)));
    tryBoth();
  }
  for (int round = 0; round < 300; ++round) {
    // Fresh copies each round keep the damage from piling up: no round has more than four flipped
    // bits.
    std::vector<uint8_t> t = table;
    std::vector<uint8_t> m = memoBytes;
    for (int flips = 0; flips < 4; ++flips) {
      // About one flip in three hits the memo file, the others the table.
      std::vector<uint8_t>& target = rng() % 3 == 0 ? m : t;
      target[rng() % target.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    WriteBytes(path, t);
    WriteBytes(memo, m);
    tryBoth();
  }
}

}  // namespace
