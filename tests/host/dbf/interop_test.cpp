// Interoperation with other DBF programs, used as black boxes: python3's
// dbfread and shapelib's dbfdump read tables this layer wrote; shapelib's
// dbfcreate/dbfadd write a table this layer reads. A case is skipped only
// when its tool is missing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "tests/host/dbf/dbf_test_support.h"

namespace {

using namespace dbf_test;

// Runs a shell command; returns its standard output, or nullopt when it
// could not run or exited with a failure.
std::optional<std::string> RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char chunk[4096];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// A python interpreter that has dbfread, or "".
std::string PythonWithDbfread() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (RunCommand(std::string(python) + " -c 'import dbfread' 2>/dev/null")) return python;
  }
  return "";
}

bool HaveTool(const std::string& name) {
  return RunCommand("command -v " + name + " >/dev/null 2>&1").has_value();
}

// dbfread prints each live record as NAME|AMOUNT|BORN|OK|NOTE, then the
// deleted records' names.
constexpr const char* kDbfreadScript = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], char_decode_errors='strict')
for r in t:
    print('%s|%r|%s|%r|%s' % (r['NAME'], r['AMOUNT'], r['BORN'], r['OK'], r.get('NOTE')))
for r in t.deleted:
    print('deleted ' + r['NAME'])
)PY";

TEST(Interop, DbfreadReadsWhatWeWrite) {
  const std::string python = PythonWithDbfread();
  if (python.empty()) GTEST_SKIP() << "python3 with dbfread is not installed";
  ScratchDir dir;
  const std::string path = dir / "ours.dbf";
  ASSERT_TRUE(MakeSample(path, 3, true));
  {
    DbfTable t;
    ASSERT_TRUE(Ok(t.Open(path), t));
    ASSERT_TRUE(Ok(t.GoTo(2), t));
    ASSERT_TRUE(Ok(t.Delete(), t));
    ASSERT_TRUE(Ok(t.GoTo(3), t));
    ASSERT_TRUE(Ok(t.PutMemo(kNote, std::string(1300, 'm')), t));  // three blocks
    ASSERT_TRUE(Ok(t.PutBlank(kAmount), t));
    ASSERT_TRUE(Ok(t.PutLogical(kOk, DbfLogical::kUnset), t));
    ASSERT_TRUE(Ok(t.PutDate(kBorn, 0), t));
    ASSERT_TRUE(Ok(t.Close(), t));
  }
  WriteBytes(dir / "read.py",
             std::vector<uint8_t>(kDbfreadScript, kDbfreadScript + strlen(kDbfreadScript)));
  const std::optional<std::string> out = RunCommand(python + " " + dir / "read.py" + " " + path);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out,
            "NAME1|1.25|2000-01-02|True|memo of record 1\n"
            "NAME3|None|None|None|" +
                std::string(1300, 'm') +
                "\n"
                "deleted NAME2\n");
}

TEST(Interop, DbfdumpReadsWhatWeWrite) {
  if (!HaveTool("dbfdump")) GTEST_SKIP() << "shapelib's dbfdump is not installed";
  ScratchDir dir;
  const std::string path = dir / "dump.dbf";
  ASSERT_TRUE(MakeSample(path, 2, false));
  const std::optional<std::string> out = RunCommand("dbfdump -r -m " + path);
  ASSERT_TRUE(out.has_value());
  for (const char* expected :
       {"NAME: NAME1", "AMOUNT: 2.50", "BORN: 20000102", "BORN: 20000103", "OK: T", "OK: F"}) {
    EXPECT_NE(out->find(expected), std::string::npos) << expected << " in\n" << *out;
  }
}

TEST(Interop, WeReadWhatShapelibWrites) {
  if (!HaveTool("dbfcreate") || !HaveTool("dbfadd"))
    GTEST_SKIP() << "shapelib's tools are not installed";
  ScratchDir dir;
  const std::string path = dir / "theirs.dbf";
  ASSERT_TRUE(RunCommand("dbfcreate " + path + " -s NAME 12 -n AMOUNT 9 3 -n COUNT 5 0"));
  ASSERT_TRUE(RunCommand("dbfadd " + path + " 'Alice' 1.5 7"));
  ASSERT_TRUE(RunCommand("dbfadd " + path + " 'Bob' -12.125 12345"));
  DbfTable t;
  ASSERT_TRUE(Ok(t.Open(path), t));
  ASSERT_EQ(t.RecordCount(), 2u);
  ASSERT_EQ(t.Fields().size(), 3u);
  EXPECT_EQ(t.Fields()[1].uiDec, 3u);
  ASSERT_TRUE(Ok(t.GoTo(2), t));
  EXPECT_EQ(NameOf(t), "Bob");
  double amount = 0;
  double count = 0;
  ASSERT_TRUE(Ok(t.GetNumber(1, &amount), t));
  ASSERT_TRUE(Ok(t.GetNumber(2, &count), t));
  EXPECT_EQ(amount, -12.125);
  EXPECT_EQ(count, 12345);
  // And our change reads back in their dump.
  ASSERT_TRUE(Ok(t.PutNumber(1, 99.5), t));
  ASSERT_TRUE(Ok(t.Close(), t));
  const std::optional<std::string> out = RunCommand("dbfdump " + path);
  ASSERT_TRUE(out.has_value());
  EXPECT_NE(out->find("99.500"), std::string::npos) << *out;
}

}  // namespace
