// The many-readers lock protocol on request: index --many-readers (and
// IndexOptions::manyReaders) writes header flag 0x20, which rebuilds and
// shared changes keep; info and stat name each file's protocol.
#include <gmock/gmock.h>

#include "api/quoril.h"
#include "tests/cli/cli_test_support.h"

namespace {

using testing::HasSubstr;

class ManyReadersTest : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Ok({"create", "t.dbf", "--fields", "NAME:C:6"});
    // Cid becomes record 1 and Ann record 2, so key order differs from record order.
    for (const char* name : {"NAME=Cid", "NAME=Ann"}) Ok({"append", "t.dbf", name});
  }
  // The flags word at the start of an index file.
  uint32_t Flags(const std::string& file) const {
    const std::string bytes = cli_test::ReadFile(PathOf(file));
    // The low byte comes first: bytes 26 00 give 0x0026. The casts keep a byte of 0x80 or more
    // from turning negative. A file too short for the word gives 0, which no expected value
    // equals, so the comparison fails.
    return bytes.size() < 2 ? 0 : static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8;
  }
};

TEST_F(ManyReadersTest, TheFlagIsWrittenKeptAndShown) {
  Ok({"index", "t.dbf", "many.ntx", "--key", "NAME", "--many-readers"});
  Ok({"index", "t.dbf", "one.ntx", "--key", "NAME"});
  Ok({"index", "t.dbf", "manyfor.ntx", "--key", "NAME", "--for", "NAME <> 'Ann'", "--many-readers"});
  // Against the plain 0x06, --many-readers adds 0x20 and the FOR condition adds 0x01, hence 0x27
  // for manyfor.ntx.
  const struct {
    std::string file;
    uint32_t flags;
    std::string protocol;
  } files[] = {{"many.ntx", 0x26, "many readers"}, {"one.ntx", 0x06, "exclusive"}, {"manyfor.ntx", 0x27, "many readers"}};
  // Compares the header word itself with what info, info --json and stat say, so a wrong flag and
  // a wrong report show up separately.
  auto checkAll = [&](const std::string& when) {
    SCOPED_TRACE(when);
    for (const auto& f : files) {
      SCOPED_TRACE(f.file);
      EXPECT_EQ(Flags(f.file), f.flags);
      EXPECT_THAT(Ok({"info", f.file}), HasSubstr("lock protocol: " + f.protocol + "\n"));
      EXPECT_THAT(Ok({"info", f.file, "--json"}), HasSubstr("\"lock_protocol\":\"" + f.protocol + "\""));
      EXPECT_THAT(Ok({"stat", "t.dbf", "--index", f.file}), HasSubstr(f.file + "  lock protocol: " + f.protocol + "\n"));
    }
  };
  checkAll("created");
  Ok({"--shared", "append", "t.dbf", "--index", "many.ntx,one.ntx,manyfor.ntx", "NAME=Bob"});
  Ok({"--shared", "update", "t.dbf", "--recno", "1", "--index", "many.ntx,one.ntx,manyfor.ntx", "NAME=Dan"});
  checkAll("after shared changes");
  // No --many-readers here: the protocol has to come from each index as it stands.
  Ok({"reindex", "t.dbf", "many.ntx", "one.ntx", "manyfor.ntx"});
  checkAll("rebuilt");
  // The keys survived along with the flag: Ann fails the FOR condition, Bob is record 3, and
  // record 1 has moved from Cid to Dan.
  EXPECT_EQ(Ok({"list", "t.dbf", "--index", "manyfor.ntx", "--fields", "NAME"}),
            "RECNO,DELETED,NAME\n3,false,Bob\n1,false,Dan\n");
}

TEST_F(ManyReadersTest, TheApiOptionAndWhatAnOpenOrderSays) {
  {
    // The block ends this open before the headers are read and the table is opened again as
    // shared.
    quoril::Runtime runtime;
    auto table = runtime.Open(PathOf("t.dbf"));
    quoril::IndexOptions options;
    options.key = "NAME";
    options.manyReaders = true;
    table->CreateIndex(PathOf("api.ntx"), options);
    EXPECT_TRUE(table->OrderInfo(1).multiReader);
    options.manyReaders = false;
    table->CreateIndex(PathOf("plain.ntx"), options);  // the setting does not stay behind
    // Order 1 is the index just created, or this would still be true from api.ntx.
    EXPECT_FALSE(table->OrderInfo(1).multiReader);
  }
  EXPECT_EQ(Flags("api.ntx"), 0x26u);
  EXPECT_EQ(Flags("plain.ntx"), 0x06u);
  // A new runtime has seen no IndexOptions, so its answer must come from the file.
  quoril::Runtime runtime;
  quoril::OpenOptions shared;
  shared.shared = true;
  auto table = runtime.Open(PathOf("t.dbf"), shared);
  table->OpenIndex(PathOf("api.ntx"));
  EXPECT_TRUE(table->OrderInfo(1).multiReader);
  EXPECT_NE(table->OrderInfo(1).gateOffset, 0u);
}

}  // namespace
