// The fuzz targets' shared parts (see fuzz/fuzz_support.h).
#include "fuzz/fuzz_support.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "abi/coding.h"
#include "abi/methods.h"
#include "abi/records.h"
#include "abi/values.h"
#include "abi/work_area.h"
#include "api/index_report.h"
#include "api/table_access.h"
#include "ntxfile/header.h"
#include "ntxfile/page.h"
#include "ntxfile/verify.h"

namespace quoril_fuzz {
namespace {

constexpr uint64_t kFuzzCacheBytes = 64u * 1024;  // 64 pages: small enough to evict
constexpr uint32_t kFuzzLockTimeoutMs = 0;        // nobody else shares the files

// The scratch folder, removed at exit.
class Scratch {
 public:
  Scratch() {
    // mkdtemp replaces the six X's in pattern itself, so path_ takes the finished name, and only
    // after success. On failure path_ stays empty, which callers of ScratchFolder() test for.
    std::string pattern = BaseFolder() + "/quoril_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  static std::string BaseFolder() {
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the pattern would start with a slash and name a
    // folder in the root.
    if (tmp != nullptr && *tmp != '\0') return tmp;
    std::error_code ignored;
    if (std::filesystem::is_directory("/dev/shm", ignored)) return "/dev/shm";
    return "/tmp";
  }
  std::string path_;
};

// The name repeats every 12 records and the digit every 7, so whole names recur after 84: records
// 1 and 85 are both "Bern1". An index on NAME therefore meets equal keys.
std::string SampleName(uint32_t r) {
  static const char* const kNames[] = {"Ada", "Bern", "clara", "Dora", "Emil", "  Fritz", "Gustav", "hanna",
                                       "Ida", "Jakob", "Karl", "Lea"};
  return std::string(kNames[r % std::size(kNames)]) + std::to_string(r % 7);
}

// The item borrows the characters of text, so text must outlive every use of it.
ValueItem TextItem(const std::string& text) {
  ValueItem item{};
  item.uiType = kTypeString;
  item.uiLen = static_cast<uint32_t>(text.size());
  item.value.uData = reinterpret_cast<uintptr_t>(text.c_str());
  return item;
}

// Catches only quoril::Error; anything else still reaches the caller. A throw skips the rest of f,
// which is why the walks wrap each call separately.
template <typename F>
void Try(F&& f) {
  try {
    f();
  } catch (const quoril::Error&) {
  }
}

}  // namespace

quoril::Runtime& SharedRuntime() {
  static quoril::Runtime runtime([] {
    quoril::RuntimeOptions options;
    options.cacheBytes = kFuzzCacheBytes;
    options.lockTimeoutMs = kFuzzLockTimeoutMs;
    return options;
  }());
  return runtime;
}

const std::string& ScratchFolder() {
  // A failed creation is kept too: the path stays empty for the life of the process. Statics are
  // destroyed in reverse order of construction, so a runtime built after this one is gone before
  // its files are removed.
  static Scratch scratch;
  return scratch.path();
}

std::string ScratchPath(const std::string& name) { return ScratchFolder() + "/" + name; }

bool WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CreateSampleTable(const std::string& path, const std::string& indexPath) {
  const std::vector<quoril::FieldDef> fields = {{"NAME", 'C', kNameWidth, 0},
                                                {"NUM", 'N', kNumWidth, kNumDecimals},
                                                {"BORN", 'D', 8, 0},
                                                {"OK", 'L', 1, 0},
                                                {"NOTES", 'M', 10, 0}};
  quoril::CreateOptions anew;
  anew.replace = true;  // each run writes its scratch files again
  std::unique_ptr<quoril::Table> table = SharedRuntime().Create(path, fields, anew);
  if (!indexPath.empty()) table->OpenIndex(indexPath);
  for (uint32_t r = 1; r <= kSampleRecords; ++r) {
    table->Append();
    table->Put("NAME", quoril::Value::Text(SampleName(r)));
    // Runs from -1462.75 (record 1), which fills all 8 characters of the field, to 2970.00 (record
    // 120), changing sign between records 40 and 41. Steps of 0.25 are exact in two decimals.
    table->Put("NUM", quoril::Value::Number((static_cast<double>(r) * 37.25) - 1500.0));
    // The day is at most 28, so it exists in every month. Record 1 gets 2 February 1901 and record
    // 120 gets 9 January 1900.
    table->Put("BORN", quoril::Value::Date(quoril::DayNumber(1900 + static_cast<int>(r % 120), 1 + r % 12, 1 + r % 28)));
    table->Put("OK", quoril::Value::Logical(r % 2 == 0));
    if (r % 3 == 0) table->Put("NOTES", quoril::Value::Text("memo of record " + std::to_string(r)));
    if (r % 5 == 0) table->Delete();
  }
  // Callers read the table, memo and index files back as raw bytes next, so the table is closed
  // first.
  table->Close();
}

// The library builds the table once; the files are deleted as soon as their bytes are in memory,
// and later calls return the same image.
const TableImage& SampleTableImage() {
  static const TableImage image = [] {
    const std::string path = ScratchPath("sample_source.dbf");
    CreateSampleTable(path, "");
    TableImage made{ReadFileBytes(path), ReadFileBytes(ScratchPath("sample_source.dbt"))};
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::filesystem::remove(ScratchPath("sample_source.dbt"), ignored);
    return made;
  }();
  return image;
}

// Writes both files again from the kept bytes, so a change made for one input does not carry over
// to the next.
std::string WriteSampleTable(const std::string& base) {
  const TableImage& image = SampleTableImage();
  const std::string path = ScratchPath(base + ".dbf");
  (void)WriteFileBytes(path, image.table);
  (void)WriteFileBytes(ScratchPath(base + ".dbt"), image.memo);
  return path;
}

// Each key length must equal the width of its expression's result: the last shape is 8 for STR
// plus 10 for NAME, 18 in all.
std::vector<IndexShape> SampleIndexShapes() {
  return {
      {"NAME", kNameWidth, 0, false, false, ""},
      {"NUM", kNumWidth, kNumDecimals, false, false, ""},
      {"DTOS(BORN)", 8, 0, false, false, ""},
      {"UPPER(NAME)", kNameWidth, 0, true, false, ""},
      {"NAME", kNameWidth, 0, false, true, ""},
      {"STR(NUM,8,2)+NAME", kNumWidth + kNameWidth, 0, false, false, "OK"},
  };
}

std::vector<uint8_t> EmptyIndexImage(const IndexShape& shape) {
  // The header fields and the root page below take their sizes from this one geometry, so they
  // agree with each other.
  const PageGeometry g = GeometryForKeyLength(shape.uiKeyLen);
  std::vector<uint8_t> image(2 * kPageSize, 0);
  uint8_t* h = image.data();
  PutU16Le(h + kHeaderFlags, kFlagSignature);
  PutU16Le(h + kHeaderChangeCount, 1);
  // The root is stored as a byte offset: the header fills the first page and the root leaf starts
  // at the second.
  PutU32Le(h + kHeaderRoot, kPageSize);
  PutU32Le(h + kHeaderFreeList, 0);
  PutU16Le(h + kHeaderItemSize, g.uiItemSize);
  PutU16Le(h + kHeaderKeyLen, shape.uiKeyLen);
  PutU16Le(h + kHeaderKeyDec, shape.uiKeyDec);
  PutU16Le(h + kHeaderMaxKeys, g.uiMaxKeys);
  PutU16Le(h + kHeaderHalfKeys, g.uiHalfKeys);
  // Copies at most kHeaderExprSize - 1 bytes, so a longer expression is cut and the zero fill
  // still ends it.
  std::memcpy(h + kHeaderKeyExpr, shape.keyExpr.data(), std::min<size_t>(shape.keyExpr.size(), kHeaderExprSize - 1));
  PutU16Le(h + kHeaderUnique, shape.fUnique ? 1 : 0);
  PutU16Le(h + kHeaderDescend, shape.fDescend ? 1 : 0);
  std::memcpy(h + kHeaderForExpr, shape.forExpr.data(), std::min<size_t>(shape.forExpr.size(), kHeaderExprSize - 1));
  FormatFreshPage(h + kPageSize, g.uiMaxKeys, g.uiItemSize);
  return image;
}

std::unique_ptr<quoril::Table> OpenWithIndex(const std::string& tablePath, const std::string& indexPath,
                                             const quoril::OpenOptions& options) {
  std::unique_ptr<quoril::Table> table = SharedRuntime().Open(tablePath, options);
  // If this throws, the unique_ptr destroys the table that is already open.
  table->OpenIndex(indexPath);
  return table;
}

std::unique_ptr<quoril::Table> OpenReadOnlyWithIndex(const std::string& tablePath, const std::string& indexPath) {
  quoril::OpenOptions options;
  options.readOnly = true;
  return OpenWithIndex(tablePath, indexPath, options);
}

void ReadRecord(quoril::Table& table) {
  Try([&] { (void)table.RecNo(); });
  Try([&] { (void)table.Deleted(); });
  const int fields = static_cast<int>(table.Fields().size());
  for (int f = 0; f < fields; ++f) Try([&] { (void)table.Get(f); });
}

void WalkTable(quoril::Table& table, uint32_t maxSteps) {
  Try([&] { table.GoTop(); });
  for (uint32_t i = 0; i < maxSteps; ++i) {
    // Starts as true so that a failing Eof() ends the loop instead of reading on.
    bool end = true;
    Try([&] { end = table.Eof(); });
    if (end) break;
    ReadRecord(table);
    // A failed skip does not stop the walk; the same record may be read again until maxSteps runs
    // out.
    Try([&] { table.Skip(1); });
  }
  Try([&] { table.GoBottom(); });
  for (uint32_t i = 0; i < maxSteps; ++i) {
    bool start = true;
    Try([&] { start = table.Bof(); });
    if (start) break;
    ReadRecord(table);
    Try([&] { table.Skip(-1); });
  }
}

void SeekText(quoril::Table& table, const std::string& text, bool fSoft, bool fLast) {
  WorkArea* area = quoril::detail::AreaOf(table);
  if (area == nullptr) return;
  ValueItem item = TextItem(text);
  // info points to item, which points to text; all three live until the call below returns.
  SeekInfo info{&item, fSoft ? 1u : 0u, fLast ? 1u : 0u};
  (void)CallMethod<kSlotSeek>(area->pMethods, area, &info);
}

uint64_t VerifyIndexFile(const std::string& path) {
  const std::vector<uint8_t> image = ReadFileBytes(path);
  // Checks the bytes already read, while InspectIndexFile opens the path itself. Only this count
  // is returned; an error from the report is dropped.
  const uint64_t problems = VerifyImage(image).ulProblems;
  Try([&] { (void)quoril::InspectIndexFile(path); });
  return problems;
}

}  // namespace quoril_fuzz
