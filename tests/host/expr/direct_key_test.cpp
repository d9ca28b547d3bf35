// The direct key builder (host/expr/direct_key.h): for each expression of
// the table, which the builder must or must not take, the builder's value
// equals the interpreter's, byte for byte, over random records (random
// bytes, blanks, valid and broken dates, numbers too wide for STR).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/expr/expr.h"
#include "host/expr/program.h"

namespace quoril::expr {
namespace {

// One record: NAME C 12, CODE C 6, BORN D 8, QTY N 7.2, SHORTD D 4 (a
// date field narrower than a date), the deleted flag first.
struct Layout {
  const char* name;
  char type;
  uint32_t offset, len, dec;
};
constexpr Layout kFields[] = {
    {"NAME", 'C', 1, 12, 0}, {"CODE", 'C', 13, 6, 0}, {"BORN", 'D', 19, 8, 0},
    {"QTY", 'N', 27, 7, 2},  {"SHORTD", 'D', 34, 4, 0},
};
constexpr uint32_t kRecordSize = 38;

class OneRecord : public Environment {
 public:
  OneRecord() : record_(kRecordSize, ' '), buffer_(record_.data()) {}
  bool FindField(std::string_view alias, std::string_view name, FieldBinding* out) const override {
    if (!alias.empty()) return false;
    for (uint32_t i = 0; i < std::size(kFields); ++i) {
      if (name.size() != std::strlen(kFields[i].name)) continue;
      bool same = true;
      for (size_t k = 0; k < name.size(); ++k) same = same && std::toupper(name[k]) == kFields[i].name[k];
      if (!same) continue;
      *out = FieldBinding{&buffer_, kFields[i].offset, kFields[i].len, kFields[i].dec, kFields[i].type, this, i};
      return true;
    }
    return false;
  }
  std::string_view ReadMemo(const FieldBinding&, std::string* storage) const override { return *storage; }
  void Sync() const override {}
  uint32_t RecNo() const override { return 1; }
  uint32_t RecCount() const override { return 1; }
  bool Deleted() const override { return false; }

  // Random bytes of the kinds that matter for each field.
  void Randomize(std::mt19937& rng) {
    auto pick = [&](const char* set) { return set[rng() % std::strlen(set)]; };
    for (uint32_t k = 1; k < kRecordSize; ++k) record_[k] = static_cast<uint8_t>(pick("aZz09 ~\xe4\x7f"));
    const int form = static_cast<int>(rng() % 4);
    char date[9];
    std::snprintf(date, sizeof date, "%04u%02u%02u", static_cast<unsigned>(1 + rng() % 9999),
                  static_cast<unsigned>(1 + rng() % 13), static_cast<unsigned>(rng() % 32));
    if (form == 0) std::memcpy(&record_[19], date, 8);          // a date, or digits that are none
    if (form == 1) std::memcpy(&record_[19], "        ", 8);    // blank
    if (form == 2) std::memcpy(&record_[19], "00000000", 8);
    char qty[16];
    const int width = std::snprintf(qty, sizeof qty, "%7.2f", (static_cast<double>(rng() % 2000000) - 1e6) / 100);
    if (rng() % 3 != 0) std::memcpy(&record_[27], qty + (width - 7), 7);
    if (rng() % 2 == 0) std::memcpy(&record_[34], date, 4);
  }

 private:
  std::vector<uint8_t> record_;
  uint8_t* buffer_;
};

struct Case {
  const char* text;
  bool fDirect;  // the builder takes it
};

const Case kCases[] = {
    {"UPPER(NAME)+DTOS(BORN)", true},
    {"NAME", true},
    {"CODE+NAME+CODE", true},
    {"DTOS(BORN)", true},
    {"DTOS(SHORTD)+CODE", true},
    {"UPPER(SUBSTR(NAME,3,4))", true},
    {"SUBSTR(NAME,3,4)+SUBSTR(CODE,-2)+SUBSTR(NAME,0,99)+SUBSTR(CODE,9)", true},
    {"SUBSTR(NAME,2,0)+SUBSTR(NAME,5,-1)+SUBSTR(CODE,2.7,3.9)", true},
    {"STR(QTY)+STR(QTY,4)+STR(QTY,10,3)+NAME", true},
    {"STR(QTY,5,1)+DTOS(BORN)+UPPER(CODE)", true},
    {"UPPER(NAME)+'x'", false},  // literals are left to the interpreter
    {"TRIM(NAME)+CODE", false},
    {"NAME-CODE", false},
};

TEST(DirectKeyTest, BuildsWhatTheInterpreterBuilds) {
  OneRecord env;
  std::mt19937 rng(20270103);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    CompileError error;
    ProgramPtr direct = Compile(c.text, env, &error);
    ProgramPtr interpreted = Compile(c.text, env, &error);
    ASSERT_TRUE(direct && interpreted) << error.message;
    EXPECT_EQ(!direct->direct.empty(), c.fDirect);
    interpreted->direct.clear();
    Scratch a, b;
    for (int n = 0; n < 2000; ++n) {
      env.Randomize(rng);
      ValueItem x{}, y{};
      std::string ex, ey;
      const bool okX = Evaluate(*direct, env, a, &x, &ex);
      const bool okY = Evaluate(*interpreted, env, b, &y, &ey);
      ASSERT_EQ(okX, okY);
      ASSERT_EQ(ex, ey);
      if (!okX) continue;
      ASSERT_EQ(x.uiType, y.uiType);
      ASSERT_EQ(x.uiLen, y.uiLen);
      ASSERT_EQ(std::memcmp(reinterpret_cast<const char*>(x.value.uData),
                            reinterpret_cast<const char*>(y.value.uData), x.uiLen + 1),
                0);
    }
  }
}

}  // namespace
}  // namespace quoril::expr
