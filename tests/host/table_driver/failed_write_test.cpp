// A change whose write fails (a file size limit, in a child process) through
// the work area's methods: the failure is raised and recorded, the area
// drops the change the table abandoned (no later GoCold or Close writes
// it), and the files stay as they were.
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "host/dbf/table.h"
#include "tests/host/table_driver/table_driver_support.h"

using namespace quoril::host;

namespace td_test {
namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FailedWriteTest : public TableDriverTest {
 protected:
  void SetUp() override {
    TableDriverTest::SetUp();
    Area maker;
    ASSERT_EQ(CreateTable(maker, path_, {{"NAME", 'C', 6, 0}, {"NOTE", 'M', 10, 0}}), 0);
    ASSERT_EQ(AppendValues(maker, {Text("one"), Text("two"), Text("three")}), 0);
  }

  // Runs change on the opened table in a child whose files may not grow
  // past the size of the file at limitOf, and returns 0 when the area ended
  // as it must.
  int32_t InChildWithoutRoom(const std::string& limitOf,
                             const std::function<Status(const Area&)>& change) {
    const uint64_t limit = Bytes(limitOf).size();
    return host_test::RunInChild([&]() -> int32_t {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit rl{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return -1;
      Area a;
      if (OpenTable(a, path_) != 0) return -2;
      if (change(a) == 0) return 1;
      const std::vector<HostError> errors = TakeErrors();
      if (errors.size() != 1 || errors[0].uiGenCode != kGenWrite) return 2;
      if (a->fHotBuffer != 0 || a->fNewRecord != 0) return 3;
      if (a->ulRecCount != 3) return 4;
      if (a->fPositioned && ValueText(a, 1) != std::string("two   ")) return 5;
      return CallMethod<kSlotClose>(a.m(), a.get()) == 0 ? 0 : 6;
    });
  }

  std::string path_ = Path("t.dbf");
};

TEST_F(FailedWriteTest, AnAppendThatCannotBeWrittenIsDropped) {
  const std::string table = Bytes(path_);
  EXPECT_EQ(InChildWithoutRoom(path_, [](const Area& a) -> Status {
              const ValueItem name = Text("four");
              if (Status st = CallMethod<kSlotAppend>(a.m(), a.get(), 0u); st != 0) return 0;
              if (Status st = CallMethod<kSlotPutValue>(a.m(), a.get(), 1u, &name); st != 0) return 0;
              return CallMethod<kSlotGoCold>(a.m(), a.get());
            }),
            0);
  EXPECT_EQ(Bytes(path_), table);
}

TEST_F(FailedWriteTest, AnUpdateWhoseMemoCannotBeWrittenKeepsNoneOfItsFields) {
  const std::string table = Bytes(path_);
  const std::string memo = Bytes(Path("t.dbt"));
  EXPECT_EQ(InChildWithoutRoom(Path("t.dbt"), [](const Area& a) -> Status {
              const ValueItem name = Text("CHANGE");
              const std::string long_note(700, 'n');
              const ValueItem note = Text(long_note.c_str());
              if (Status st = CallMethod<kSlotGoTo>(a.m(), a.get(), 2u); st != 0) return 0;
              if (Status st = CallMethod<kSlotPutValue>(a.m(), a.get(), 1u, &name); st != 0) return 0;
              return CallMethod<kSlotPutValue>(a.m(), a.get(), 2u, &note);
            }),
            0);
  EXPECT_EQ(Bytes(path_), table);
  EXPECT_EQ(Bytes(Path("t.dbt")), memo);
}

}  // namespace
}  // namespace td_test
