// The two sides of quoril-bench: the same operations, on the same workload,
// through QUORIL's C++ API and through SQLite's C library. Each timed
// operation returns its wall-clock seconds and throws std::runtime_error
// when it did not do what it should (a seek that found nothing, a scan that
// missed records), so that no figure stands for work left undone.
//
// Fair terms on both sides: a 64 MiB page cache (QUORIL's runtime cache,
// SQLite's cache_size); SQLite with synchronous off, no journal, prepared
// statements and one transaction per operation series; nothing asks the
// system to put the files on disk, on either side. Each side's files are
// its own: QUORIL's table bench.dbf and its indexes, SQLite's bench.sqlite.
//
// The shared run's processes (Reader, Writer) open the files themselves
// and count their operations until the time given.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/main/workload.h"

namespace bench {

constexpr uint64_t kCacheBytes = uint64_t{64} << 20;

using WallClock = std::chrono::system_clock;

class Side {
 public:
  virtual ~Side() = default;
  virtual const char* Name() const = 0;
  // Creates the table with an index on KEY and appends every record.
  virtual double Appends(const Workload& w) = 0;
  // Builds an index on the 10-character KEY, and on UPPER(NAME)+DTOS(BORN).
  virtual double BuildKeyIndex(const Workload& w) = 0;
  virtual double BuildCompoundIndex(const Workload& w) = 0;
  // An index on GRP for the changes among four values; not timed.
  virtual void BuildGroupIndex(const Workload& w) = 0;
  // Exact seeks of every target by KEY, each reading the record's AMOUNT.
  virtual double Seeks(const Workload& w) = 0;
  // Every record in KEY order, reading AMOUNT.
  virtual double ScanInKeyOrder(const Workload& w) = 0;
  // The changes of KEY (with its index open), and of GRP (with its index),
  // as one series: SQLite's one transaction, QUORIL's batch.
  virtual double ChangeKeys(const Workload& w) = 0;
  virtual double ChangeGroups(const Workload& w) = 0;
  // Appends every record to a table of its own that has no index.
  virtual double AppendsNoIndex(const Workload& w) = 0;
  // The appends of Appends (withIndex) or AppendsNoIndex, to a table of
  // their own, as a bulk load makes them: QUORIL in a Batch, SQLite in its
  // one transaction as in the rows above.
  virtual double AppendsBatched(const Workload& w, bool withIndex) = 0;
  // An index on BORN, the fourth one that the check sees; not timed.
  virtual void BuildBornIndex(const Workload& w) = 0;
  // Counts the keys of each of the workload's ranges through the KEY index
  // (a scoped key count; count(*) ... BETWEEN) and checks each count.
  virtual double RangeCounts(const Workload& w) = 0;
  // The shell command of the side's own tool that checks the table and its
  // four indexes (KEY, the compound, GRP, BORN), with tool the QUORIL tool's
  // path; its exit must be 0 and, for SQLite, its output "ok".
  virtual std::string CheckCommand(const Workload& w, const std::string& tool) const = 0;
  // The shell command of the side's own tool that imports the CSV file
  // into a new table of the folder.
  virtual std::string ImportCommand(const Workload& w, const std::string& tool, const std::string& csv) const = 0;
};

std::unique_ptr<Side> MakeQuorilSide();
std::unique_ptr<Side> MakeSqliteSide();

// The shared run's processes, on the files that Appends made (with the KEY
// index): a reader seeks the workload's targets in turn; the writer changes
// random records' KEY to keys drawn from seed. Both wait for start, work
// until end, one operation at a time in its own transaction (its own read
// or write lock), and return the operations done.
uint64_t QuorilReader(const std::string& dir, const std::vector<std::string>& targets, WallClock::time_point start,
                      WallClock::time_point end);
uint64_t QuorilWriter(const std::string& dir, uint32_t records, uint64_t seed, WallClock::time_point start,
                      WallClock::time_point end);
uint64_t SqliteReader(const std::string& dir, const std::vector<std::string>& targets, WallClock::time_point start,
                      WallClock::time_point end);
uint64_t SqliteWriter(const std::string& dir, uint32_t records, uint64_t seed, WallClock::time_point start,
                      WallClock::time_point end);

// The mixed day: a table of a given size with six indexes (KEY, NAME, BORN,
// GRP, AMOUNT, UPPER(NAME)+DTOS(BORN)), then operations drawn at random
// among three kinds: a change of NAME and AMOUNT of a record, the deletion
// of a record (QUORIL's delete mark; SQLite's DELETE), an appended record.
// The mean microseconds of each kind, so that their growth with the table's
// size shows.
struct MixedCosts {
  double update = 0, remove = 0, append = 0;
};
MixedCosts QuorilMixedDay(const Workload& w, uint32_t ops);
MixedCosts SqliteMixedDay(const Workload& w, uint32_t ops);

// The `quoril check` commands (tool: the QUORIL tool's path) that verify
// every index QUORIL's side wrote: in the series, after all its rows (the
// table with its four indexes after the key changes and the shared run's
// writer, and the batched appends' table with its index); in a mixed day,
// after the day (the table with its six indexes). Each must exit 0.
std::vector<std::string> QuorilSeriesChecks(const Workload& w, const std::string& tool);
std::string QuorilMixedDayCheck(const Workload& w, const std::string& tool);

// Seconds since start.
inline double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
