// The progress line of long work (an import's check, then its writing; an
// index build) on stderr: drawn only when stderr is a terminal and the work
// has run for a while, redrawn a few times a second, and ended with a
// newline. Nothing is written otherwise, so scripts and logs see no progress
// output. A line that cannot be written ends the drawing, never the work.
// Callers: the import, index, reindex and check commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

class Progress {
 public:
  // label: what the work is ("importing"), null to draw nothing at all;
  // totalBytes: the input's size (or the records to do), 0 when unknown.
  Progress(const char* label, uint64_t totalBytes);
  ~Progress();  // draws the last state and ends a drawn line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Reports how far the work got.
  void Update(uint64_t bytesDone, uint64_t records);

 private:
  using Clock = std::chrono::steady_clock;
  void Draw();
  // Writes text on stderr; a failed write turns the drawing off.
  void Write(const std::string& text);

  const char* label_;
  bool enabled_;
  bool drawn_ = false;
  uint64_t totalBytes_;
  uint64_t bytesDone_ = 0;
  uint64_t records_ = 0;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
};

}  // namespace cli
