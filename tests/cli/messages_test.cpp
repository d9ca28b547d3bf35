// The tool's message shortening, on its own: a long value quoted from the
// user's data is cut to a readable length, while a command the message
// suggests and a path stay whole, so that they can be pasted.
#include <string>

#include <gtest/gtest.h>

#include "cli/errors.h"

namespace {

TEST(Readable, CutsLongValuesButNeverACommandOrAPath) {
  const std::string folder = "/srv/data/" + std::string(60, 'f');
  const std::string command = "'quoril reindex " + folder + "/t.dbf " + folder + "/a.ntx'";
  const std::string longValue(100, 'x');
  const std::string shown = std::string(60, 'x') + "...";
  struct Case {
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"t.dbf holds the change; rebuild with " + command, "t.dbf holds the change; rebuild with " + command},
      {"NAME: '" + longValue + "' is longer than the field",
       "NAME: '" + shown + "' (100 characters) is longer than the field"},
      {folder + "/a.ntx: the disk is full", folder + "/a.ntx: the disk is full"},
      {longValue + " is no field", shown + " (100 characters) is no field"},
      {"the file's 'short' name", "the file's 'short' name"},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::Readable(c.message), c.shown);
}

}  // namespace
