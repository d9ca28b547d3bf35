// quoril index and reindex: creating an index file from a table's records,
// and rebuilding index files from them. Both report their progress on stderr
// when it is a terminal (through the build's progress callback), then the
// number of keys and the time taken; index says "replaced" when the file
// stood before.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/progress.h"
#include "cli/table_access.h"
#include "cli/where.h"

namespace cli {

namespace {

// Turns the parsed arguments of two subcommands into calls on a quoril::Table and reports what
// came of them. Each Add function binds its options to a shared argument struct and returns a
// handler that reads the struct later. Both handlers open the table for writing, let the library
// build under a progress callback, take the key counts while the table is still open, close it and
// only then print. The clock starts just before the build and is read for the final line, so the
// time shown also covers counting and closing.
constexpr const char* kIndexUsage = R"usage(Creates the index file FILE with a key for each record of the table, in the
order of the key expression --key (an xBase expression: NAME,
UPPER(NAME)+DTOS(BORN), STR(AMOUNT,10,2)). An existing FILE is replaced only
by a complete new index, built beside it as FILE.XXXXXX.tmp: a build that
fails leaves it as it was (and a new FILE is removed), and a FILE that
another program has open is refused (exit 3). FILE is replaced only when it
is an index file (--force: any regular file), and never when it is a
symbolic link, a folder, a FIFO or a device (exit 2); the command then says
"replaced".

Which records get a key:
  --for EXPR     only those for which the condition holds; the index keeps
                 to it as records change
  --unique       one key per distinct value, the first record's
  --while EXPR   the scan ends at the first record where the condition fails
  --next N       at most N records are scanned; --record N: only record N
                 (with --next: the scan starts there); --start N: the scan
                 starts at record N
  --follow F     the scan follows the key order of the index file F (from
                 its first key, or from --start or --record) instead of
                 record order
The scan options make a custom index: it may lack records of the table, and a
later reindex, pack or zap fills it from every record. --descending stores
the keys from high to low; --name names the order inside the file (at most
13 characters), else it is named after the file. --many-readers makes the
file use the many-readers lock protocol: programs that share it read at the
same time and a writer waits only for the readers of the moment (without it,
each reader or writer has the file to itself in turn); 'quoril info' shows
which protocol a file uses.

A plain index (no --for, --unique, --descending or scan option) is built in
one sorted pass over the table; the others record by record. The command
prints the number of keys and the time taken (--quiet: nothing), with a
progress bar on stderr while it works when stderr is a terminal. The table
is opened exclusive (--shared: shared, while other programs may change it).

Examples:
  quoril index people.dbf byname.ntx --key "UPPER(NAME)"

  quoril index people.dbf active.ntx --key "DTOS(BORN)" --for "ACTIVE" --descending

  quoril index people.dbf bern.ntx --key NAME --follow bycity.ntx --while "CITY = 'Bern'"
)usage";

constexpr const char* kReindexUsage = R"(Rebuilds each index file given from the table's records (after the table was
changed without them, or to repair them): every index gets a key for each
record its key, FOR condition and uniqueness admit. Prints each file's number
of keys and the time taken. Each index is rebuilt beside its file, as
FILE.XXXXXX.tmp, and takes its place only when every one is complete: a
rebuild that fails (a full disk: exit 3) leaves every file as it was. An
index file that another program has open is refused (exit 3), unless the
table is shared (--shared): then each index's write lock is held while it is
rebuilt (other programs wait), and the new index is written into the old
file, which grows first, so that a full disk leaves it as it was.

Examples:
  quoril reindex people.dbf byname.ntx bycity.ntx
)";

// Records between two progress reports: often enough for a smooth bar,
// rarely enough to cost nothing.
constexpr uint32_t kProgressEvery = 4096;

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during a long build cannot distort
// the result.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The singular is for exactly 1: "0 keys", "1 key", "2 keys".
std::string Keys(uint64_t count) { return fmt::format("{} key{}", count, count == 1 ? "" : "s"); }

// The path the index file is created under: ".ntx" added when the name has
// no extension, as the creation adds it.
std::string IndexFilePath(const std::string& file) {
  // Only the last component of the path is searched for an extension: "data.v2/byname" becomes
  // "data.v2/byname.ntx", while "byname.idx" stays as given. The result serves only the question
  // whether the file stood before; CreateIndex gets the name as typed.
  std::filesystem::path path(file);
  if (!path.has_extension()) path += ".ntx";
  return path.string();
}

// Whether an entry of that name exists (a link counts, wherever it leads).
bool Exists(const std::string& path) {
  // This overload reports failure through the error code instead of throwing. A path that cannot
  // be examined then has an unknown status, which exists() answers with false.
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// The values as typed, texts still in UTF-8. An empty text or a zero in next, record or start
// means that the option was not given; the test for a plain index in RunIndex relies on these
// defaults.
struct IndexArgs {
  std::string table;
  std::string file;
  std::string key;
  std::string forCondition;
  std::string whileCondition;
  bool unique = false;
  bool descending = false;
  std::string name;
  uint32_t next = 0;
  uint32_t record = 0;
  uint32_t start = 0;
  std::string follow;
  bool manyReaders = false;
  bool quiet = false;
  bool force = false;
};

// An order name is a word: letters, digits and _, so that no name the file
// holds reads as a path or an option where a later command takes it.
void CheckOrderName(const std::string& name) {
  for (const char c : name) {
    // Bytes from 0x80 up pass as well: the argument is UTF-8 here, and a letter such as ü arrives
    // as two such bytes. The cast is needed because where char is signed those bytes are negative
    // and would fail the comparison. An empty name passes too, as the loop has nothing to test.
    const bool word = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                      static_cast<unsigned char>(c) >= 0x80;
    if (!word) ThrowUsage("--name: '" + name + "' is not an order name: use letters, digits and _");
  }
}

// Arguments are tested in order of cost: the name before the table is opened, the conditions once
// there is a table to compile them against, and only then does the build begin. A test that throws
// therefore leaves an existing index file untouched.
int RunIndex(const IndexArgs& args, Context& context) {
  CheckOrderName(args.name);
  OpenedTable opened = OpenTable(context, args.table, Access::kWrite);
  quoril::Table& table = *opened.table;
  // The options carry only a flag for --follow, not the file, so the index to follow has to be
  // open in the table before CreateIndex is called.
  if (!args.follow.empty()) OpenIndexes(table, args.follow);
  quoril::IndexOptions options;
  // Expressions are converted from the command line's UTF-8 with the table's own codec; the second
  // argument names the option the text came from.
  options.key = opened.codec.FromUtf8(args.key, "--key");
  // Conditions that give no logical value are refused before the file is made.
  if (!args.forCondition.empty()) (void)Condition(table, opened.codec, args.forCondition, "--for");
  // The Condition is built for its checks alone and dropped at once. The build gets the expression
  // as text, through options.whileCondition.
  if (!args.whileCondition.empty()) (void)Condition(table, opened.codec, args.whileCondition, "--while");
  options.condition = opened.codec.FromUtf8(args.forCondition, "--for");
  options.whileCondition = opened.codec.FromUtf8(args.whileCondition, "--while");
  options.unique = args.unique;
  options.descending = args.descending;
  options.name = opened.codec.FromUtf8(args.name, "--name");
  options.next = args.next;
  options.record = args.record;
  options.start = args.start;
  options.followOrder = !args.follow.empty();
  options.replaceAnyFile = args.force;
  // Has to be asked before CreateIndex: after a successful build the file exists in either case,
  // and "replaced" could no longer be told from new.
  const bool replacing = Exists(IndexFilePath(args.file));
  options.manyReaders = args.manyReaders;
  const Clock::time_point start = Clock::now();
  uint64_t keys = 0;
  {
    // The bar lives in this block only, so it is destroyed before the result line is printed. Its
    // total is the table's record count, although a scan limited by --next or --while may end well
    // short of it.
    Progress progress(args.quiet ? nullptr : "indexing", table.RecCount());
    // The callback holds the bar by reference while options outlives the block, so options must
    // not be used for another build further down.
    options.progress = [&progress](uint64_t records) {
      progress.Update(records, records);
      return true;
    };
    options.progressEvery = kProgressEvery;
    table.CreateIndex(args.file, options);
    // The sorted build of a plain index gives every record its key; the
    // others are counted (a walk of the tree).
    const bool plain = options.condition.empty() && !options.unique && !options.descending &&
                       options.whileCondition.empty() && options.next == 0 && options.record == 0 &&
                       options.start == 0 && !options.followOrder;
    // Both counts need the open table, so they are taken before Close. With --quiet the number is
    // not shown, and the walk is saved.
    if (!args.quiet) keys = plain ? table.RecCount() : table.KeyCount();
  }
  // Closing comes before the result line, so that an exception from it leaves no line claiming
  // success.
  table.Close();
  if (!args.quiet) {
    fmt::print("{}: {}{} in {:.2f} s\n", args.file, replacing ? "replaced, " : "", Keys(keys), SecondsSince(start));
  }
  return kExitOk;
}

struct ReindexArgs {
  std::string table;
  std::vector<std::string> files;
};

int RunReindex(const ReindexArgs& args, Context& context) {
  OpenedTable opened = OpenTable(context, args.table, Access::kWrite);
  quoril::Table& table = *opened.table;
  // Opened in the order given, which numbers them 1, 2 and so on; the counting loop below relies
  // on that.
  for (const std::string& file : args.files) OpenIndexes(table, file);
  const Clock::time_point start = Clock::now();
  {
    // Each index takes its own pass over the records, so the total is their product: 5000 records
    // and 2 files make 10000 steps.
    Progress progress("reindexing", table.RecCount() * args.files.size());
    table.Reindex(
        [&progress](uint64_t records) {
          progress.Update(records, records);
          return true;
        },
        kProgressEvery);
  }
  std::vector<uint64_t> keys;
  // Order numbers start at 1 but the vectors at 0: the count of order 1 goes to keys[0], beside
  // files[0]. SetOrder comes first because KeyCount takes no order and counts the current one.
  for (uint32_t n = 1; n <= args.files.size(); ++n) {
    table.SetOrder(n);
    keys.push_back(table.KeyCount());
  }
  table.Close();
  // The counts were gathered beforehand because the table is already closed here.
  for (size_t i = 0; i < args.files.size(); ++i) fmt::print("{}: {}\n", args.files[i], Keys(keys[i]));
  fmt::print("rebuilt {} index{} in {:.2f} s\n", args.files.size(), args.files.size() == 1 ? "" : "es",
             SecondsSince(start));
  return kExitOk;
}

}  // namespace

Command AddIndexCommand(CLI::App& app) {
  // CLI11 keeps references to these fields and writes to them while parsing, after this function
  // has returned. The copy of the pointer in the handler keeps the struct alive until then.
  auto args = std::make_shared<IndexArgs>();
  CLI::App* sub = AddSubcommand(app, "index", "create an index file from a table's records", kIndexUsage);
  sub->add_option("table", args->table, "the table file")->required();
  sub->add_option("file", args->file, "the index file to create")->required();
  sub->add_option("--key", args->key, "the key expression")->required();
  sub->add_option("--for", args->forCondition, "only records for which this condition holds get a key");
  sub->add_option("--while", args->whileCondition, "the scan ends at the first record where this fails");
  sub->add_flag("--unique", args->unique, "one key per distinct value");
  sub->add_flag("--descending", args->descending, "keys from high to low");
  sub->add_option("--name", args->name, "the order's name inside the file (at most 13 characters)");
  sub->add_option("--next", args->next, "scan at most N records")->check(RecordCount());
  sub->add_option("--record", args->record, "scan record N only (with --next: from there)")
      ->check(RecordCount());
  sub->add_option("--start", args->start, "start the scan at record N")->check(RecordCount());
  sub->add_option("--follow", args->follow, "scan in the key order of this index file");
  sub->add_flag("--many-readers", args->manyReaders, "the file uses the many-readers lock protocol");
  sub->add_flag("--quiet", args->quiet, "print nothing, draw no progress bar");
  sub->add_flag("--force", args->force, "replace FILE even when it is not an index file");
  return Command{sub, [args](Context& context) { return RunIndex(*args, context); }};
}

Command AddReindexCommand(CLI::App& app) {
  auto args = std::make_shared<ReindexArgs>();
  CLI::App* sub = AddSubcommand(app, "reindex", "rebuild index files from a table's records", kReindexUsage);
  sub->add_option("table", args->table, "the table file")->required();
  // Being required, the list has at least one file, so RunReindex never works with an empty one.
  sub->add_option("files", args->files, "the index files")->required();
  return Command{sub, [args](Context& context) { return RunReindex(*args, context); }};
}

}  // namespace cli
