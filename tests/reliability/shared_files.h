// Test support for many processes on one shared table: the table and its
// three indexes, writer and reader processes that work on them through the
// C++ API, the writers' logs, and the comparison of the files with what the
// logs say was committed.
//
// The table: ID N 8, NAME C 8, VAL N 4. Its indexes:
//   byname.ntx  NAME, the many-readers lock protocol
//   byval.ntx   VAL, the host's exclusive lock at the high lock offset
//   lowid.ntx   ID FOR VAL < 500, the host's exclusive lock
// Records never move (no pack), so a record number names a record for good.
//
// A writer logs each change in two lines, written while it holds the
// record's lock: the intent ("I <ns> A|U|D|R <recno> <id> <name> <val>")
// before the change and "C" once Commit returned. Changes to one record are
// thus ordered by their intents' clock. A writer killed between the two
// leaves an intent without "C": that change may or may not be in the files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "abi/records.h"
#include "api/index_check.h"
#include "api/quoril.h"
#include "host/settings.h"

using namespace quoril::host;

namespace reliability {

constexpr uint32_t kSeeded = 200;        // records the table starts with
// Writers append while the table is smaller: a reader's KeyCount walks a
// whole index under its lock, and on a table that grows without end those
// walks keep the writers from the exclusive locks past any timeout.
constexpr uint32_t kMostRecords = 3000;
constexpr uint32_t kLowValue = 500;      // lowid.ntx holds the records with VAL below it
constexpr uint32_t kLockTimeoutMs = 10000;

struct IndexShape {
  const char* file;
  const char* key;
  const char* forExpr;  // "" for none
  bool multiReader;     // setting 106
  bool highOffset;      // setting 107
};
inline const IndexShape kIndexes[] = {
    {"byname.ntx", "NAME", "", true, false},
    {"byval.ntx", "VAL", "", false, true},
    {"lowid.ntx", "ID", "VAL < 500", false, false},
};

inline uint64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// One record as the logs and the checks see it.
struct Row {
  uint32_t id = 0;
  std::string name;  // without its padding
  uint32_t val = 0;
  bool deleted = false;
  bool operator==(const Row& o) const {
    return id == o.id && name == o.name && val == o.val && deleted == o.deleted;
  }
};

inline std::string Describe(const Row& r) {
  std::string text(1, '{');
  text += std::to_string(r.id) + " '" + r.name + "' " + std::to_string(r.val);
  text += r.deleted ? " deleted}" : "}";
  return text;
}

inline std::string RandomName(std::mt19937& rng) {
  std::string name(8, 'A');
  for (char& c : name) c = static_cast<char>('A' + rng() % 8);
  return name;
}
inline Row SeedRow(uint32_t recNo) {
  std::mt19937 rng(recNo);
  return Row{recNo, RandomName(rng), recNo * 7 % 1000, false};
}

inline std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline Row ReadRow(quoril::Table& t) {
  Row r;
  const quoril::Value id = t.Get("ID");
  const quoril::Value val = t.Get("VAL");
  r.id = id.kind == quoril::Value::Kind::kNumber ? static_cast<uint32_t>(id.number) : 0;
  r.val = val.kind == quoril::Value::Kind::kNumber ? static_cast<uint32_t>(val.number) : 0;
  r.name = Trimmed(t.Get("NAME").text);
  r.deleted = t.Deleted();
  return r;
}

inline void PutRow(quoril::Table& t, const Row& r) {
  t.Put("ID", quoril::Value::Number(r.id));
  t.Put("NAME", quoril::Value::Text(r.name));
  t.Put("VAL", quoril::Value::Number(r.val));
}

// Creates the index so shaped on the open, exclusive table with the lock
// protocol and offset it asks for (settings 106 and 107).
inline void CreateIndex(quoril::Table& table, const std::string& dir, const IndexShape& shape) {
  HostSettings settings = CurrentSettings();
  const HostSettings saved = settings;
  settings.fMultiReader = shape.multiReader;
  settings.fHighLockOffset = shape.highOffset;
  SetHostSettings(settings);
  quoril::IndexOptions options;
  options.key = shape.key;
  options.condition = shape.forExpr;
  try {
    table.CreateIndex(dir + "/" + shape.file, options);
  } catch (...) {
    SetHostSettings(saved);
    throw;
  }
  SetHostSettings(saved);
}

// Rebuilds every index of the table in dir from its records (Reindex), as
// a repair after a kill does; the files keep their lock protocol and offset.
inline void RebuildIndexes(const std::string& dir) {
  quoril::Runtime runtime;
  auto table = runtime.Open(dir + "/soak.dbf");
  for (const IndexShape& shape : kIndexes) table->OpenIndex(dir + "/" + shape.file);
  table->Reindex();
  EXPECT_EQ(table->OrderInfo("BYVAL").lockOffset, 0xFFFFFFFFu);
  table->Close();
}

// Creates the table with its kSeeded records and its indexes in dir.
inline void MakeSharedTable(const std::string& dir) {
  quoril::Runtime runtime;
  auto table = runtime.Create(dir + "/soak.dbf",
                              {{"ID", 'N', 8, 0}, {"NAME", 'C', 8, 0}, {"VAL", 'N', 4, 0}});
  for (uint32_t r = 1; r <= kSeeded; ++r) {
    table->Append();
    PutRow(*table, SeedRow(r));
    table->Commit();
  }
  for (const IndexShape& shape : kIndexes) CreateIndex(*table, dir, shape);
  table->Close();
}

inline std::unique_ptr<quoril::Table> OpenShared(quoril::Runtime& runtime, const std::string& dir,
                                                 bool readOnly) {
  quoril::OpenOptions options;
  options.shared = true;
  options.readOnly = readOnly;
  auto table = runtime.Open(dir + "/soak.dbf", options);
  for (const IndexShape& shape : kIndexes) table->OpenIndex(dir + "/" + shape.file);
  return table;
}

// What one process did, sent back to the parent.
struct Tally {
  uint64_t ops = 0;
  uint64_t lockErrors = 0;   // a lock not had within the timeout
  uint64_t otherErrors = 0;  // any other Error
  char firstError[240] = {};
};

// When this process began to work (for the times of its errors).
inline uint64_t StartNs() {
  static const uint64_t start = NowNs();
  return start;
}

inline void NoteError(Tally* tally, const quoril::Error& e) {
  (e.GenCode() == kGenLock ? tally->lockErrors : tally->otherErrors) += 1;
  if (tally->firstError[0] == '\0') {
    std::snprintf(tally->firstError, sizeof tally->firstError, "%s (%s, at %llu ms)", e.what(),
                  e.FileName().c_str(), static_cast<unsigned long long>((NowNs() - StartNs()) / 1000000));
  }
}

// Appends one log line with a single write, so that a kill leaves whole lines.
inline void LogLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
}

inline std::string IntentLine(char op, uint32_t recNo, const Row& r) {
  return "I " + std::to_string(NowNs()) + " " + op + " " + std::to_string(recNo) + " " +
         std::to_string(r.id) + " " + (r.name.empty() ? "-" : r.name) + " " + std::to_string(r.val);
}

// A writer: appends, changes keys, deletes and recalls under record locks
// until deadlineNs, logging to logPath. Ids are writer * 1000000 + a sequence.
inline Tally RunWriter(const std::string& dir, uint32_t writer, uint64_t deadlineNs,
                       const std::string& logPath) {
  Tally tally;
  (void)StartNs();
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  std::mt19937 rng(writer * 7919 + static_cast<uint32_t>(NowNs()));
  quoril::RuntimeOptions options;
  options.lockTimeoutMs = kLockTimeoutMs;
  quoril::Runtime runtime(options);
  std::unique_ptr<quoril::Table> t;
  try {
    t = OpenShared(runtime, dir, false);
  } catch (const quoril::Error& e) {
    NoteError(&tally, e);
    return tally;
  }
  uint32_t sequence = 0;
  while (NowNs() < deadlineNs) {
    try {
      const uint32_t pick = rng() % 10;
      if (pick < 4 && t->RecCount() < kMostRecords) {
        t->Append();  // stands on the new record, locked
        const Row row{writer * 1000000 + ++sequence, RandomName(rng), uint32_t(rng() % 1000), false};
        LogLine(log, IntentLine('A', t->RecNo(), row));
        PutRow(*t, row);
        t->Commit();
        LogLine(log, "C");
        t->UnlockRecord(t->RecNo());
      } else {
        const uint32_t recNo = 1 + rng() % t->RecCount();
        t->GoTo(recNo);
        // The lock re-reads the record: only then is it the file's.
        if (!t->LockRecord(recNo)) {
          ++tally.lockErrors;  // another process held it past the timeout
          continue;
        }
        Row row = ReadRow(*t);
        const bool change = pick >= 8 || !row.deleted;
        if (pick >= 8) {  // deletes a live record, recalls a deleted one
          LogLine(log, IntentLine(row.deleted ? 'R' : 'D', recNo, row));
          row.deleted ? t->Recall() : t->Delete();
        } else if (change) {
          row.name = RandomName(rng);
          row.val = rng() % 1000;
          LogLine(log, IntentLine('U', recNo, row));
          PutRow(*t, row);
        }
        if (change) {
          t->Commit();
          LogLine(log, "C");
        }
        t->UnlockRecord(recNo);
      }
      ++tally.ops;
    } catch (const quoril::Error& e) {
      NoteError(&tally, e);
      try {
        t->UnlockAll();
      } catch (const quoril::Error&) {
      }
    }
  }
  try {
    t->Close();
  } catch (const quoril::Error& e) {
    NoteError(&tally, e);
  }
  close(log);
  return tally;
}

// A reader: seeks, skips, counts keys and reads scoped ranges until deadlineNs.
inline Tally RunReader(const std::string& dir, uint32_t reader, uint64_t deadlineNs) {
  Tally tally;
  std::mt19937 rng(reader * 104729 + static_cast<uint32_t>(NowNs()));
  quoril::RuntimeOptions options;
  options.lockTimeoutMs = kLockTimeoutMs;
  quoril::Runtime runtime(options);
  std::unique_ptr<quoril::Table> t;
  try {
    t = OpenShared(runtime, dir, true);
  } catch (const quoril::Error& e) {
    NoteError(&tally, e);
    return tally;
  }
  while (NowNs() < deadlineNs) {
    try {
      switch (rng() % 4) {
        case 0: {  // seek a name prefix and read on
          t->SetOrder(1);
          t->Seek(quoril::Value::Text(RandomName(rng).substr(0, 2)), {.soft = true});
          for (int k = 0; k < 5 && !t->Eof(); ++k) t->Skip(1);
          break;
        }
        case 1:
          t->SetOrder(1 + rng() % 3);
          (void)t->KeyCount();
          break;
        case 2: {  // a scoped range of values, in key order
          t->SetOrder(2);
          const uint32_t low = rng() % 1000;
          t->SetScope(quoril::Value::Number(low), quoril::Value::Number(low + 20));
          int n = 0;
          for (quoril::Table& r : t->InOrder()) {
            (void)r.Get("VAL");
            if (++n == 50) break;
          }
          t->ClearScope();
          break;
        }
        default:  // both ends of the conditional index
          t->SetOrder(3);
          t->GoTop();
          t->Skip(10);
          t->GoBottom();
          t->Skip(-3);
          break;
      }
      ++tally.ops;
    } catch (const quoril::Error& e) {
      NoteError(&tally, e);
    }
  }
  try {
    t->Close();
  } catch (const quoril::Error& e) {
    NoteError(&tally, e);
  }
  return tally;
}

// A forked process that runs fn and sends its Tally back.
class Worker {
 public:
  template <class Fn>
  explicit Worker(Fn fn) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      const Tally tally = fn();
      (void)!write(fds[1], &tally, sizeof tally);
      _exit(0);
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ~Worker() {
    if (pid_ > 0) Kill();
    if (fd_ >= 0) close(fd_);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits for the end; false when the process died without its report.
  bool Join(Tally* pTally) {
    const bool got = fd_ >= 0 && read(fd_, pTally, sizeof *pTally) == sizeof *pTally;
    Reap();
    return got;
  }
  void Kill() {
    kill(pid_, SIGKILL);
    Reap();
  }

 private:
  void Reap() {
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int fd_ = -1;
};

// One logged change.
struct Change {
  uint64_t ns = 0;
  char op = 0;  // 'A'ppend, 'U'pdate, 'D'elete, 'R'ecall
  uint32_t recNo = 0;
  Row row;      // the record after the change
  bool committed = false;
};

// Every change of the logs in dir/logs, ordered by their intents' clock.
inline std::vector<Change> ReadLogs(const std::string& dir) {
  std::vector<Change> changes;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/logs")) {
    std::ifstream in(entry.path());
    std::string line;
    const size_t first = changes.size();  // this log's first change
    while (std::getline(in, line)) {
      if (line == "C") {
        if (changes.size() > first) changes.back().committed = true;
        continue;
      }
      std::istringstream words(line);
      std::string tag;
      Change c;
      words >> tag >> c.ns >> c.op >> c.recNo >> c.row.id >> c.row.name >> c.row.val;
      if (tag != "I" || !words) continue;  // a line cut by a kill
      if (c.row.name == "-") c.row.name.clear();
      c.row.deleted = c.op == 'D';
      changes.push_back(c);
    }
  }
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.ns < b.ns; });
  return changes;
}

// What the logs say about one record.
struct Expected {
  bool known = false;        // seeded, or a committed append
  Row row;                   // after its last committed change
  std::vector<Row> maybe;    // changes that may have reached the file after it
};

inline std::map<uint32_t, Expected> ExpectedRecords(const std::vector<Change>& changes) {
  std::map<uint32_t, Expected> expected;
  for (uint32_t r = 1; r <= kSeeded; ++r) expected[r] = Expected{true, SeedRow(r), {}};
  for (const Change& c : changes) {
    Expected& e = expected[c.recNo];
    if (c.committed) {
      e.known = true;
      e.row = c.row;
      e.maybe.clear();
    } else {
      e.maybe.push_back(c.row);
    }
  }
  return expected;
}

// Compares the table in dir with the logs. Exact: every record is what its
// last committed change made it, and there are no others. Otherwise a record
// may also hold a change whose writer was killed before logging its commit,
// and records no log names must be blank (appended by a killed writer).
// Returns the differences, "" when none.
inline std::string CompareWithLogs(const std::string& dir, bool exact, uint64_t* pCommitted) {
  const std::vector<Change> changes = ReadLogs(dir);
  *pCommitted = std::count_if(changes.begin(), changes.end(), [](const Change& c) { return c.committed; });
  std::map<uint32_t, Expected> expected = ExpectedRecords(changes);
  quoril::Runtime runtime;
  quoril::OpenOptions options;
  options.readOnly = true;
  auto t = runtime.Open(dir + "/soak.dbf", options);
  std::string problems;
  for (const auto& [recNo, e] : expected) {
    if (e.known && recNo > t->RecCount()) problems += "record " + std::to_string(recNo) + " is missing\n";
  }
  for (uint32_t recNo = 1; recNo <= t->RecCount(); ++recNo) {
    t->GoTo(recNo);
    const Row actual = ReadRow(*t);
    const Expected& e = expected[recNo];
    bool fits = e.known && actual == e.row;
    if (!exact) {
      fits = fits || std::find(e.maybe.begin(), e.maybe.end(), actual) != e.maybe.end() ||
             (!e.known && actual == Row{});
    }
    if (!fits) {
      problems += "record " + std::to_string(recNo) + " holds " + Describe(actual) + ", the logs say " +
                  (e.known ? Describe(e.row) : std::string("nothing")) + "\n";
    }
  }
  return problems;
}

// Checks the table and each index; returns the findings, a line per file and
// kind with the first one's words, "" when sound.
inline std::string CheckAll(const std::string& dir) {
  quoril::Runtime runtime;
  quoril::OpenOptions options;
  options.shared = true;
  options.readOnly = true;
  options.lenient = true;
  auto t = runtime.Open(dir + "/soak.dbf", options);
  std::string findings;
  std::vector<quoril::CheckReport> reports{quoril::CheckTable(*t)};
  for (const IndexShape& shape : kIndexes) reports.push_back(quoril::CheckIndex(*t, dir + "/" + shape.file));
  for (const quoril::CheckReport& report : reports) {
    for (const auto& [kind, count] : report.counts) {
      const auto first = std::find_if(report.findings.begin(), report.findings.end(),
                                      [&](const quoril::CheckFinding& f) { return f.kind == kind; });
      findings += std::filesystem::path(report.path).filename().string() + ": " + std::to_string(count) +
                  " " + kind + (first != report.findings.end() ? " (" + first->words + ")" : "") + "\n";
    }
  }
  return findings;
}

}  // namespace reliability
