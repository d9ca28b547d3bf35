// Test support for the table layer's tests: file bytes, a sample table, and
// a status check that prints the table's error detail.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/dates.h"
#include "host/dbf/table.h"
#include "tests/host/host_test_support.h"

using namespace quoril::host;

namespace dbf_test {

using test_support::ScratchDir;

// Success of a table call, or its status and error detail.
inline ::testing::AssertionResult Ok(uint32_t status, const DbfTable& table) {
  if (status == 0) return ::testing::AssertionSuccess();
  const HostError& e = table.LastError();
  return ::testing::AssertionFailure()
         << "status " << status << " (" << e.uiGenCode << "/" << e.uiSubCode << ", os "
         << e.uiOsCode << ") " << e.operation << " " << e.fileName << ": " << e.detail;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Field indexes of the sample table.
enum SampleField : uint32_t { kName = 0, kAmount = 1, kBorn = 2, kOk = 3, kNote = 4 };

inline std::vector<DbfFieldDef> SampleFields(bool fMemo) {
  std::vector<DbfFieldDef> defs = {
      {"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}};
  if (fMemo) defs.push_back({"NOTE", 'M', 10, 0});
  return defs;
}

inline std::string SampleName(uint32_t k) { return "NAME" + std::to_string(k); }
inline double SampleAmount(uint32_t k) { return k * 1.25; }
inline uint32_t SampleDay(uint32_t k) { return DayNumberFromCivil(2000, 1, 1) + k; }
inline std::string SampleNote(uint32_t k) { return "memo of record " + std::to_string(k); }

// Appends records from..to (1-based numbers used for the values) to an open table.
inline ::testing::AssertionResult AppendSample(DbfTable& t, uint32_t from, uint32_t to) {
  for (uint32_t k = from; k <= to; ++k) {
    uint32_t status = t.Append();
    if (status == 0) status = t.PutText(kName, SampleName(k));
    if (status == 0) status = t.PutNumber(kAmount, SampleAmount(k));
    if (status == 0) status = t.PutDate(kBorn, SampleDay(k));
    if (status == 0) status = t.PutLogical(kOk, k % 2 ? DbfLogical::kTrue : DbfLogical::kFalse);
    if (status == 0 && t.Fields().size() > kNote) status = t.PutMemo(kNote, SampleNote(k));
    if (status == 0) status = t.Commit();
    if (status != 0) return Ok(status, t);
  }
  return ::testing::AssertionSuccess();
}

// Creates a closed sample table of n records.
inline ::testing::AssertionResult MakeSample(const std::string& path, uint32_t n, bool fMemo) {
  DbfTable t;
  const std::vector<DbfFieldDef> defs = SampleFields(fMemo);
  uint32_t status = t.Create(path, defs);
  if (status != 0) return Ok(status, t);
  ::testing::AssertionResult appended = AppendSample(t, 1, n);
  if (!appended) return appended;
  return Ok(t.Close(), t);
}

// The test name of a parameter with a `name` text: letters and digits as
// they are, every other character '_'.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string n = info.param.name;
    for (char& ch : n) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
  }
};

// The name field of the current record without its padding.
inline std::string NameOf(DbfTable& t) {
  std::string_view text;
  if (t.GetText(kName, &text) != 0) return "<error>";
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace dbf_test
