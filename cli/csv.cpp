// The CSV reader and writer of csv.h.
#include "cli/csv.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

namespace cli {

namespace {

// Reads CSV as a small state machine over single bytes and writes it back with quotes where
// needed. Next builds the fields, taking bytes through Get, which keeps the line and byte counts,
// and using Peek to look one byte ahead. Malformed input leaves Next by an exception from Fail,
// with the stream stopped inside the record.
constexpr char kQuote = '"';
constexpr char kComma = ',';

bool NeedsQuotes(std::string_view text) {
  return text.find_first_of("\",\r\n") != std::string_view::npos;
}

}  // namespace

CsvReader::CsvReader(std::istream& in, char delimiter, size_t blockSize)
    : in_(in), delimiter_(static_cast<unsigned char>(delimiter)), block_(blockSize) {
  for (char c : {delimiter, kQuote, '\r', '\n'}) stop_[static_cast<unsigned char>(c)] = true;
}

bool CsvReader::Fill() {
  blocksBytes_ += end_;
  pos_ = 0;
  end_ = 0;
  if (!in_) return false;  // the last read met the end (or a failure)
  in_.read(block_.data(), static_cast<std::streamsize>(block_.size()));
  end_ = static_cast<size_t>(in_.gcount());
  return end_ > 0;
}

int CsvReader::Get() {
  if (!Available()) return kEnd;
  const char c = block_[pos_++];
  if (c == '\n') ++line_;
  return static_cast<unsigned char>(c);
}

// Appends the bytes up to the next delimiter, quote, CR or LF (left unread).
void CsvReader::Unquoted(std::string* pField) {
  while (Available()) {
    size_t stop = pos_;
    while (stop < end_ && !stop_[static_cast<unsigned char>(block_[stop])]) ++stop;
    pField->append(block_.data() + pos_, stop - pos_);
    pos_ = stop;
    if (stop < end_) return;
  }
}

// Appends the text of a quoted field whose opening quote was read, up to
// and past its closing quote; a doubled quote is one quote of the text.
void CsvReader::Quoted(std::string* pField) {
  for (;;) {
    if (!Available()) Fail(fmt::format("quoted field from line {} never ends", recordLine_));
    const char* start = block_.data() + pos_;
    const auto* quote = static_cast<const char*>(std::memchr(start, kQuote, end_ - pos_));
    const size_t length = quote == nullptr ? end_ - pos_ : static_cast<size_t>(quote - start);
    line_ += static_cast<uint64_t>(std::count(start, start + length, '\n'));
    pField->append(start, length);
    pos_ += length;
    if (quote == nullptr) continue;
    ++pos_;
    if (Peek() != kQuote) return;
    ++pos_;
    pField->push_back(kQuote);
  }
}

void CsvReader::Fail(std::string_view what) const {
  throw CsvError(fmt::format("CSV line {}: {}", line_, what));
}

bool CsvReader::Next(std::vector<std::string>* pFields) {
  // Skip empty lines (LF or CRLF) before the record.
  for (int c = Peek(); c == '\n' || c == '\r'; c = Peek()) {
    if (Get() == '\r' && Peek() != '\n') Fail("CR without LF");
  }
  if (Peek() == kEnd) return false;
  recordLine_ = line_;
  size_t count = 0;
  for (;;) {
    if (count == pFields->size()) pFields->emplace_back();
    std::string& field = (*pFields)[count++];
    field.clear();
    int c = Peek();
    if (c == kQuote) {
      ++pos_;
      Quoted(&field);
      c = Peek();
      if (c != delimiter_ && c != '\r' && c != '\n' && c != kEnd) Fail("text after a closing quote");
    } else {
      Unquoted(&field);
      c = Peek();
      if (c == kQuote) {
        ++pos_;
        Fail("quote inside an unquoted field");
      }
    }
    (void)Get();
    if (c == delimiter_) continue;
    // The end of the record: CR LF, LF or the end of the input.
    if (c == '\r' && Get() != '\n') Fail("CR without LF");
    pFields->resize(count);
    return true;
  }
}

char DetectDelimiter(std::string_view firstLine) {
  constexpr char kCandidates[] = {kComma, ';', '\t'};
  size_t counts[std::size(kCandidates)] = {};
  bool quoted = false;
  for (char c : firstLine) {
    if (c == kQuote) quoted = !quoted;
    if (quoted) continue;
    for (size_t k = 0; k < std::size(kCandidates); ++k) counts[k] += c == kCandidates[k] ? 1 : 0;
  }
  size_t best = 0;
  for (size_t k = 1; k < std::size(kCandidates); ++k) {
    if (counts[k] > counts[best]) best = k;
  }
  return kCandidates[best];
}

std::string CsvField(std::string_view text) {
  if (!NeedsQuotes(text)) return std::string(text);
  std::string out(1, kQuote);
  for (char c : text) {
    if (c == kQuote) out.push_back(kQuote);
    out.push_back(c);
  }
  out.push_back(kQuote);
  return out;
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line.push_back(kComma);
    line += CsvField(fields[i]);
  }
  line.push_back('\n');
  return line;
}

}  // namespace cli
