// The rows of an import's input (import_input.h).
#include "cli/import_input.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/csv.h"
#include "cli/errors.h"

namespace cli {

namespace {

// Turns an import's input into named rows that can be read from the top more than once. The
// constructor fixes what is read, then the format, then the delimiter; standard input is first
// copied to a file so that it can seek. Read() then rewinds the one stream and hands it to a CSV
// or a JSON Lines reader. A row with a problem of its own comes back with that problem set and
// reading goes on, while a CSV quoting error or a missing header ends the import by an exception.
constexpr const char* kStdin = "-";
// What some programs write before UTF-8 text; not part of the first name.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr size_t kCopyBlock = 1 << 16;

// The extensions are given with their dot, as path::extension() returns it: "People.CSV" gives
// ".CSV", which matches ".csv". A path without an extension, "-" included, matches none.
bool HasExtension(const std::string& path, std::initializer_list<const char*> extensions) {
  const std::string ext = std::filesystem::path(path).extension().string();
  for (const char* e : extensions) {
    if (EqualsIgnoringCase(ext, e)) return true;
  }
  return false;
}

// Copies standard input into a new temporary file; returns its path.
std::string SpoolToTemporary(std::istream& in) {
  // mkstemp overwrites the six X's in this string, so path holds the real name once the call
  // returns.
  std::string path = (std::filesystem::temp_directory_path() / "quoril-import-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) ThrowFailure(fmt::format("cannot make a temporary file: {}", std::strerror(errno)));
  close(fd);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A last, partly filled block makes read() fail, yet gcount() still tells its bytes: 70000 bytes
  // are copied as 65536 and then 4464.
  char block[kCopyBlock];
  while (in.read(block, sizeof block) || in.gcount() > 0) out.write(block, in.gcount());
  out.close();
  // Checked after close(), which flushes, so a disk that fills up at the last write is noticed
  // too. in.bad() tells a read error from a plain end of input.
  if (!out || in.bad()) {
    std::remove(path.c_str());
    ThrowFailure("cannot copy the input into a temporary file");
  }
  return path;
}

// Size is counted in bytes, so a character that takes two in UTF-8 is refused. A tab may come as
// the word in any case, as backslash and t, or as the tab itself.
char DelimiterOf(const std::string& text) {
  if (EqualsIgnoringCase(text, "tab") || text == "\\t") return '\t';
  if (text.size() != 1 || text == "\"" || text == "\r" || text == "\n") {
    ThrowUsage(fmt::format("--delimiter '{}' is not one character (or 'tab') other than a quote", text));
  }
  return text[0];
}

// Moves in past a UTF-8 byte-order mark at its start (what some programs
// write before UTF-8 text; no part of the first name). REQUIRES: in stands
// at the start of a regular file.
std::istream& PastByteOrderMark(std::istream& in, bool utf8) {
  if (!utf8) return in;
  char start[kUtf8Bom.size()] = {};
  in.read(start, sizeof start);
  if (in.gcount() == sizeof start && std::string_view(start, sizeof start) == kUtf8Bom) return in;
  // An input shorter than the mark leaves the stream failed, and seekg would do nothing until that
  // is cleared.
  in.clear();
  in.seekg(0);
  return in;
}

// Reads CSV rows; the header names every row.
class CsvRows : public RowReader {
 public:
  CsvRows(std::istream& in, char delimiter, const TextCodec& encoding, const std::string& source)
      : in_(in), reader_(PastByteOrderMark(in, encoding.IsUtf8()), delimiter), encoding_(encoding), source_(source) {
    // The header goes through the same Read as the rows, so its names are converted to UTF-8 as
    // well.
    if (!Read(&names_)) ThrowUsage(fmt::format("{} has no header line", source));
  }

  bool Next(InputRow* pRow) override {
    pRow->problem.clear();
    if (!Read(&pRow->values)) return false;
    pRow->line = reader_.RecordLine();
    // Points into this reader, so the row's Names() hold no longer than the reader does.
    pRow->header = &names_;
    pRow->names.clear();
    // With three names in the header, a record of two values is still returned, with the problem
    // "2 fields, the header has 3".
    if (pRow->values.size() != names_.size()) {
      pRow->problem = fmt::format("{} fields, the header has {}", pRow->values.size(), names_.size());
    }
    return true;
  }

  uint64_t BytesRead() const override { return reader_.BytesRead(); }
  const std::vector<std::string>* Header() const override { return &names_; }

 private:
  bool Read(std::vector<std::string>* pFields) {
    try {
      if (!reader_.Next(pFields)) {
        // The reader returns false for a failed read as well as for the end; without this test a
        // disk error would pass for a shorter input.
        if (in_.bad()) ThrowFailure(fmt::format("cannot read {}", source_));
        return false;
      }
    } catch (const CsvError& e) {
      ThrowUsage(e.what());
    }
    // Conversion comes after the split into fields, so the delimiter is looked for in the bytes as
    // they stand in the file.
    if (!encoding_.IsUtf8()) {
      for (std::string& field : *pFields) field = encoding_.ToUtf8(field);
    }
    return true;
  }

  std::istream& in_;
  CsvReader reader_;
  const TextCodec& encoding_;
  const std::string& source_;
  std::vector<std::string> names_;
};

// Reads JSON Lines rows, one object a line.
class JsonRows : public RowReader {
 public:
  explicit JsonRows(std::istream& in) : in_(in) {}

  bool Next(InputRow* pRow) override {
    std::string text;
    do {
      if (!std::getline(in_, text)) return false;
      bytesRead_ += text.size() + 1;
      ++line_;
    } while (text.find_first_not_of(" \t\r") == std::string::npos);
    pRow->line = line_;
    pRow->header = nullptr;
    pRow->names.clear();
    pRow->values.clear();
    pRow->problem = Parse(text, pRow);
    return true;
  }

  uint64_t BytesRead() const override { return bytesRead_; }
  const std::vector<std::string>* Header() const override { return nullptr; }

 private:
  // The row's names and values from one line; the problem, or "".
  static std::string Parse(const std::string& text, InputRow* pRow) {
    std::string repeated;
    std::set<std::string> keys;
    // Keys of the top-level object (depth 1): a repeated one is a problem.
    auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
      // The parsed object keeps one value per key, so a repeat can be seen only while parsing.
      // Keys of nested objects come at a greater depth and are not compared.
      if (event == nlohmann::json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second) {
        repeated = parsed.get<std::string>();
      }
      return true;
    };
    nlohmann::json object;
    try {
      object = nlohmann::json::parse(text, watch);
    } catch (const nlohmann::json::parse_error& e) {
      // The library's message starts with a bracketed exception id, which is cut off up to "] ".
      const std::string what = e.what();
      const size_t end = what.find("] ");
      return "not JSON: " + (end == std::string::npos ? what : what.substr(end + 2));
    }
    if (!object.is_object()) return "not a JSON object";
    if (!repeated.empty()) return fmt::format("the key \"{}\" appears twice", repeated);
    // Members come sorted by key, not in the order of the line; names and values stay in step
    // because both are filled here.
    for (const auto& [key, value] : object.items()) {
      pRow->names.push_back(key);
      if (value.is_string()) {
        pRow->values.push_back(value.get<std::string>());
      } else if (value.is_boolean()) {
        pRow->values.push_back(value.get<bool>() ? "T" : "F");
      } else if (value.is_number() || value.is_null()) {
        // Numbers are written anew from the parsed value, so 1.50 becomes "1.5".
        pRow->values.push_back(value.is_null() ? "" : value.dump());
      } else {
        return fmt::format("{}: a list or object cannot be a field value", key);
      }
    }
    return "";
  }

  std::istream& in_;
  uint64_t line_ = 0;
  uint64_t bytesRead_ = 0;
};

}  // namespace

ImportInput::ImportInput(const std::string& path, const InputOptions& options)
    : source_(path == kStdin ? "standard input" : path), encoding_("utf-8") {
  if (!options.encoding.empty()) encoding_ = TextCodec(options.encoding);
  std::error_code error;
  if (path == kStdin) {
    file_ = SpoolToTemporary(std::cin);
    temporary_ = true;
  } else if (!std::filesystem::exists(path, error)) {
    ThrowNotFound(fmt::format("{} does not exist", path));
  } else if (!std::filesystem::is_regular_file(path, error)) {
    // A folder, a device (/dev/zero never ends) or a pipe: nothing is read.
    ThrowUsage(fmt::format("{} is not a regular file (a folder, a device or a pipe): give a file, or '-' to read "
                           "standard input",
                           path));
  } else {
    file_ = path;
  }
  size_ = std::filesystem::file_size(file_, error);
  stream_.open(file_, std::ios::binary);
  if (!stream_) ThrowFailure(fmt::format("cannot open {}: {}", source_, std::strerror(errno)));

  if (options.format == "jsonl" || (options.format.empty() && HasExtension(path, {".jsonl", ".ndjson"}))) {
    format_ = InputFormat::kJsonLines;
  } else if (options.format.empty() && !HasExtension(path, {".csv", ".tsv", ".txt"})) {
    // The first byte that is not white space decides: '{' means JSON Lines, anything else, or an
    // empty input, stays CSV.
    char first = 0;
    while (stream_.get(first) && std::isspace(static_cast<unsigned char>(first))) {
    }
    if (first == '{') format_ = InputFormat::kJsonLines;
  }
  if (format_ == InputFormat::kJsonLines) {
    // Any encoding given is refused here, even "utf-8".
    if (!options.delimiter.empty() || !options.encoding.empty()) {
      ThrowUsage("--delimiter and --encoding are for CSV input; JSON Lines are UTF-8");
    }
    return;
  }
  if (!options.delimiter.empty()) {
    delimiter_ = DelimiterOf(options.delimiter);
    return;
  }
  // The look at the first byte may have moved the stream or run it to its end, so it is reset
  // before the header line is read.
  stream_.clear();
  stream_.seekg(0);
  std::string firstLine;
  std::getline(stream_, firstLine);
  delimiter_ = DetectDelimiter(firstLine);
}

ImportInput::~ImportInput() {
  stream_.close();
  if (temporary_) std::remove(file_.c_str());
}

std::unique_ptr<RowReader> ImportInput::Read() {
  // All readers share this stream, and a finished one leaves it at its end. Starting a new reader
  // moves the position under an earlier one, so they must be used one after the other.
  stream_.clear();
  stream_.seekg(0);
  if (format_ == InputFormat::kJsonLines) return std::make_unique<JsonRows>(stream_);
  return std::make_unique<CsvRows>(stream_, delimiter_, encoding_, source_);
}

}  // namespace cli
