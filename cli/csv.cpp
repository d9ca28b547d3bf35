// The CSV reader and writer of csv.h.
#include "cli/csv.h"

#include <iterator>

#include <fmt/format.h>

namespace cli {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';

bool NeedsQuotes(std::string_view text) {
  return text.find_first_of("\",\r\n") != std::string_view::npos;
}

}  // namespace

int CsvReader::Get() {
  int c = in_.get();
  if (c == std::char_traits<char>::eof()) return c;
  ++bytesRead_;
  if (c == '\n') ++line_;
  return c;
}

void CsvReader::Fail(std::string_view what) const {
  throw CsvError(fmt::format("CSV line {}: {}", line_, what));
}

bool CsvReader::Next(std::vector<std::string>* pFields) {
  constexpr int kEof = std::char_traits<char>::eof();
  pFields->clear();
  // Skip empty lines (LF or CRLF) before the record.
  while (Peek() == '\n' || Peek() == '\r') {
    if (Get() == '\r' && Peek() != '\n') Fail("CR without LF");
  }
  if (Peek() == kEof) return false;
  recordLine_ = line_;
  std::string field;
  for (;;) {
    int c = Get();
    if (c == kQuote && field.empty()) {
      // A quoted field: runs to the quote that is not doubled.
      for (;;) {
        c = Get();
        if (c == kEof) Fail(fmt::format("quoted field from line {} never ends", recordLine_));
        if (c == kQuote) {
          if (Peek() != kQuote) break;
          c = Get();
        }
        field.push_back(static_cast<char>(c));
      }
      c = Peek();
      if (c != delimiter_ && c != '\r' && c != '\n' && c != kEof) Fail("text after a closing quote");
      c = Get();
    }
    if (c == delimiter_) {
      pFields->push_back(std::move(field));
      field.clear();
      continue;
    }
    if (c == kEof || c == '\n' || c == '\r') {
      if (c == '\r' && Get() != '\n') Fail("CR without LF");
      pFields->push_back(std::move(field));
      return true;
    }
    if (c == kQuote) Fail("quote inside an unquoted field");
    field.push_back(static_cast<char>(c));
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
