// quoril demo: it runs end to end on a small table, every file checks sound,
// and two runs print the same apart from their timings.
#include <regex>

#include "tests/cli/cli_test_support.h"

namespace {

std::string WithoutTimings(const std::string& text) {
  return std::regex_replace(text, std::regex(R"(\(\d+\.\d+ s\))"), "(T)");
}

TEST(DemoTest, RunsEndToEndAndTwoRunsAgree) {
  test_support::ScratchDir dir;
  std::string outputs[2];
  for (int run = 0; run < 2; ++run) {
    const std::string folder = "run" + std::to_string(run);
    const cli_test::RunResult r = cli_test::RunQuoril(dir.path(), {"demo", "--dir", folder, "--records", "2000"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("every file is sound"), std::string::npos) << r.out;
    // The folder's name appears in the output; the rest must not differ.
    outputs[run] = std::regex_replace(WithoutTimings(r.out), std::regex(folder), "DIR");
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

}  // namespace
