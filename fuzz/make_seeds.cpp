// Writes the seed corpora of the fuzz targets from valid files made through
// the library: make_seeds OUTDIR writes OUTDIR/TARGET/NAME for each target.
//   index_walk       filled and empty indexes of each sample index shape
//   damaged_change   each change, exclusive and shared, prefixed to each
//                    filled index
//   table_scan       the sample table with its memo file, in both memo
//                    layouts, and a table without one
//   expression       expressions using every field and function kind
//   build_key        a value of each kind at a few key lengths
// Exits 0 when every seed was written.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "abi/coding.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using quoril_fuzz::ScratchPath;

constexpr uint32_t kMemoBlock = 512;
constexpr uint32_t kNotesOffset = 1 + quoril_fuzz::kNameWidth + quoril_fuzz::kNumWidth + 8 + 1;  // after the deleted flag, NAME, NUM, BORN, OK
constexpr uint32_t kMemoPointerWidth = 10;
constexpr uint8_t kLengthPrefixedVersion = 0x8B;
constexpr uint32_t kDbfHeaderSizeAt = 8;
constexpr uint32_t kDbfRecordSizeAt = 10;
constexpr uint32_t kDbfCountAt = 4;

bool ok = true;

void Write(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  if (!quoril_fuzz::WriteFileBytes((folder / name).string(), bytes)) {
    std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
    ok = false;
  }
}

Bytes Prefixed(const Bytes& prefix, const Bytes& rest) {
  Bytes out = prefix;
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The sample table's records filled into an empty index of shape.
Bytes FilledIndex(const quoril_fuzz::IndexShape& shape) {
  const std::string index = ScratchPath("seed.ntx");
  (void)quoril_fuzz::WriteFileBytes(index, quoril_fuzz::EmptyIndexImage(shape));
  quoril_fuzz::CreateSampleTable(ScratchPath("seed.dbf"), index);
  return quoril_fuzz::ReadFileBytes(index);
}

void IndexSeeds(const fs::path& out) {
  const std::vector<quoril_fuzz::IndexShape> shapes = quoril_fuzz::SampleIndexShapes();
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Bytes filled = FilledIndex(shapes[i]);
    const std::string n = std::to_string(i);
    Write(out / "index_walk", "filled" + n, filled);
    Write(out / "index_walk", "empty" + n, quoril_fuzz::EmptyIndexImage(shapes[i]));
    for (uint8_t change = 0; change < 8; ++change) {
      const uint8_t kind = change < 4 ? change : static_cast<uint8_t>(0x80 | (change - 4));  // then shared
      const Bytes prefix = {kind, static_cast<uint8_t>(7 * i + change), static_cast<uint8_t>(i), 0};
      Write(out / "damaged_change", "change" + n + "_" + std::to_string(change), Prefixed(prefix, filled));
    }
  }
}

Bytes ScanInput(const Bytes& table, const Bytes& memo) {
  Bytes prefix(4);
  PutU32Le(prefix.data(), static_cast<uint32_t>(table.size()));
  return Prefixed(Prefixed(prefix, table), memo);
}

// The sample table with its memos moved into a length-prefixed memo file.
void LengthPrefixedSeed(const fs::path& out, Bytes table) {
  table[0] = kLengthPrefixedVersion;
  Bytes memo(kMemoBlock, 0);
  const uint32_t headerSize = GetU16Le(table.data() + kDbfHeaderSizeAt);
  const uint32_t recordSize = GetU16Le(table.data() + kDbfRecordSizeAt);
  const uint32_t count = GetU32Le(table.data() + kDbfCountAt);
  for (uint32_t r = 0; r < count; ++r) {
    uint8_t* pointer = table.data() + headerSize + r * recordSize + kNotesOffset;
    std::string digits(kMemoPointerWidth, ' ');
    if (r % 3 == 2) {
      const std::string text = "memo " + std::to_string(r + 1);
      const uint32_t block = static_cast<uint32_t>(memo.size() / kMemoBlock);
      const std::string number = std::to_string(block);
      digits.replace(kMemoPointerWidth - number.size(), number.size(), number);
      Bytes entry = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
      PutU32Le(entry.data() + 4, static_cast<uint32_t>(8 + text.size()));
      entry.insert(entry.end(), text.begin(), text.end());
      entry.resize(kMemoBlock, 0);
      memo.insert(memo.end(), entry.begin(), entry.end());
    }
    std::copy(digits.begin(), digits.end(), pointer);
  }
  PutU32Le(memo.data(), static_cast<uint32_t>(memo.size() / kMemoBlock));
  PutU16Le(memo.data() + 20, kMemoBlock);
  Write(out / "table_scan", "length_prefixed", ScanInput(table, memo));
}

void TableSeeds(const fs::path& out) {
  const quoril_fuzz::TableImage& image = quoril_fuzz::SampleTableImage();
  Write(out / "table_scan", "sample", ScanInput(image.table, image.memo));
  LengthPrefixedSeed(out, image.table);
  const std::string plain = ScratchPath("plain.dbf");
  quoril::CreateOptions anew;
  anew.replace = true;
  quoril_fuzz::SharedRuntime().Create(plain, {{"CODE", 'C', 4, 0}, {"QTY", 'N', 5, 0}, {"WHEN", 'D', 8, 0}}, anew)->Close();
  Write(out / "table_scan", "plain", ScanInput(quoril_fuzz::ReadFileBytes(plain), {}));
}

void ExpressionSeeds(const fs::path& out) {
  const char* const texts[] = {
      "NAME",
      "UPPER(TRIM(NAME)) + 'x' == \"ADA3x\"",
      "NUM * 2 - 1.5 / 3 % 2 ** 2 >= 0 .AND. !OK .OR. .T.",
      "IIF(OK, STR(NUM, 10, 3), STRZERO(NUM, 12, 2))",
      "DTOS(BORN) + DTOC(BORN) + STR(YEAR(BORN)) + STR(MONTH(BORN)) + STR(DAY(BORN)) + STR(DOW(BORN))",
      "CTOD('12/31/1999') - STOD('19000101') + DATE() > BORN",
      "SUBSTR(NOTES, 3, 4) $ LEFT(NOTES, 10) .AND. LEN(NOTES) > 0 .AND. !EMPTY(NOTES)",
      "PADL(NAME, 20, '*') + PADR(NAME, 3) + PADC(NAME, 15, '-') + REPLICATE('ab', 5) + SPACE(3)",
      "AT('a', LOWER(NAME)) + ASC(CHR(65)) + VAL('12.5') + ABS(-3) + INT(7.9) + ROUND(NUM, 1)",
      "MAX(NUM, 10) + MIN(NUM, -10) + RECNO() + RECCOUNT()",
      "DELETED() .OR. DESCEND(NAME) < NAME",
      "TRANSFORM(NUM, '@Z 999,999.99') + RIGHT(ALLTRIM(LTRIM(RTRIM(NAME))), 2)",
      "IF(NUM <> 0, NUM # 1, NUM != 2)",
      "expr->NAME = 'Ada'",
  };
  int i = 0;
  for (const char* text : texts) {
    const std::string s(text);
    Write(out / "expression", "expr" + std::to_string(i++), Bytes(s.begin(), s.end()));
  }
}

void KeySeeds(const fs::path& out) {
  const std::vector<Bytes> seeds = {
      {0, 9, 2, 0, 0, 0, 0, 0, 0, 0x40, 0x5F, 0xC0},   // -125.0 as a double, width 10, 2 decimals
      {0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x7F},      // infinity
      {1, 4, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},             // integer -1, width 5
      {2, 7, 0, 0, 0xC0, 0x45, 0x25, 0x00},             // a day number
      {3, 0, 0, 0, 1},                                  // logical true
      {4, 9, 0, 0, 'A', 'd', 'a', 0, 'x'},              // text with a zero byte inside
      {12, 255, 0, 0, 'K', 0xE4, 'l', 'n'},             // converted text, the longest key
  };
  int i = 0;
  for (const Bytes& seed : seeds) Write(out / "build_key", "key" + std::to_string(i++), seed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTDIR\n");
    return 2;
  }
  if (quoril_fuzz::ScratchFolder().empty()) {
    std::fprintf(stderr, "make_seeds: no scratch folder\n");
    return 1;
  }
  const fs::path out(argv[1]);
  try {
    IndexSeeds(out);
    TableSeeds(out);
    ExpressionSeeds(out);
    KeySeeds(out);
  } catch (const quoril::Error& e) {
    std::fprintf(stderr, "make_seeds: %s\n", e.what());
    return 1;
  }
  return ok ? 0 : 1;
}
