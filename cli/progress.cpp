// The progress line (progress.h).
#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

namespace cli {

namespace {

constexpr auto kQuietTime = std::chrono::milliseconds(500);  // short imports draw nothing
constexpr auto kRedrawTime = std::chrono::milliseconds(200);
constexpr int kBarWidth = 30;

}  // namespace

Progress::Progress(const char* label, uint64_t totalBytes)
    : label_(label), enabled_(label != nullptr && isatty(STDERR_FILENO) != 0), totalBytes_(totalBytes), start_(Clock::now()) {}

Progress::~Progress() {
  if (!drawn_) return;
  Draw();
  fmt::print(stderr, "\n");
}

void Progress::Update(uint64_t bytesDone, uint64_t records) {
  bytesDone_ = bytesDone;
  records_ = records;
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - start_ < kQuietTime || (drawn_ && now - lastDraw_ < kRedrawTime)) return;
  lastDraw_ = now;
  drawn_ = true;
  Draw();
}

void Progress::Draw() const {
  if (totalBytes_ == 0) {
    fmt::print(stderr, "\r{}: {} records", label_, records_);
  } else {
    const uint64_t done = bytesDone_ < totalBytes_ ? bytesDone_ : totalBytes_;
    const auto filled = static_cast<size_t>(done * kBarWidth / totalBytes_);
    fmt::print(stderr, "\r{} [{:<{}}] {:3}% {} records", label_, std::string(filled, '#'), kBarWidth,
               done * 100 / totalBytes_, records_);
  }
  std::fflush(stderr);
}

}  // namespace cli
