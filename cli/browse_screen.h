// The terminal of the browse screen (ncurses): putting it into screen mode
// and back, reading keys with a timeout, and drawing a frame of lines.
//
// The terminal is given back as it was on every way out: the destructor
// ends screen mode, so a return and an exception leave it sane (before
// main prints the message), and SIGINT, SIGTERM, SIGHUP and SIGQUIT only
// record the signal, which ReadKey reports at once as kSignal so that the
// caller leaves through the same destructor and then ends the process with
// the signal (RaiseAgain). The signal's number, the only state a handler
// may touch, and the handlers the screen replaced live in variables of
// browse_screen.cpp: one screen at a time.
// Callers: cmd_browse.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

enum class Key {
  kNone,  // the timeout passed without a key
  kSignal,
  kResize,
  kChar,  // a character typed: KeyPress::text
  kUp,
  kDown,
  kLeft,
  kRight,
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kTab,
  kBackTab,
  kEnter,
  kBackspace,
  kEscape,
  kOther,  // a key the screen has no use for
};

struct KeyPress {
  Key key = Key::kNone;
  std::string text;  // kChar: the character in UTF-8
};

// What one drawing shows, top to bottom: the header, the rows (the cursor's
// in reverse video), the status line (reverse video) and the message line.
struct Frame {
  std::string header;
  std::vector<std::string> rows;
  size_t cursor = 0;  // the row in reverse video (none when rows is empty)
  std::string status;
  std::string message;
  bool caret = false;  // the terminal's cursor at the end of the message (a prompt)
};

class BrowseScreen {
 public:
  // Lines besides the rows: the header, the status and the message line.
  static constexpr size_t kFrameLines = 3;

  // Puts the terminal into screen mode. Throws CommandError (exit 2) when
  // standard input or output is no terminal, or the terminal is unknown.
  BrowseScreen();
  ~BrowseScreen();
  BrowseScreen(const BrowseScreen&) = delete;
  BrowseScreen& operator=(const BrowseScreen&) = delete;

  size_t Width() const;
  // The rows a frame can show (at least 1).
  size_t RowsHigh() const;

  // The next key, waiting at most timeoutMs; kNone when none came.
  KeyPress ReadKey(int timeoutMs);
  // The signal that ReadKey reported as kSignal (0: none).
  int Signal() const;

  void Draw(const Frame& frame);
};

// Ends the process with signal signo as its default action would, once
// the screen is gone and the files are closed. Does nothing for 0.
void RaiseAgain(int signo);

}  // namespace cli
