// quoril lock: holds an index's read or write lock for a while, so that other
// programs sharing the file keep out of it (a copy, a backup), and so that
// anyone can check that two programs exclude each other.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/table_access.h"

namespace cli {

namespace {

constexpr const char* kUsage = R"(Opens the table and the index shared, takes the index's read lock (--read:
writers wait, readers go on) or write lock (--write: everybody waits), prints
"locked", holds the lock for --hold seconds (default: until standard input
closes), releases it and exits 0. When another process holds a conflicting
lock past --lock-timeout, it fails with exit 3.

Examples:
  quoril lock people.dbf byname.ntx --write --hold 30
)";

// The longest --hold: a week.
constexpr double kMaxHoldSeconds = 7 * 24 * 3600;

struct Args {
  std::string table;
  std::string index;
  bool read = false;
  bool write = false;
  double holdSeconds = -1;  // < 0: until standard input closes
};

// Waits until standard input reaches its end.
void WaitForEndOfInput() {
  char buffer[256];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

int Run(const Args& args, Context& context) {
  if (args.read == args.write) ThrowUsage("give one of --read and --write");
  GlobalOptions options = context.options;
  options.shared = true;
  options.exclusive = false;  // the lock protocol is that of shared files
  Context shared{options, context.runtime, context.command};
  OpenedTable opened = OpenTable(shared, args.table, Access::kRead);
  opened.table->OpenIndex(args.index);
  const uint32_t n = opened.table->IndexCount();
  if (!opened.table->LockIndex(n, args.write)) {
    ThrowFailure(fmt::format("{}: the {} lock is held by another process", args.index,
                             args.write ? "write" : "read"));
  }
  fmt::print("locked\n");
  std::fflush(stdout);
  if (args.holdSeconds >= 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(args.holdSeconds));
  } else {
    WaitForEndOfInput();
  }
  opened.table->UnlockIndex(n, args.write);
  opened.table->Close();
  return kExitOk;
}

}  // namespace

Command AddLockCommand(CLI::App& app) {
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "lock", "hold an index's read or write lock", kUsage);
  sub->add_option("table", args->table, "the table file")->required();
  sub->add_option("index", args->index, "the index file")->required();
  sub->add_flag("--read", args->read, "take the read lock");
  sub->add_flag("--write", args->write, "take the write lock");
  sub->add_option("--hold", args->holdSeconds, "seconds to hold the lock (default: until stdin closes)")
      ->check(Seconds(kMaxHoldSeconds));
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
