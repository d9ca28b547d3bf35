// quoril browse: a table's records on the whole terminal, in the key order
// of an index or in record order, with moves by keys, a seek as the user
// types, a choice of index, a filter and, with --write, the delete mark.
//
// The screen shows the browse model (browse_model.h) through the columns
// (browse_columns.h) on the terminal (browse_screen.h). The table is opened
// as every reading command opens it (shared and read-only), or with --write
// for changes; the files are looked at every kPollMs and the window read
// again when they changed. A failure of the runtime (a damaged file) ends
// the browse as any command ends (exit 3, after the terminal is restored);
// a refused value (a seek, a filter) or a lock another process holds is a
// message on the screen.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/browse_columns.h"
#include "cli/browse_model.h"
#include "cli/browse_screen.h"
#include "cli/browse_watch.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/key_order.h"
#include "cli/record_changes.h"
#include "cli/table_access.h"
#include "cli/where.h"

namespace cli {

namespace {

// Runs a loop over one open table: each turn waits for a key for up to kPollMs, lets it act on the
// model or the table, looks at the files when that is due and draws the whole frame anew. What a
// key means depends on a mode (moving, typing a seek, typing a filter); the two typed texts share
// one buffer, which is empty while moving. The table, its indexes, the order, the columns and the
// filter are set up before the screen exists, so an error in them comes before the browse begins.
// The screen is gone again before the table is closed.
constexpr const char* kUsage = R"(Shows a table's records on the whole terminal, one a line, in the key order
of an index (the first of --index, or the one --order names), or in record
order without one. It reads only the records it shows, so a table of any
size opens at once, and it redraws when another program changes the files.

Keys:
  Up Down PgUp PgDn Home End  move by keys (by records in record order)
  Left Right                  scroll through the fields
  typing                      a soft seek in the order: the first key at or
                              above what was typed (in upper case for a key
                              of UPPER(...); in record order, a record
                              number); Backspace takes back a
                              character, Enter or Esc ends the seek; Enter
                              alone begins a seek of a value that begins
                              with q, d or /
  Tab Shift-Tab               follow the next (previous) index of --index
  /                           set the filter, an xBase condition as --where
                              takes it (empty: no filter); Esc keeps the old
  d                           delete the record, or recall a deleted one
                              (only with --write)
  q                           leave

The status line shows the record number and the record count, the key
number, the key count and the index followed, how the table is open, and
the filter. A '*' marks a deleted record (--deleted hide leaves them out).
With a filter, the key number and count are found by reading the records
before the cursor (every record for the count).

The table and its indexes are opened shared and read-only. --write opens the
table for changes (exclusive, or with --shared shared, each change under
the record's lock) and keeps every index of --index current, as delete and
recall do.

Examples:
  quoril browse people.dbf

  quoril browse people.dbf --index byname.ntx,bycity.ntx --where "ACTIVE"

  quoril browse people.dbf --index byname.ntx --write --shared
)";

constexpr int kPollMs = 500;  // how often the files are looked at
constexpr const char* kHint = "q quit, Tab order, / filter, d delete mark, type to seek";

// Filled by the option parser before the command runs. An empty string stands for an option that
// was not given.
struct Args {
  std::string table;
  std::string indexes;
  std::string order;
  std::string fields;
  std::string where;
  bool write = false;
};

// Ten digits are as many as UINT32_MAX (4294967295) has, so no record number is too long for this
// test. Empty text fails it.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

// text without its last UTF-8 character.
std::string WithoutLast(std::string text) {
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text.back());
    text.pop_back();
    // Bytes of the form 10xxxxxx continue a character, so the loop goes on until it has removed
    // the byte that began it. "Mü" is 4D C3 BC: BC goes, then C3 goes and ends the loop, and "M"
    // is left.
    if ((c & 0xC0) != 0x80) break;
  }
  return text;
}

// What the user typed, as the controlling order's keys hold it: a key of
// UPPER(...) holds its letters a to z in upper case, and so is sought.
std::string AsKeyText(const quoril::Table& table, std::string typed) {
  // Only this copy of the key expression is put in upper case, so that an index made with
  // upper(...) is recognised as well.
  std::string key = table.OrderInfo().key;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The search is held to position 0: an expression that has UPPER( further on leaves the typed
  // text as it is.
  if (key.rfind("UPPER(", 0) != 0) return typed;
  for (char& c : typed) {
    // Only the ASCII letters change. The bytes of a longer UTF-8 character are all above 'z', so
    // "mü" becomes "Mü" and stays valid.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return typed;
}

// The files whose changes the screen follows.
std::vector<std::string> WatchedFiles(const quoril::Table& table) {
  std::vector<std::string> files{table.Path(), table.MemoPath()};
  for (uint32_t n = 1; n <= table.IndexCount(); ++n) files.push_back(table.OrderInfo(n).file);
  return files;
}

// The keys and what they do to the model; one per browse.
class Browser {
 public:
  // The members are initialised in the order they are declared, not in the order of this list.
  // columns_ must stay declared before model_, whose reader uses it, and table_ before both model_
  // and watch_. The filter comes here already applied to the table; the browser only takes it
  // over.
  Browser(OpenedTable& opened, const BrowseColumns& columns, std::unique_ptr<Condition> filter, bool write,
          BrowseScreen& screen)
      : table_(*opened.table),
        codec_(opened.codec),
        write_(write),
        screen_(screen),
        columns_(columns),
        filter_(std::move(filter)),
        model_(table_, [this](quoril::Table& t) { return columns_.Cells(t); }, screen.RowsHigh()),
        watch_(WatchedFiles(table_)) {}
  Browser(const Browser&) = delete;  // the model's reader points at this one
  Browser& operator=(const Browser&) = delete;

  // Runs until q (returns 0) or a signal (returns its number).
  int Run();

 private:
  enum class Mode { kMove, kSeek, kFilter };

  bool Handle(const KeyPress& key);  // false: leave
  bool Move(const KeyPress& key);
  void Seeking(const KeyPress& key);
  void Filtering(const KeyPress& key);
  void SeekTo();
  void SetFilter(const std::string& text);
  void NextOrder(int direction);
  void ToggleDeleted();
  void LookForChanges();
  void Draw();
  std::string Status();
  std::string MessageLine() const;

  // The references are borrowed: the opened table, the columns and the screen must outlive the
  // browser, as they do in the free function Run below.
  quoril::Table& table_;
  const TextCodec& codec_;
  const bool write_;
  BrowseScreen& screen_;
  const BrowseColumns& columns_;
  // Null when there is no filter. The status line and the text for an empty window go by this
  // pointer, so it has to change together with the filter set on the table.
  std::unique_ptr<Condition> filter_;
  BrowseModel model_;
  FileWatch watch_;
  std::chrono::steady_clock::time_point lastLook_ = std::chrono::steady_clock::now();
  Mode mode_ = Mode::kMove;
  std::string typed_;    // the seek or the filter being typed
  std::string seekNote_; // what the seek found, after what was typed
  // Stays over timeouts and resizes until the next key press clears it, and is shown only while
  // moving.
  std::string message_;
  size_t first_ = 0;     // the first field shown
};

// The first Draw comes before the loop, because ReadKey may wait half a second before anything
// else is drawn. A timeout (kNone) does nothing in the try block but still reaches the look at the
// files, which is how changes show up while no key is pressed.
int Browser::Run() {
  Draw();
  for (;;) {
    const KeyPress key = screen_.ReadKey(kPollMs);
    if (key.key == Key::kSignal) return screen_.Signal();
    try {
      if (key.key == Key::kResize) {
        model_.Resize(screen_.RowsHigh());
      } else if (key.key != Key::kNone) {
        // Cleared before the key is handled, so that a message the key itself causes is still
        // there for the Draw below.
        message_.clear();
        if (!Handle(key)) return 0;
      }
    } catch (const CommandError& e) {
      message_ = Readable(e.what());
    } catch (const quoril::Error& e) {
      // Only a refused value and a lock leave the browse running. Any other kind goes on to the
      // caller, and the screen object is destroyed on the way.
      if (e.Kind() != quoril::ErrorKind::kInvalid && e.Kind() != quoril::ErrorKind::kLocked) throw;
      message_ = Readable(e.what());
    }
    LookForChanges();
    Draw();
  }
}

// Every kPollMs, also while keys come one after another.
void Browser::LookForChanges() {
  const auto now = std::chrono::steady_clock::now();
  // ReadKey returns early when a key comes, so the time is measured here: fast typing does not
  // make the files be looked at for every key.
  if (now - lastLook_ < std::chrono::milliseconds(kPollMs)) return;
  lastLook_ = now;
  if (watch_.Changed()) model_.Refresh();
}

// The result is false only when Move saw q. While a seek or a filter is typed, q is a character
// like any other.
bool Browser::Handle(const KeyPress& key) {
  switch (mode_) {
    case Mode::kFilter: Filtering(key); return true;
    case Mode::kSeek:
      if (key.key == Key::kChar || key.key == Key::kBackspace || key.key == Key::kEnter ||
          key.key == Key::kEscape) {
        Seeking(key);
        return true;
      }
      mode_ = Mode::kMove;  // any other key ends the seek and does its own work
      typed_.clear();
      return Move(key);
    case Mode::kMove: return Move(key);
  }
  return true;
}

// Keys while nothing is being typed. typed_ is empty here, since every way out of the other modes
// clears it.
bool Browser::Move(const KeyPress& key) {
  switch (key.key) {
    case Key::kUp: model_.Move(-1); break;
    case Key::kDown: model_.Move(1); break;
    case Key::kPageUp: model_.Page(-1); break;
    case Key::kPageDown: model_.Page(1); break;
    case Key::kHome: model_.Top(); break;
    case Key::kEnd: model_.Bottom(); break;
    case Key::kLeft: first_ = first_ > 0 ? first_ - 1 : 0; break;
    // Stops at the last field: with 5 fields, first_ 3 becomes 4, and 4 stays because 5 < 5 fails.
    // Comparing first_ + 1 also holds for a count of 0, where FieldCount() - 1 would wrap around.
    case Key::kRight: first_ = first_ + 1 < columns_.FieldCount() ? first_ + 1 : first_; break;
    case Key::kTab: NextOrder(1); break;
    case Key::kBackTab: NextOrder(-1); break;
    case Key::kEnter:
      // Enters the seek with nothing typed yet and without seeking, so the next character goes to
      // Seeking, even when it is q, d or /.
      mode_ = Mode::kSeek;
      seekNote_.clear();
      break;
    case Key::kChar:
      if (key.text == "q") return false;
      if (key.text == "d") {
        ToggleDeleted();
      } else if (key.text == "/") {
        mode_ = Mode::kFilter;
        // Starts from the filter in force, so it can be edited; deleting all of it and pressing
        // Enter removes the filter.
        typed_ = filter_ ? filter_->Text() : "";
      } else {
        mode_ = Mode::kSeek;
        // The character that begins the seek is already part of the value, so the seek is made at
        // once.
        typed_ = key.text;
        SeekTo();
      }
      break;
    default: break;
  }
  return true;
}

// Each change of the text seeks again with the whole of it, not just with the new character.
void Browser::Seeking(const KeyPress& key) {
  if (key.key == Key::kChar) {
    typed_ += key.text;
  } else if (key.key == Key::kBackspace) {
    typed_ = WithoutLast(typed_);
  }
  // Taking back the last character ends the seek too. The cursor stays where the seek before it
  // put it.
  if (key.key == Key::kEnter || key.key == Key::kEscape || typed_.empty()) {
    mode_ = Mode::kMove;
    typed_.clear();
    return;
  }
  SeekTo();
}

// Without an index the text is a record number; with one it becomes a value for the order's key.
// What goes wrong with the value is put in seekNote_ and not in message_, because the message line
// shows only the note while the mode is kSeek.
void Browser::SeekTo() {
  seekNote_.clear();
  try {
    if (table_.IndexCount() == 0) {
      if (!AllDigits(typed_)) {
        seekNote_ = "in record order, type a record number";
        return;
      }
      // The clamp keeps the number within 1 to UINT32_MAX before the cast, so "0" goes to record 1
      // and a larger number does not wrap around to a small one.
      model_.GoToRecord(static_cast<uint32_t>(std::clamp<unsigned long>(std::stoul(typed_), 1, UINT32_MAX)));
      return;
    }
    const quoril::Value value = KeyValueOfText(table_, codec_, AsKeyText(table_, typed_), "seek");
    switch (model_.Seek(value)) {
      case BrowseModel::SeekResult::kFound: break;
      case BrowseModel::SeekResult::kAbove: seekNote_ = "no key equals it: the next one"; break;
      case BrowseModel::SeekResult::kPastEnd: seekNote_ = "every key is below it: the last one"; break;
    }
  } catch (const CommandError& e) {
    seekNote_ = Readable(e.what());
  } catch (const quoril::Error& e) {
    // Other kinds, a lock among them, are left to the handler in Run.
    if (e.Kind() != quoril::ErrorKind::kInvalid) throw;
    seekNote_ = Readable(e.what());
  }
}

// Nothing is applied while the user types; only Enter reaches the table. Keys not listed, such as
// the arrows, are ignored and keep the mode.
void Browser::Filtering(const KeyPress& key) {
  switch (key.key) {
    case Key::kChar: typed_ += key.text; break;
    case Key::kBackspace: typed_ = WithoutLast(typed_); break;
    case Key::kEscape:
      mode_ = Mode::kMove;
      typed_.clear();
      break;
    case Key::kEnter: {
      // The mode and the buffer are reset before SetFilter, which may throw on a bad condition.
      // The error is then shown as a message, and typed_ is empty as Move expects.
      mode_ = Mode::kMove;
      const std::string text = typed_;
      typed_.clear();
      SetFilter(text);
      break;
    }
    default: break;
  }
}

// The new condition is built and applied before filter_ is replaced. If either step throws,
// filter_ still holds the old condition, and the old one is destroyed only after the new one is in
// place.
void Browser::SetFilter(const std::string& text) {
  if (text.empty()) {
    table_.ClearFilter();
    filter_.reset();
  } else {
    auto condition = std::make_unique<Condition>(table_, codec_, text, "filter");
    condition->ApplyAsFilter();
    filter_ = std::move(condition);
  }
  // The rows in the window were read under the old filter, so they are read again.
  model_.Refresh();
}

void Browser::NextOrder(int direction) {
  const uint32_t count = table_.IndexCount();
  if (count < 2) {
    message_ = count == 0 ? "record order: no index to follow (give them with --index)"
                          : "one index only: give more with --index A.ntx,B.ntx";
    return;
  }
  const int orders = static_cast<int>(count);
  // Orders count from 1, the remainder from 0. Adding orders keeps the left side from going
  // negative, where % would give a negative result. With 3 indexes, back from order 1 gives (1 - 1
  // - 1 + 3) % 3 = 2, so order 3; forward from order 3 gives 6 % 3 = 0, so order 1.
  const int next = (static_cast<int>(table_.Order()) - 1 + direction + orders) % orders;
  table_.SetOrder(static_cast<uint32_t>(next + 1));
  model_.Refresh();
}

void Browser::ToggleDeleted() {
  if (!write_) {
    message_ = "d changes the delete mark only with --write";
    return;
  }
  if (model_.Empty()) return;
  const BrowseRow& row = model_.Rows()[model_.Cursor()];
  // The number and the wanted mark are copied out of the row, as the row belongs to the model and
  // the message below needs them after the change. The wanted mark is the opposite of what the
  // screen shows.
  const uint32_t recNo = row.recNo;
  const bool mark = !row.deleted;
  // The first function asks whether the record still needs the change. Another program may have
  // set the same mark since the row was read; then nothing is changed and the count is 0.
  const RecordChange change{[mark](quoril::Table& t) { return t.Deleted() != mark; },
                            [mark](quoril::Table& t) {
                              if (mark) {
                                t.Delete();
                              } else {
                                t.Recall();
                              }
                            }};
  const uint64_t changed = ChangeRecords(table_, {recNo}, nullptr, change, false);
  const char* done = mark ? "deleted" : "recalled";
  message_ = changed != 0 ? fmt::format("record {} {}", recNo, done) : fmt::format("record {} was {} already", recNo, done);
  // Also done when nothing changed, since the row on the screen was then out of date.
  model_.Refresh();
}

// The filter comes last: a long one is what the screen's width cuts.
std::string Browser::Status() {
  const std::string name = std::filesystem::path(table_.Path()).filename().string();
  const std::string recNo = model_.Empty() ? "-" : std::to_string(model_.CursorRecord());
  std::string status = fmt::format("{}  rec {}/{}", name, recNo, table_.RecCount());
  if (table_.IndexCount() > 0) {
    // The key number and count are asked for anew at each draw; with a filter set this means
    // reading records, as the usage text says.
    const std::string keyNo = model_.Empty() ? "-" : std::to_string(model_.KeyNumber());
    status += fmt::format("  key {}/{} {}", keyNo, model_.KeyCount(), table_.OrderInfo().name);
  } else {
    status += "  record order";
  }
  status += table_.Shared() ? "  shared" : "  exclusive";
  status += table_.ReadOnly() ? " read-only" : " writable";
  if (filter_) status += "  filter " + filter_->Text();
  return status;
}

// While a text is typed the line belongs to it, with the seek's note in brackets after it. The
// hint fills the line only when there is no message.
std::string Browser::MessageLine() const {
  switch (mode_) {
    case Mode::kSeek: return "seek: " + typed_ + (seekNote_.empty() ? "" : "  (" + seekNote_ + ")");
    case Mode::kFilter: return "filter: " + typed_;
    case Mode::kMove: break;
  }
  return message_.empty() ? kHint : message_;
}

void Browser::Draw() {
  Frame frame;
  frame.header = columns_.Header(first_);
  const std::vector<BrowseRow>& rows = model_.Rows();
  // rows and Cursor() come from the same state of the model, so exactly the row at the cursor's
  // index is drawn as the current one.
  for (size_t i = 0; i < rows.size(); ++i) frame.rows.push_back(columns_.Line(rows[i], i == model_.Cursor(), first_));
  frame.cursor = model_.Cursor();
  if (rows.empty()) {
    frame.rows.push_back(filter_ ? "  (no record passes the filter)" : "  (no record)");
    // rows is empty here, so this gives 1, one past the only line (index 0), and the text is not
    // marked as a record under the cursor.
    frame.cursor = rows.size() + 1;
  }
  frame.status = Status();
  frame.message = MessageLine();
  frame.caret = mode_ != Mode::kMove;
  screen_.Draw(frame);
}

// The indexes are opened before the order is chosen among them, and the filter is applied before
// the model is made, so the first window already follows both.
int Run(const Args& args, Context& context) {
  OpenedTable opened = OpenTable(context, args.table, args.write ? Access::kWrite : Access::kRead);
  quoril::Table& table = *opened.table;
  OpenIndexes(table, args.indexes);
  ChooseOrder(table, args.order);
  const BrowseColumns columns(table, opened.codec, args.fields);
  std::unique_ptr<Condition> filter;
  if (!args.where.empty()) {
    filter = std::make_unique<Condition>(table, opened.codec, args.where);
    filter->ApplyAsFilter();
  }
  // Declared outside the block because it is needed after the screen is gone. The browser is
  // declared after the screen it refers to, and so is destroyed before it.
  int signo = 0;
  {
    BrowseScreen screen;
    Browser browser(opened, columns, std::move(filter), args.write, screen);
    signo = browser.Run();
  }
  // Closed before the signal is raised again, as the process may not come back from that. After q
  // the number is 0.
  table.Close();
  RaiseAgain(signo);
  return kExitOk;
}

}  // namespace

Command AddBrowseCommand(CLI::App& app) {
  // The parser writes into this object after the function has returned. The copy of the pointer in
  // the command's closure keeps it alive until the run.
  auto args = std::make_shared<Args>();
  CLI::App* sub = AddSubcommand(app, "browse", "show a table's records on the terminal, in key order", kUsage);
  sub->add_option("table", args->table, "the table file")->required();
  sub->add_option("--index", args->indexes, "the index files, A.ntx[,B.ntx...]; the first one is followed");
  sub->add_option("--order", args->order, "follow this index first: its number (1, 2, ...) or its name");
  sub->add_option("--fields", args->fields, "the fields to show, F1,F2,... (default: all)");
  sub->add_option("--where,--filter", args->where, "show only the records for which this xBase condition holds");
  sub->add_flag("--write", args->write, "let d change the delete mark (the table opened for changes)");
  return Command{sub, [args](Context& context) { return Run(*args, context); }};
}

}  // namespace cli
