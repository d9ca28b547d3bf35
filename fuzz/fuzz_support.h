// What the fuzz targets share: the runtime of the process, a private
// scratch folder, the sample table the index targets open their fuzzed
// index files against, empty index images to seed from, and bounded walks
// through an open table.
//
// Each fuzz target defines LLVMFuzzerTestOneInput in fuzz/NAME_fuzz.cpp. The
// same file is linked either with libFuzzer (the fuzz build) or with
// fuzz/replay_main.cpp, which feeds saved inputs to it (the regression
// tests). A target must give the same outcome for the same input whatever
// ran before it: everything it writes lives in the scratch folder and is
// written anew for each input.
//
// Invariants:
//  (1) One Runtime per process (the API's rule), made on first use and kept
//      until exit.
//  (2) The scratch folder is made under $TMPDIR (else /dev/shm, else /tmp)
//      on first use and removed at exit with everything in it.
//  (3) Every walk is bounded by a step count, so that a damaged file whose
//      moves never end cannot hang a target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "api/quoril.h"

namespace quoril_fuzz {

// The runtime of this process, with a small page cache so that evictions
// are exercised too.
quoril::Runtime& SharedRuntime();

// The scratch folder of this process; "" when none could be made (a target
// then does nothing).
const std::string& ScratchFolder();
// ScratchFolder()/name.
std::string ScratchPath(const std::string& name);

// Writes bytes to path, replacing the file. false on failure.
bool WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// The sample table: NAME C 10, NUM N 8 2, BORN D, OK L, NOTES M, with
// kSampleRecords records (every fifth deleted, every third with a memo).
constexpr uint32_t kSampleRecords = 120;
constexpr uint32_t kNameWidth = 10;
constexpr uint32_t kNumWidth = 8;
constexpr uint32_t kNumDecimals = 2;
// Creates the sample table at path (its memo file beside it). With an index
// path, that index (an empty one, see EmptyIndexImage) is opened before the
// records are appended, so that it ends up holding their keys.
void CreateSampleTable(const std::string& path, const std::string& indexPath);
// The bytes of the sample table and of its memo file, made once per process
// in the scratch folder.
struct TableImage {
  std::vector<uint8_t> table;
  std::vector<uint8_t> memo;
};
const TableImage& SampleTableImage();
// Writes the sample table to ScratchPath(base + ".dbf") and its memo file
// beside it; returns the table's path.
std::string WriteSampleTable(const std::string& base);

// An index over the sample table to seed from.
struct IndexShape {
  std::string keyExpr;       // e.g. "NAME"
  uint32_t uiKeyLen;         // 1..256
  uint32_t uiKeyDec = 0;
  bool fUnique = false;
  bool fDescend = false;
  std::string forExpr;       // "" none
};
// The index shapes the seeds cover: a character key, a numeric key, a date
// key through an expression, a unique one, a descending one, a conditional one.
std::vector<IndexShape> SampleIndexShapes();
// The image of an empty index of shape: its header and one empty root leaf.
std::vector<uint8_t> EmptyIndexImage(const IndexShape& shape);

// Opens the table at tablePath with options and the index at indexPath as
// its order. Throws quoril::Error as the API does.
std::unique_ptr<quoril::Table> OpenWithIndex(const std::string& tablePath, const std::string& indexPath,
                                             const quoril::OpenOptions& options);
// The same, read-only.
std::unique_ptr<quoril::Table> OpenReadOnlyWithIndex(const std::string& tablePath, const std::string& indexPath);

// Positions and reads: every call's failure (quoril::Error) is caught and
// the walk goes on with the next step.
// Goes top, skips forward at most maxSteps, goes bottom, skips back at most
// maxSteps, reading the record number and every field on the way.
void WalkTable(quoril::Table& table, uint32_t maxSteps);
// Reads every field of the current record.
void ReadRecord(quoril::Table& table);
// Seeks text in the controlling order (soft or exact, first or last) through
// the method table; the status is ignored.
void SeekText(quoril::Table& table, const std::string& text, bool fSoft, bool fLast);

// Verifies the index file at path with the verifier and returns its problem
// count; reads through the API's own report on the file too.
uint64_t VerifyIndexFile(const std::string& path);

}  // namespace quoril_fuzz
