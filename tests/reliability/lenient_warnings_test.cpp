// A lenient table reports every value it substitutes: each value read as
// blank because its bytes are damaged, each memo that could not be read and
// each memo a pack copies as empty is a warning naming the record and field
// on the runtime's warning channel (which the tool prints); past the first
// 20 of a kind only a count, given when the table closes.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/quoril.h"
#include "tests/api/api_test_support.h"

namespace {

using api_test::ApiTest;

constexpr uint32_t kRecords = 30;

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

size_t CountWith(const std::vector<std::string>& warnings, const std::string& part) {
  size_t n = 0;
  for (const std::string& w : warnings) n += w.find(part) != std::string::npos;
  return n;
}

class LenientWarningsTest : public ApiTest {
 protected:
  // People records 1..kRecords; then every record's AMOUNT holds " XX7798.10"
  // and every memo reference names a block past the memo file's end.
  void SetUp() override {
    ApiTest::SetUp();
    {
      auto table = CreatePeople();
      for (uint32_t k = 1; k <= kRecords; ++k) {
        table->Append();
        table->Put("NAME", quoril::Value::Text("N" + std::to_string(k)));
        table->Put("AMOUNT", quoril::Value::Number(k));
        table->Put("NOTES", quoril::Value::Text("note " + std::to_string(k)));
        table->Commit();
      }
      recordSize_ = table->RecordSize();
      headerSize_ = table->HeaderSize();
      table->Close();
    }
    std::vector<char> bytes = ReadFile(PathOf("people.dbf"));
    for (uint32_t k = 0; k < kRecords; ++k) {
      char* record = &bytes[headerSize_ + k * recordSize_];
      std::memcpy(record + 1 + 20, " XX7798.10", 10);
      std::memcpy(record + 1 + 20 + 10 + 8 + 1, "     99999", 10);
    }
    WriteFile(PathOf("people.dbf"), bytes);
    (void)runtime_.TakeWarnings();
  }

  std::unique_ptr<quoril::Table> OpenLenient(bool readOnly) {
    quoril::OpenOptions options;
    options.lenient = true;
    options.readOnly = readOnly;
    return runtime_.Open(PathOf("people.dbf"), options);
  }

  uint32_t recordSize_ = 0;
  uint32_t headerSize_ = 0;
};

TEST_F(LenientWarningsTest, ReadsNameEachSubstitutionThenCount) {
  {
    auto table = OpenLenient(true);
    for (int pass = 0; pass < 2; ++pass) {  // reading a value again warns no more
      for (table->GoTop(); !table->Eof(); table->Skip()) {
        EXPECT_EQ(table->Get("AMOUNT").number, 0);
        EXPECT_EQ(table->Get("NOTES").text, "");
      }
    }
    const std::vector<std::string> listed = runtime_.TakeWarnings();
    EXPECT_EQ(CountWith(listed, "is not a number; read as 0"), 20u);
    EXPECT_EQ(CountWith(listed, "record 1, field AMOUNT"), 1u);
    EXPECT_EQ(CountWith(listed, "record 20, field AMOUNT"), 1u);
    EXPECT_EQ(CountWith(listed, "record 21, field AMOUNT"), 0u);
    EXPECT_EQ(CountWith(listed, "field NOTES: memo block 99999 lies outside the memo file"), 20u);
    EXPECT_EQ(CountWith(listed, "record 7, field NOTES"), 1u);
    table->Close();
  }
  const std::vector<std::string> closing = runtime_.TakeWarnings();
  ASSERT_EQ(closing.size(), 2u);
  EXPECT_EQ(CountWith(closing, "10 more damaged values were read as blank or 0 (the first 20 are listed)"), 1u);
  EXPECT_EQ(CountWith(closing, "10 more memos could not be read"), 1u);
}

TEST_F(LenientWarningsTest, PackSaysWhichMemosItCopiesAsEmpty) {
  auto table = OpenLenient(false);
  (void)runtime_.TakeWarnings();
  table->Pack();
  const std::vector<std::string> warnings = runtime_.TakeWarnings();
  EXPECT_EQ(CountWith(warnings, "; copied as empty"), 20u);
  EXPECT_EQ(CountWith(warnings, "record 3, field NOTES: memo block 99999"), 1u);
  EXPECT_EQ(CountWith(warnings, "the pack copied 10 more memos that could not be read as empty"), 1u);
  table->GoTo(3);
  EXPECT_EQ(table->Get("NOTES").text, "");
  EXPECT_EQ(table->RecCount(), kRecords);
}

}  // namespace
