// The failures of order creation and of the sorted build: each is refused
// or raised with its codes, the new order is never left half open, and the
// sort's temporary files are gone afterwards.
#include <signal.h>
#include <sys/resource.h>

#include "host/sort/sort_faults.h"
#include "tests/create/create_test_support.h"

using namespace quoril::host;

namespace create_test {
namespace {

struct RefusalCase {
  const char* what;
  std::string file;  // relative to the scratch directory; "" = no name
  std::string key;
  std::string forText;  // under an active condition when not empty
  uint32_t uiGenCode, uiSubCode, uiOsCode;
};

class CreateRefusalTest : public CreateTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(CreateRefusalTest, IsRaisedAndCreatesNoFile) {
  const RefusalCase& c = GetParam();
  UseNames({"ALPHA", "BETA"});
  if (!c.forText.empty()) {
    condSet = true;
    cond.fActive = 1;
    std::memcpy(cond.abForExpr, c.forText.data(), std::min<size_t>(c.forText.size(), kExprTextSize));
    cond.valFor = Compile("NAME > 'A'");
  }
  Request r;
  r.file = c.file.empty() ? "" : PathOf(c.file);
  r.key = c.key;
  EXPECT_NE(CreateOrder(r), 0);
  ASSERT_EQ(rawErrors.size(), 1u);
  const ErrorInfo& e = rawErrors[0].info;
  EXPECT_EQ(e.uiGenCode, c.uiGenCode);
  EXPECT_EQ(e.uiSubCode, c.uiSubCode);
  EXPECT_EQ(e.uiOsCode, c.uiOsCode);
  EXPECT_EQ(e.uiSeverity, 2u);
  EXPECT_EQ(rawErrors[0].uiArg, 0u);
  if (c.file.empty()) {
    EXPECT_EQ(e.uiFlags, 1u);
    EXPECT_EQ(e.valArgument.uiType, kTypeString);
    EXPECT_STREQ(reinterpret_cast<const char*>(e.valArgument.uData), "");
  } else {
    EXPECT_NE(e.szFileName, nullptr);
    EXPECT_FALSE(std::filesystem::exists(PathOf(c.file)));
  }
  EXPECT_EQ(OrderCount(), 0u);
}

const std::string kLongText(kExprTextSize, 'N');

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateRefusalTest,
    testing::Values(RefusalCase{"NoFileName", "", "NAME", "", kGenArgument, 1006, 0},
                    RefusalCase{"KeyLengthZero", "z.ntx", "''", "", kGenDataWidth, 1126, 0},
                    RefusalCase{"KeyTextTooLong", "k.ntx", kLongText, "", kGenDataWidth, 1128, 0},
                    RefusalCase{"ForTextTooLong", "f.ntx", "NAME", kLongText, kGenDataWidth, 1128, 0},
                    RefusalCase{"CannotCreate", "missing/x.ntx", "NAME", "", kGenCreate, 1106,
                                kOsPathNotFound}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.what); });

// Runs fn in a child whose files may not grow past uiLimit bytes.
int32_t WithFileLimit(uint64_t ulLimit, const std::function<int32_t()>& fn) {
  return host_test::RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{ulLimit, ulLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return -1000;
    return fn();
  });
}

TEST_F(CreateTest, ShortHeaderWriteIsRaised) {
  UseNames({"ALPHA", "BETA"});
  const int32_t result = WithFileLimit(512, [&] {
    const Status status = Create("h.ntx");
    if (status == 0 || rawErrors.size() != 1 || OrderCount() != 0) return -1;
    return static_cast<int32_t>(rawErrors[0].info.uiGenCode * 10000 + rawErrors[0].info.uiSubCode);
  });
  EXPECT_EQ(result, 24 * 10000 + 1137);
}

TEST_F(CreateTest, ShortPageWriteOfTheSortedBuildIsRaised) {
  std::vector<std::string> names;
  for (int r = 0; r < 5000; ++r) names.push_back(NumberText(r % 977, 10, 0));
  UseNames(names);
  const int32_t result = WithFileLimit(8 * kPageSize, [&] {
    const Status status = Create("p.ntx");
    if (status == 0 || rawErrors.size() != 1 || OrderCount() != 0 || SortFiles() != 0) return -1;
    return static_cast<int32_t>(rawErrors[0].info.uiGenCode * 10000 + rawErrors[0].info.uiSubCode);
  });
  EXPECT_EQ(result, 24 * 10000 + 1200);
}

struct SortFailureCase {
  const char* what;
  SortFault fault;
  uint32_t uiNth;
  uint32_t uiSubCode;
};

class SortFailureTest : public CreateTest, public testing::WithParamInterface<SortFailureCase> {};

// With a small sort budget the records go to run files first, so that a
// failure has files to remove.
TEST_P(SortFailureTest, IsRaisedAndLeavesNoOrderOpenNorSortFiles) {
  const SortFailureCase& c = GetParam();
  std::vector<std::string> names;
  for (int r = 0; r < 20000; ++r) names.push_back(NumberText((r * 7919) % 20011, 10, 0));
  UseNames(names);
  HostSettings settings = CurrentSettings();
  settings.ulSortMemoryBytes = 16 << 10;
  SetHostSettings(settings);
  SortFailAt(c.fault, c.uiNth);
  const Status status = Create("s.ntx");
  SortClearFaults();
  EXPECT_NE(status, 0);
  ASSERT_EQ(rawErrors.size(), 1u);
  EXPECT_EQ(rawErrors[0].info.uiGenCode, kGenSortResources);
  EXPECT_EQ(rawErrors[0].info.uiSubCode, c.uiSubCode);
  EXPECT_EQ(rawErrors[0].info.uiRetryFlags, 1u);
  EXPECT_EQ(rawErrors[0].uiArg, 1u);
  EXPECT_EQ(OrderCount(), 0u);
  EXPECT_EQ(SortFiles(), 0u);
  EXPECT_TRUE(std::filesystem::exists(PathOf("s.ntx")));  // the file stays
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SortFailureTest,
    testing::Values(SortFailureCase{"Init", SortFault::kInit, 1, 1207},
                    SortFailureCase{"NextBuffer", SortFault::kNextBuffer, 2, 1208},
                    SortFailureCase{"PutBuffer", SortFault::kPutBuffer, 3, 1209},
                    SortFailureCase{"Output", SortFault::kOutput, 1, 1210},
                    SortFailureCase{"End", SortFault::kEnd, 1, 1211}),
    [](const testing::TestParamInfo<SortFailureCase>& info) { return std::string(info.param.what); });

// A key that cannot be computed during the feed ends the build (33/1202).
TEST_F(CreateTest, KeyFailingDuringTheFeedIsRaised) {
  UseNames({"A", "B", "C", "D"});
  whileBlock.answer = [](uint32_t r) { return r == 3 ? -1 : 1; };
  Request r;
  r.file = PathOf("e.ntx");
  r.key = "BLOCK";  // no field of the table: the code is evaluated
  r.code = HostValue{reinterpret_cast<uintptr_t>(&whileBlock), kTypeCodeUnheld};
  EXPECT_NE(CreateOrder(r), 0);
  ASSERT_EQ(rawErrors.size(), 1u);
  EXPECT_EQ(rawErrors[0].info.uiGenCode, kGenDataType);
  EXPECT_EQ(rawErrors[0].info.uiSubCode, 1202u);
  EXPECT_EQ(OrderCount(), 0u);
  EXPECT_EQ(SortFiles(), 0u);
}

// A record whose key value is not of the order's key type (the first
// record's) has no key: every build ends at it as at a failed key (33/1202),
// leaving no order open and no sort files.
struct KeyTypeCase {
  const char* what;
  std::string key;
  bool unique;
  std::string forText;  // "" none
  bool descending;
  bool scoped;
};

class KeyOfAnotherTypeTest : public CreateTest, public testing::WithParamInterface<KeyTypeCase> {
 protected:
  void ExpectOneFailedKey() {
    ASSERT_EQ(rawErrors.size(), 1u);
    EXPECT_EQ(rawErrors[0].info.uiGenCode, kGenDataType);
    EXPECT_EQ(rawErrors[0].info.uiSubCode, 1202u);
    EXPECT_EQ(SortFiles(), 0u);
  }
};

TEST_P(KeyOfAnotherTypeTest, EndsTheBuild) {
  const KeyTypeCase& c = GetParam();
  UseNames({"ALPHA", "BETA", "CHARLIE", "DELTA"});
  condSet = true;
  cond.fActive = !c.forText.empty() || c.descending || c.scoped ? 1 : 0;
  cond.fDescending = c.descending ? 1 : 0;
  cond.fScoped = c.scoped ? 1 : 0;
  if (!c.forText.empty()) SetFor(c.forText);
  Request r;
  r.file = PathOf("t.ntx");
  r.key = c.key;
  r.unique = c.unique;
  EXPECT_NE(CreateOrder(r), 0);
  ExpectOneFailedKey();
  EXPECT_EQ(OrderCount(), 0u);
}

// Record 3 on gives a number after two texts, or text after two numbers.
const std::string kTextThenNumber = "IIF(RECNO() > 2, 97, NAME)";
const std::string kNumberThenText = "IIF(RECNO() > 2, NAME, 97)";

INSTANTIATE_TEST_SUITE_P(
    Builds, KeyOfAnotherTypeTest,
    testing::Values(KeyTypeCase{"SortedTextThenNumber", kTextThenNumber, false, "", false, false},
                    KeyTypeCase{"SortedNumberThenText", kNumberThenText, false, "", false, false},
                    KeyTypeCase{"Unique", kTextThenNumber, true, "", false, false},
                    KeyTypeCase{"Conditional", kTextThenNumber, false, "NAME > 'A'", false, false},
                    KeyTypeCase{"Descending", kNumberThenText, false, "", true, false},
                    KeyTypeCase{"Scoped", kTextThenNumber, false, "", false, true}),
    [](const testing::TestParamInfo<KeyTypeCase>& info) { return std::string(info.param.what); });

// The rebuild after the table changed: its order keeps the key type it was
// created with.
TEST_F(KeyOfAnotherTypeTest, EndsTheRebuild) {
  const struct {
    const char* file;
    bool unique;
  } cases[] = {{"plain.ntx", false}, {"unique.ntx", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    UseNames({"ALPHA", "BETA"});
    Request r;
    r.file = PathOf(c.file);
    r.key = kTextThenNumber;
    r.unique = c.unique;
    ASSERT_EQ(CreateOrder(r), 0);
    UseNames({"ALPHA", "BETA", "CHARLIE"});
    Table().OpenIndex(PathOf(c.file));
    rawErrors.clear();
    EXPECT_NE(Rebuild(), 0);
    ExpectOneFailedKey();
  }
}

}  // namespace
}  // namespace create_test
