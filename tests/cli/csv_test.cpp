// The CSV reader on its own, read through blocks of every small size, so
// that each quote, doubled quote, CR LF, embedded line break and delimiter
// of the cases falls on a block boundary at least once: the records, the
// lines they begin on and the errors (with their lines) are those of one
// large block.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/csv.h"

namespace {

struct Outcome {
  std::vector<std::vector<std::string>> records;
  std::vector<uint64_t> lines;  // where each record began
  std::string error;            // the CsvError that ended the reading, or ""
  uint64_t bytesRead = 0;

  bool operator==(const Outcome&) const = default;
};

Outcome ReadAll(const std::string& text, char delimiter, size_t blockSize) {
  std::istringstream in(text);
  cli::CsvReader reader(in, delimiter, blockSize);
  Outcome outcome;
  std::vector<std::string> fields;
  try {
    while (reader.Next(&fields)) {
      outcome.records.push_back(fields);
      outcome.lines.push_back(reader.RecordLine());
    }
    outcome.bytesRead = reader.BytesRead();
  } catch (const cli::CsvError& e) {
    outcome.error = e.what();
  }
  return outcome;
}

using Records = std::vector<std::vector<std::string>>;

TEST(CsvReader, EveryBlockSizeReadsAsOneBlock) {
  struct Case {
    std::string text;
    char delimiter;
    Records records;   // expected when error is ""
    std::string error;
  };
  const Case cases[] = {
      {"a,b\r\n\"x, \"\"y\"\"\",\"two\r\nlines\"\r\n\r\n\n,last", ',',
       {{"a", "b"}, {"x, \"y\"", "two\r\nlines"}, {"", "last"}}, ""},
      {"\"\"\"\",\"\"\n\"a\"\"\"\"b\",c\n", ',', {{"\"", ""}, {"a\"\"b", "c"}}, ""},
      {"n;v\n\"1;2\";3\r\n;\n", ';', {{"n", "v"}, {"1;2", "3"}, {"", ""}}, ""},
      {"a\nb\"c\n", ',', {}, "CSV line 2: quote inside an unquoted field"},
      {"a\n\"b\"c\n", ',', {}, "CSV line 2: text after a closing quote"},
      {"a\r\nb\rc\n", ',', {}, "CSV line 2: CR without LF"},
      {"a\n\r\r\nb\n", ',', {}, "CSV line 2: CR without LF"},
      {"a\n\"b\nc\n\nd", ',', {}, "CSV line 5: quoted field from line 2 never ends"},
      {"a\r", ',', {}, "CSV line 1: CR without LF"},
  };
  for (const Case& c : cases) {
    const Outcome whole = ReadAll(c.text, c.delimiter, cli::CsvReader::kBlockSize);
    EXPECT_EQ(whole.error, c.error) << c.text;
    if (c.error.empty()) {
      EXPECT_EQ(whole.records, c.records) << c.text;
      EXPECT_EQ(whole.bytesRead, c.text.size()) << c.text;
    }
    for (size_t block = 1; block <= c.text.size(); ++block) {
      EXPECT_EQ(ReadAll(c.text, c.delimiter, block), whole) << c.text << " in blocks of " << block;
    }
  }
}

TEST(CsvReader, RecordsBeginOnTheirLines) {
  const std::string text = "h\n\n\"a\r\nb\"\r\n\nc\n";
  for (size_t block : {size_t{1}, size_t{3}, cli::CsvReader::kBlockSize}) {
    const Outcome outcome = ReadAll(text, ',', block);
    EXPECT_EQ(outcome.records, (Records{{"h"}, {"a\r\nb"}, {"c"}}));
    EXPECT_EQ(outcome.lines, (std::vector<uint64_t>{1, 3, 6})) << "blocks of " << block;
  }
}

}  // namespace
