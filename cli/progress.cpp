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

// A null label settles enabled_ before isatty is asked. lastDraw_ stays unset here, which is
// harmless because Update reads it only once drawn_ is true.
Progress::Progress(const char* label, uint64_t totalBytes)
    : label_(label), enabled_(label != nullptr && isatty(STDERR_FILENO) != 0), totalBytes_(totalBytes), start_(Clock::now()) {}

Progress::~Progress() {
  if (!drawn_ || !enabled_) return;
  Draw();
  // enabled_ is tested again because the Draw just above may have turned it off.
  if (enabled_) Write("\n");
}

void Progress::Update(uint64_t bytesDone, uint64_t records) {
  // The counts are stored before any early return, so the destructor's last line shows the final
  // state even when this call draws nothing.
  bytesDone_ = bytesDone;
  records_ = records;
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // Updates at 300, 600, 700 and 800 ms draw at 600 and 800 only.
  if (now - start_ < kQuietTime || (drawn_ && now - lastDraw_ < kRedrawTime)) return;
  lastDraw_ = now;
  drawn_ = true;
  Draw();
}

void Progress::Draw() {
  try {
    if (totalBytes_ == 0) {
      Write(fmt::format("\r{}: {} records", label_, records_));
    } else {
      // Capped at the total so the bar stays within its width; 50 of 200 fills 7 of 30 places and
      // shows 25%.
      const uint64_t done = bytesDone_ < totalBytes_ ? bytesDone_ : totalBytes_;
      const auto filled = static_cast<size_t>(done * kBarWidth / totalBytes_);
      Write(fmt::format("\r{} [{:<{}}] {:3}% {} records", label_, std::string(filled, '#'), kBarWidth,
                        done * 100 / totalBytes_, records_));
    }
  } catch (...) {  // out of memory: no more progress, the work goes on
    enabled_ = false;
  }
}

void Progress::Write(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() || std::fflush(stderr) != 0) {
    enabled_ = false;
  }
}

}  // namespace cli
