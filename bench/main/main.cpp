// quoril-bench: QUORIL against SQLite in one run, on the same generated
// tables (bench/main/workload.h), each operation on each side, and a table
// of both figures with their ratio and the goal of each row.
//
//   quoril-bench [--records N] [--seeks N] [--changes N] [--group-changes N]
//                [--shared-seconds S] [--rounds N] [--mixed-small N]
//                [--mixed-large N] [--mixed-ops N] [--dir DIR]
//
// Rows, in the order they run (each side's files stay for the next row):
// appends with the KEY index kept current (which make the tables), appends
// to a table without an index, index builds on KEY and on
// UPPER(NAME)+DTOS(BORN), exact seeks, a scan in KEY order, range counts,
// the check of the table with four indexes and the import of the records'
// CSV (both through each side's own command-line tool: `quoril check`,
// `quoril import`; the sqlite3 shell's PRAGMA integrity_check and .import),
// key changes to distinct keys and among four values, and the shared run:
// 4 reader processes and 1 writer process on the KEY index at once, for
// each side in turn, counting operations per second per process. The shared
// run's processes are this program again, started with --role, and so is
// the small process that runs each tool and measures its memory. The whole
// series runs --rounds times (default 2), each in a folder of its own, and
// the table shows each round's speed and their spread.
//
// Then the mixed day (sides.h) at two sizes, once per round: the cost of an
// update, a delete and an append with six indexes, and its growth from the
// small table to the large one (goal for QUORIL: at most 1.5x).
//
// After each round's rows and each mixed day, `quoril check` verifies every
// index QUORIL's side wrote; an unsound one ends the run with exit 1.
//
// Times are wall-clock; QUORIL's index build sorts on every core. The
// files live in a new folder under DIR (default: the system's temporary
// folder), removed at the end. Exit 0 when every row ran, 1 otherwise
// (a missed goal is reported, not an error).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "bench/main/machine.h"
#include "bench/main/sides.h"
#include "bench/main/workload.h"

namespace bench {

namespace {

constexpr uint32_t kReaders = 4;
constexpr uint64_t kWriterSeed = 7;
constexpr auto kSharedStartDelay = std::chrono::milliseconds(1500);  // time for every process to open the files
constexpr const char* kTargetsFile = "/targets.txt";

struct Settings {
  uint32_t records = 1'000'000;
  uint32_t seeks = 100'000;
  uint32_t changes = 100'000;
  uint32_t groupChanges = 10'000;
  double sharedSeconds = 3;
  uint32_t rounds = 2;
  uint32_t mixedSmall = 200'000, mixedLarge = 2'000'000, mixedOps = 30'000;
  std::string dir;  // "" = the system's temporary folder
  // A shared-run process: its role and its window.
  std::string role;
  int64_t startMs = 0, endMs = 0;
  // The "measure" role: the command it runs and the file it writes the
  // command's peak memory to.
  std::string command, peakFile;
};

// One row of the table in one round: both figures, whether less is better,
// and the goal (QUORIL's speed as a multiple of SQLite's; 0 = none).
struct Result {
  std::string what;
  double quoril, sqlite;
  bool seconds;  // true: times (less is better); false: operations per second
  double goal;
  double Speed() const { return seconds ? sqlite / quoril : quoril / sqlite; }
};

// A command's wall-clock seconds and the peak resident memory (MiB) of it
// and the processes it waited for.
struct CommandCost {
  double seconds;
  double peakMiB;
};

int64_t MsOf(WallClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
WallClock::time_point TimeOf(int64_t ms) { return WallClock::time_point(std::chrono::milliseconds(ms)); }

bool ParseArgs(int argc, char** argv, Settings* s) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--records") s->records = static_cast<uint32_t>(std::stoul(value));
    else if (name == "--seeks") s->seeks = static_cast<uint32_t>(std::stoul(value));
    else if (name == "--changes") s->changes = static_cast<uint32_t>(std::stoul(value));
    else if (name == "--group-changes") s->groupChanges = static_cast<uint32_t>(std::stoul(value));
    else if (name == "--shared-seconds") s->sharedSeconds = std::stod(value);
    else if (name == "--rounds") s->rounds = static_cast<uint32_t>(std::stoul(value));
    else if (name == "--mixed-small") s->mixedSmall = static_cast<uint32_t>(std::stoul(value));
    else if (name == "--mixed-large") s->mixedLarge = static_cast<uint32_t>(std::stoul(value));
    else if (name == "--mixed-ops") s->mixedOps = static_cast<uint32_t>(std::stoul(value));
    else if (name == "--dir") s->dir = value;
    else if (name == "--role") s->role = value;
    else if (name == "--start") s->startMs = std::stoll(value);
    else if (name == "--end") s->endMs = std::stoll(value);
    else if (name == "--command") s->command = value;
    else if (name == "--peak-file") s->peakFile = value;
    else return false;
  }
  return argc % 2 == 1 && s->records > 0 && s->seeks > 0 && s->rounds > 0;
}

std::vector<std::string> ReadTargets(const std::string& dir) {
  std::ifstream in(dir + kTargetsFile);
  std::vector<std::string> targets;
  for (std::string line; std::getline(in, line);) targets.push_back(line);
  if (targets.empty()) throw std::runtime_error("no seek targets in " + dir + kTargetsFile);
  return targets;
}

// A shared-run process: prints its operation count.
int RunRole(const Settings& s) {
  const WallClock::time_point start = TimeOf(s.startMs), end = TimeOf(s.endMs);
  uint64_t ops = 0;
  if (s.role == "quoril-reader") ops = QuorilReader(s.dir, ReadTargets(s.dir), start, end);
  else if (s.role == "sqlite-reader") ops = SqliteReader(s.dir, ReadTargets(s.dir), start, end);
  else if (s.role == "quoril-writer") ops = QuorilWriter(s.dir, s.records, kWriterSeed, start, end);
  else if (s.role == "sqlite-writer") ops = SqliteWriter(s.dir, s.records, kWriterSeed, start, end);
  else throw std::runtime_error("unknown role " + s.role);
  std::printf("%llu\n", static_cast<unsigned long long>(ops));
  return 0;
}

std::string Self() {
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) throw std::runtime_error("cannot find this program");
  return self;
}

// Runs a shell command in a child and waits for it; returns its exit
// status and its peak resident memory in KiB (that of the command and of
// the processes it waited for).
std::pair<int, long> RunShell(const std::string& command) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start " + command);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) throw std::runtime_error("lost " + command);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, usage.ru_maxrss};
}

// The "measure" role: runs the command and writes its peak memory (KiB) to
// the peak file. A child forked from this large program starts with this
// program's resident memory as its peak, which would count as the tool's;
// this role is started by exec, small, and forks the command from there.
int MeasureRole(const Settings& s) {
  const auto [status, peakKiB] = RunShell(s.command);
  std::ofstream(s.peakFile) << peakKiB << "\n";
  return status;
}

// Runs a shell command through the measure role; throws when it fails.
CommandCost RunCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  char peakPath[] = "/tmp/quoril-bench-peak-XXXXXX";
  const int fd = mkstemp(peakPath);
  if (fd < 0) throw std::runtime_error("cannot make a temporary file");
  close(fd);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start " + command);
  if (child == 0) {
    const std::string self = Self();
    execl(self.c_str(), self.c_str(), "--role", "measure", "--command", command.c_str(), "--peak-file", peakPath,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  const bool ran = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const double seconds = Since(start);
  long peakKiB = 0;
  std::ifstream(peakPath) >> peakKiB;
  std::remove(peakPath);
  if (!ran) throw std::runtime_error("failed: " + command);
  return {seconds, static_cast<double>(peakKiB) / 1024.0};
}

// Operations per second of each process of one side's shared run: the
// readers first, the writer last.
std::vector<double> SharedRun(const Settings& s, const std::string& dir, const char* side) {
  const WallClock::time_point start = WallClock::now() + kSharedStartDelay;
  const auto length = std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(s.sharedSeconds));
  const std::string common = fmt::format("--dir '{}' --records {} --start {} --end {}", dir, s.records, MsOf(start),
                                         MsOf(start + length));
  std::vector<FILE*> processes;
  for (uint32_t i = 0; i <= kReaders; ++i) {
    const char* role = i < kReaders ? "reader" : "writer";
    const std::string command = fmt::format("'{}' --role {}-{} {}", Self(), side, role, common);
    FILE* process = popen(command.c_str(), "r");
    if (process == nullptr) throw std::runtime_error("cannot start " + command);
    processes.push_back(process);
  }
  std::vector<double> perSecond;
  bool ok = true;
  for (FILE* process : processes) {
    unsigned long long ops = 0;
    ok = std::fscanf(process, "%llu", &ops) == 1 && ok;
    ok = pclose(process) == 0 && ok;
    perSecond.push_back(static_cast<double>(ops) / s.sharedSeconds);
  }
  if (!ok) throw std::runtime_error(std::string("a process of the shared run of ") + side + " failed");
  return perSecond;
}

double Average(const std::vector<double>& v, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += v[i];
  return sum / static_cast<double>(n);
}

std::string Figure(double v, bool seconds) {
  if (seconds) return fmt::format("{:.3f} s", v);
  return fmt::format("{:.0f}/s", v);
}

// The rows of every round side by side: the first round's figures, each
// round's speed and their spread; the goal is judged on the lowest speed.
void PrintTable(const std::vector<std::vector<Result>>& rounds) {
  fmt::print("\n{:<56} {:>12} {:>12}", "", "QUORIL", "SQLite");
  for (size_t r = 0; r < rounds.size(); ++r) fmt::print(" {:>9}", fmt::format("speed {}", r + 1));
  fmt::print(" {:>7}  {}\n", "spread", "goal");
  for (size_t i = 0; i < rounds[0].size(); ++i) {
    const Result& first = rounds[0][i];
    double low = first.Speed(), high = first.Speed();
    fmt::print("{:<56} {:>12} {:>12}", first.what, Figure(first.quoril, first.seconds),
               Figure(first.sqlite, first.seconds));
    for (const std::vector<Result>& round : rounds) {
      low = std::min(low, round[i].Speed());
      high = std::max(high, round[i].Speed());
      fmt::print(" {:>8.2f}x", round[i].Speed());
    }
    std::string goal = "";
    if (first.goal > 0) goal = fmt::format("{}x: {}", first.goal, low >= first.goal ? "met" : "missed");
    fmt::print(" {:>6.0f}%  {}\n", 100 * (high - low) / low, goal);
  }
  fmt::print("\nspeed: SQLite's time / QUORIL's (rates: QUORIL's / SQLite's); above 1 QUORIL is faster\n");
}

std::string Count(uint32_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Runs one row on both sides (QUORIL first) and prints it as it goes.
Result Row(const std::string& what, double goal, Side& quoril, Side& sqlite,
           const std::function<double(Side&)>& run) {
  fmt::print("{:<56} ", what);
  std::fflush(stdout);
  const double q = run(quoril);
  const double l = run(sqlite);
  fmt::print("{:.3f} s, {:.3f} s\n", q, l);
  return Result{what, q, l, true, goal};
}

// A row of the two sides' own tools, run as processes; prints the peak
// memory too.
Result ToolRow(const std::string& what, double goal, const std::string& quorilCommand,
               const std::string& sqliteCommand) {
  fmt::print("{:<56} ", what);
  std::fflush(stdout);
  const CommandCost q = RunCommand(quorilCommand), l = RunCommand(sqliteCommand);
  fmt::print("{:.3f} s ({:.0f} MiB), {:.3f} s ({:.0f} MiB)\n", q.seconds, q.peakMiB, l.seconds, l.peakMiB);
  return Result{what, q.seconds, l.seconds, true, goal};
}

// One round of every row in dir (a folder of its own).
std::vector<Result> RunRound(const Settings& s, Workload& w, const std::string& dir) {
  w.dir = dir;
  {
    std::ofstream targets(dir + kTargetsFile);
    for (const std::string& t : w.targets) targets << t << '\n';
  }
  const std::string csv = dir + "/records.csv";
  WriteCsv(w, csv);
  const std::string tool = std::filesystem::path(Self()).parent_path() / "quoril";
  std::unique_ptr<Side> quoril = MakeQuorilSide(), sqlite = MakeSqliteSide();
  std::vector<Result> results;
  const std::string n = Count(s.records), seeks = Count(s.seeks), changes = Count(s.changes);
  // Without a batch every QUORIL commit writes its record, while SQLite's
  // series is one transaction: these two rows show the cost of that
  // promise and carry no goal; the batched rows are the comparison.
  constexpr double kNoGoal = 0;
  results.push_back(Row(n + " appends, one index kept current", kNoGoal, *quoril, *sqlite,
                        [&](Side& side) { return side.Appends(w); }));
  results.push_back(Row(n + " appends, no index", kNoGoal, *quoril, *sqlite,
                        [&](Side& side) { return side.AppendsNoIndex(w); }));
  results.push_back(Row(n + " appends in a batch, one index kept current", 1.5, *quoril, *sqlite,
                        [&](Side& side) { return side.AppendsBatched(w, true); }));
  results.push_back(Row(n + " appends in a batch, no index", 1.5, *quoril, *sqlite,
                        [&](Side& side) { return side.AppendsBatched(w, false); }));
  results.push_back(Row("index build, " + n + " records, KEY (C 10)", 5, *quoril, *sqlite,
                        [&](Side& side) { return side.BuildKeyIndex(w); }));
  results.push_back(Row("index build, " + n + " records, UPPER(NAME)+DTOS(BORN)", 5, *quoril, *sqlite,
                        [&](Side& side) { return side.BuildCompoundIndex(w); }));
  quoril->BuildGroupIndex(w);
  sqlite->BuildGroupIndex(w);
  quoril->BuildBornIndex(w);
  sqlite->BuildBornIndex(w);
  results.push_back(Row(seeks + " random exact seeks", 2, *quoril, *sqlite,
                        [&](Side& side) { return side.Seeks(w); }));
  results.push_back(Row("full scan in key order", 2, *quoril, *sqlite,
                        [&](Side& side) { return side.ScanInKeyOrder(w); }));
  results.push_back(Row(Count(static_cast<uint32_t>(w.ranges.size())) + " range counts of about " +
                            Count(kRangeKeys) + " keys",
                        2, *quoril, *sqlite, [&](Side& side) { return side.RangeCounts(w); }));
  results.push_back(ToolRow("check of the table with four indexes (tools)", 1, quoril->CheckCommand(w, tool),
                            sqlite->CheckCommand(w, tool)));
  results.push_back(ToolRow("import of " + n + " CSV rows (tools)", 1, quoril->ImportCommand(w, tool, csv),
                            sqlite->ImportCommand(w, tool, csv)));
  results.push_back(Row(changes + " key changes in a batch, distinct keys", 1.5, *quoril, *sqlite,
                        [&](Side& side) { return side.ChangeKeys(w); }));
  results.push_back(Row(Count(static_cast<uint32_t>(w.grpChanges.size())) + " key changes in a batch, 4 key values",
                        0.5, *quoril, *sqlite, [&](Side& side) { return side.ChangeGroups(w); }));
  fmt::print("shared run: {} readers and 1 writer, {:.0f} s per side\n", kReaders, s.sharedSeconds);
  const std::vector<double> q = SharedRun(s, dir, "quoril"), l = SharedRun(s, dir, "sqlite");
  results.push_back(Result{"shared: each of 4 reader processes, seeks", Average(q, kReaders), Average(l, kReaders),
                           false, 0});
  results.push_back(Result{"shared: 1 writer process, key changes", q[kReaders], l[kReaders], false, 0});
  for (const std::string& check : QuorilSeriesChecks(w, tool)) (void)RunCommand(check);  // throws when unsound
  fmt::print("every index QUORIL wrote in this round is sound (quoril check)\n");
  return results;
}

// The mixed day of both sides at one size, in a folder of its own.
std::pair<MixedCosts, MixedCosts> MixedDayAt(const Settings& s, const std::string& dir, uint32_t records) {
  std::filesystem::create_directories(dir);
  const Workload w = MakeWorkload(dir, records, 0, 0, 0);
  const MixedCosts q = QuorilMixedDay(w, s.mixedOps), l = SqliteMixedDay(w, s.mixedOps);
  const std::string tool = std::filesystem::path(Self()).parent_path() / "quoril";
  (void)RunCommand(QuorilMixedDayCheck(w, tool));  // throws when unsound
  fmt::print("mixed day, {} records, {} operations: QUORIL {:.1f} / {:.1f} / {:.1f} us, "
             "SQLite {:.1f} / {:.1f} / {:.1f} us (update / delete / append); its six indexes are sound\n",
             Count(records), Count(s.mixedOps), q.update, q.remove, q.append, l.update, l.remove, l.append);
  return {q, l};
}

void PrintGrowth(const Settings& s, const std::vector<std::pair<MixedCosts, MixedCosts>>& small,
                 const std::vector<std::pair<MixedCosts, MixedCosts>>& large) {
  fmt::print("\nmixed day, six indexes: cost at {} records / cost at {} (goal for QUORIL: at most 1.5x)\n",
             Count(s.mixedLarge), Count(s.mixedSmall));
  const char* kinds[] = {"update", "delete", "append"};
  auto pick = [](const MixedCosts& c, int k) { return k == 0 ? c.update : k == 1 ? c.remove : c.append; };
  for (int k = 0; k < 3; ++k) {
    fmt::print("  {:<8}", kinds[k]);
    double worst = 0;
    for (size_t r = 0; r < small.size(); ++r) {
      const double q = pick(large[r].first, k) / pick(small[r].first, k);
      const double l = pick(large[r].second, k) / pick(small[r].second, k);
      worst = std::max(worst, q);
      fmt::print("  round {}: QUORIL {:.2f}x ({:.1f} -> {:.1f} us), SQLite {:.2f}x", r + 1, q,
                 pick(small[r].first, k), pick(large[r].first, k), l);
    }
    fmt::print("  {}\n", worst <= 1.5 ? "met" : "missed");
  }
}

int RunAll(const Settings& s) {
  namespace fs = std::filesystem;
  const fs::path base = s.dir.empty() ? fs::temp_directory_path() : fs::path(s.dir);
  std::string pattern = (base / "quoril-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a folder under " + base.string());
  const std::string dir = pattern;
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{dir};

  fmt::print("quoril-bench: QUORIL against SQLite {}, {} records, a 64 MiB cache on both sides, {} rounds\n",
             sqlite3_libversion(), Count(s.records), s.rounds);
  fmt::print("machine: {}\nfiles: {}\n", MachineDescription(), dir);
  Workload w = MakeWorkload(dir, s.records, s.seeks, s.changes, s.groupChanges);
  std::vector<std::vector<Result>> rounds;
  for (uint32_t r = 1; r <= s.rounds; ++r) {
    fmt::print("\nround {}\n", r);
    const std::string roundDir = dir + "/round" + std::to_string(r);
    fs::create_directories(roundDir);
    rounds.push_back(RunRound(s, w, roundDir));
    fs::remove_all(roundDir);
  }
  PrintTable(rounds);
  std::vector<std::pair<MixedCosts, MixedCosts>> small, large;
  for (uint32_t r = 1; r <= s.rounds; ++r) {
    fmt::print("\nmixed day, round {}\n", r);
    small.push_back(MixedDayAt(s, dir + "/mixed-small", s.mixedSmall));
    fs::remove_all(dir + "/mixed-small");
    large.push_back(MixedDayAt(s, dir + "/mixed-large", s.mixedLarge));
    fs::remove_all(dir + "/mixed-large");
  }
  PrintGrowth(s, small, large);
  return 0;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
  bench::Settings settings;
  try {
    if (!bench::ParseArgs(argc, argv, &settings)) {
      std::fprintf(stderr,
                   "usage: quoril-bench [--records N] [--seeks N] [--changes N] [--group-changes N]\n"
                   "                    [--shared-seconds S] [--rounds N] [--mixed-small N] [--mixed-large N]\n"
                   "                    [--mixed-ops N] [--dir DIR]\n");
      return 2;
    }
    if (settings.role.empty()) return bench::RunAll(settings);
    return settings.role == "measure" ? bench::MeasureRole(settings) : bench::RunRole(settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quoril-bench: %s\n", e.what());
    return 1;
  }
}
