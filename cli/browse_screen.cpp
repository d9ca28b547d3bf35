// The browse screen's terminal (browse_screen.h), on ncurses with wide
// characters, so that UTF-8 text is drawn as characters.
#include "cli/browse_screen.h"

#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstring>
#include <langinfo.h>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "cli/browse_columns.h"
#include "cli/errors.h"

namespace cli {

namespace {

constexpr int kEscapeDelayMs = 25;  // how long an Escape waits for the rest of a key's sequence
constexpr int kEscape = 27;
constexpr int kDelete = 127;
constexpr int kControlH = 8;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Set by the handler, read by ReadKey: all that a handler may safely do.
volatile std::sig_atomic_t gSignal = 0;
// The handlers before the screen's, put back when it goes.
struct sigaction gBefore[kSignalCount];

extern "C" void RecordSignal(int signo) { gSignal = signo; }

void CatchSignals() {
  gSignal = 0;
  struct sigaction action {};
  action.sa_handler = RecordSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &gBefore[i]);
}

void RestoreSignals() {
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &gBefore[i], nullptr);
}

// The tool's text is UTF-8: the terminal is driven as a UTF-8 one even
// when the environment names no locale.
void UseUtf8() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string Utf8Of(wint_t c) {
  std::string out;
  const auto byte = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
  return out;
}

Key KeyOfCode(wint_t code) {
  switch (code) {
    case KEY_UP: return Key::kUp;
    case KEY_DOWN: return Key::kDown;
    case KEY_LEFT: return Key::kLeft;
    case KEY_RIGHT: return Key::kRight;
    case KEY_PPAGE: return Key::kPageUp;
    case KEY_NPAGE: return Key::kPageDown;
    case KEY_HOME: return Key::kHome;
    case KEY_END: return Key::kEnd;
    case KEY_BTAB: return Key::kBackTab;
    case KEY_ENTER: return Key::kEnter;
    case KEY_BACKSPACE: return Key::kBackspace;
    case KEY_RESIZE: return Key::kResize;
    default: return Key::kOther;
  }
}

KeyPress KeyOfCharacter(wint_t c) {
  switch (c) {
    case '\t': return {Key::kTab, ""};
    case '\r':
    case '\n': return {Key::kEnter, ""};
    case kEscape: return {Key::kEscape, ""};
    case kDelete:
    case kControlH: return {Key::kBackspace, ""};
    default: break;
  }
  if (c < 0x20) return {Key::kOther, ""};
  return {Key::kChar, Utf8Of(c)};
}

void DrawLine(int y, const std::string& text, int width, attr_t attributes) {
  if (y < 0 || y >= LINES || width <= 0) return;
  attrset(attributes);
  mvaddstr(y, 0, Fit(text, static_cast<size_t>(width)).c_str());
  attrset(A_NORMAL);
}

}  // namespace

BrowseScreen::BrowseScreen() {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    ThrowUsage("browse needs a terminal: its standard input and output are no terminal");
  }
  UseUtf8();
  // Before ncurses starts, so that it leaves these signals to us.
  CatchSignals();
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    RestoreSignals();
    ThrowUsage("browse cannot drive this terminal (TERM names no terminal it knows)");
  }
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  curs_set(0);
}

BrowseScreen::~BrowseScreen() {
  endwin();
  delscreen(set_term(nullptr));
  RestoreSignals();
}

size_t BrowseScreen::Width() const { return static_cast<size_t>(COLS > 0 ? COLS : 0); }

size_t BrowseScreen::RowsHigh() const {
  return LINES > static_cast<int>(kFrameLines) ? static_cast<size_t>(LINES) - kFrameLines : 1;
}

int BrowseScreen::Signal() const { return gSignal; }

KeyPress BrowseScreen::ReadKey(int timeoutMs) {
  if (gSignal != 0) return {Key::kSignal, ""};
  timeout(timeoutMs);
  wint_t c = 0;
  const int kind = get_wch(&c);
  if (gSignal != 0) return {Key::kSignal, ""};
  if (kind == ERR) return {Key::kNone, ""};
  if (kind == KEY_CODE_YES) return {KeyOfCode(c), ""};
  return KeyOfCharacter(c);
}

void BrowseScreen::Draw(const Frame& frame) {
  erase();
  const int width = COLS;
  DrawLine(0, frame.header, width, A_BOLD);
  const size_t rows = RowsHigh();
  for (size_t i = 0; i < frame.rows.size() && i < rows; ++i) {
    DrawLine(static_cast<int>(i + 1), frame.rows[i], width, i == frame.cursor ? A_REVERSE : A_NORMAL);
  }
  DrawLine(LINES - 2, frame.status, width, A_REVERSE);
  // Not into the last cell of the screen, which some terminals scroll.
  DrawLine(LINES - 1, frame.message, width - 1, A_NORMAL);
  curs_set(frame.caret ? 1 : 0);
  if (frame.caret && width > 0) move(LINES - 1, static_cast<int>(std::min(Characters(frame.message), static_cast<size_t>(width - 1))));
  refresh();
}

void RaiseAgain(int signo) {
  if (signo == 0) return;
  std::signal(signo, SIG_DFL);
  std::raise(signo);
}

}  // namespace cli
