// quoril browse: its model of the window of records, checked against a
// sorted list of the visible records after every step of a random walk of
// moves, seeks and changes; and the screen itself, run in tmux as a user
// runs it (keys sent, the screen's lines read back and compared).
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/quoril.h"
#include "cli/browse_model.h"
#include "tests/cli/cli_test_support.h"
#include "tests/host/host_test_support.h"

namespace {

using cli::BrowseModel;
using cli_test::ReadFile;
using cli_test::RunResult;

// ---- the model ----

constexpr uint32_t kRecords = 23;

// The key of record r: record order and key order differ.
std::string KeyOf(uint32_t r) {
  // 7 and 23 have no common factor, so records 1 to 23 get each number from 00 to 22 once: record
  // 1 is K07, record 2 K14, record 4 K05 (28 % 23) and record 23 K00. Two digits with a leading
  // zero make text order equal number order.
  char key[8];
  std::snprintf(key, sizeof key, "K%02u", (r * 7) % kRecords);
  return key;
}

// indexed chooses between key order and record order; height is the number of rows the model
// starts with, which the walk later changes.
struct ModelCase {
  const char* name;
  size_t height;
  bool indexed;
  const char* filter;  // "" for none
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }

// The visible records in the table's order, read independently of the
// model: every record, sorted by key (or by number), the filter applied.
class Reference {
 public:
  // The table is the very one the model browses, held by reference, so it must outlive this
  // object.
  Reference(quoril::Table& table, bool indexed) : table_(table), indexed_(indexed) {}

  // Goes through the records by number and evaluates the filter itself, independent of the order
  // and filter set on the table. It leaves the table on its last record, so the model has to find
  // its own place again afterwards.
  void Read(const std::string& filter) {
    all_.clear();
    for (uint32_t r = 1; r <= table_.RecCount(); ++r) {
      table_.GoTo(r);
      const bool passes = filter.empty() || table_.Eval(filter).logical;
      // Records that fail the filter are kept as well: a move to a hidden record needs to know
      // where it would have stood.
      all_.push_back(Entry{table_.Get("NAME").text, r, passes});
    }
    if (indexed_) {
      // The entries come in by record number, and a stable sort keeps that order among equal keys.
      std::stable_sort(all_.begin(), all_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    }
    visible_.clear();
    for (const Entry& e : all_) {
      if (e.passes) visible_.push_back(e.recNo);
    }
  }

  const std::vector<uint32_t>& Visible() const { return visible_; }
  std::string KeyOfRecord(uint32_t recNo) const {
    for (const Entry& e : all_) {
      if (e.recNo == recNo) return e.key;
    }
    return "";
  }
  size_t PositionOf(uint32_t recNo) const {
    return static_cast<size_t>(std::find(visible_.begin(), visible_.end(), recNo) - visible_.begin());
  }
  // Where a move to recNo ends: it, or the first visible record after its
  // place in the order, or the last visible one.
  size_t Landing(uint32_t recNo) const {
    // Counts the visible records ahead of recNo. For a visible record that is its own position,
    // for a hidden one the position of the next visible record: with records 1, 2, 3 and 2 hidden,
    // Landing(2) is 1, which is record 3. A hidden record behind the last visible one is held to
    // the last. At least one record must be visible, or size() - 1 would wrap.
    size_t visibleBefore = 0;
    for (const Entry& e : all_) {
      if (e.recNo == recNo) return std::min(visibleBefore, visible_.size() - 1);
      visibleBefore += e.passes ? 1 : 0;
    }
    return visible_.size() - 1;
  }
  // Where a soft seek of key ends.
  size_t SeekLanding(const std::string& key) const {
    // The first visible key not below the one sought: "K05A" passes K05 and stops at K06 if that
    // is visible. A key above all of them ends on the last visible record. As in Landing, there
    // must be a visible record.
    size_t position = 0;
    for (const Entry& e : all_) {
      if (!e.passes) continue;
      if (e.key >= key) return position;
      ++position;
    }
    return visible_.size() - 1;
  }

 private:
  struct Entry {
    std::string key;
    uint32_t recNo;
    bool passes;
  };
  quoril::Table& table_;
  bool indexed_;
  // all_ is the whole order with the filter's verdict on each record; visible_ is the same order
  // with the hidden records left out. Both are rebuilt together by Read.
  std::vector<Entry> all_;
  std::vector<uint32_t> visible_;
};

class BrowseModelTest : public testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so table_ is not used unset.
    ASSERT_FALSE(dir_.path().empty());
    table_ = runtime_.Create(dir_ / "KEYS.DBF", {{"NAME", 'C', 5}, {"AMOUNT", 'N', 5, 0}});
    for (uint32_t r = 1; r <= kRecords; ++r) {
      table_->Append();
      table_->Put("NAME", quoril::Value::Text(KeyOf(r)));
      // AMOUNT equals the record number, so a filter on it picks records by number: "AMOUNT % 3 <>
      // 0" hides 3, 6 and so on to 21, seven of the 23, and leaves 16.
      table_->Put("AMOUNT", quoril::Value::Number(r));
      table_->Commit();
    }
    if (GetParam().indexed) {
      quoril::IndexOptions byName;
      byName.key = "NAME";
      table_->CreateIndex(dir_ / "BYNAME.NTX", byName);
    }
    if (GetParam().filter[0] != '\0') table_->SetFilter(GetParam().filter);
  }

  // One cell per row, the key text itself, which ExpectWindow compares with the reference.
  static std::vector<std::string> ReadName(quoril::Table& t) { return {t.Get("NAME").text}; }

  // Members are destroyed in reverse order: the table goes first, then the runtime, and the folder
  // with their files last.
  test_support::ScratchDir dir_;
  quoril::Runtime runtime_;
  std::unique_ptr<quoril::Table> table_;
};

// The window the model must show: the cursor on position pos, on row
// wantRow unless the ends of the order push the window.
void ExpectWindow(BrowseModel& model, const Reference& reference, size_t pos, size_t wantRow,
                  bool indexed) {
  const std::vector<uint32_t>& visible = reference.Visible();
  const size_t height = model.Height();
  const size_t shown = std::min(height, visible.size());
  const size_t lastStart = visible.size() - shown;
  // Puts the cursor on wantRow, then moves the window to stay within the order. With 23 visible
  // records and 5 rows lastStart is 18: position 22 with wantRow 0 starts at 18 and the cursor is
  // on row 4, while position 1 with wantRow 3 starts at 0 and the cursor is on row 1.
  const size_t start = std::min(pos - std::min(pos, wantRow), lastStart);
  std::vector<uint32_t> expected(visible.begin() + static_cast<std::ptrdiff_t>(start),
                                 visible.begin() + static_cast<std::ptrdiff_t>(start + shown));
  std::vector<uint32_t> rows;
  for (const cli::BrowseRow& row : model.Rows()) rows.push_back(row.recNo);
  // A failed ASSERT returns from this helper but not from its caller, which therefore looks at
  // HasFatalFailure after each step.
  ASSERT_EQ(rows, expected);
  ASSERT_EQ(model.Cursor(), pos - start);
  for (const cli::BrowseRow& row : model.Rows()) ASSERT_EQ(row.cells.at(0), reference.KeyOfRecord(row.recNo));
  // In key order the number is the place among the visible records, counted from 1. In record
  // order it is the record's own number, so hidden records leave gaps in it.
  if (indexed) {
    ASSERT_EQ(model.KeyNumber(), pos + 1);
    ASSERT_EQ(model.KeyCount(), visible.size());
  } else {
    ASSERT_EQ(model.KeyNumber(), visible[pos]);
  }
}

TEST_P(BrowseModelTest, FollowsTheVisibleRecordsThroughEveryMove) {
  const ModelCase& c = GetParam();
  Reference reference(*table_, c.indexed);
  reference.Read(c.filter);
  // The reference has just moved the table to its last record, and still the model must open on
  // the first visible one, on row 0.
  BrowseModel model(*table_, ReadName, c.height);
  size_t pos = 0;
  ExpectWindow(model, reference, pos, 0, c.indexed);

  const char* env = std::getenv("QUORIL_SEED");
  // The default seed is fixed, so a plain run repeats the same walk. The trace below puts the seed
  // in every failure, and setting QUORIL_SEED to it replays that walk.
  const uint32_t seed = env != nullptr ? static_cast<uint32_t>(std::stoul(env)) : 20270103u;
  SCOPED_TRACE("QUORIL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  // Gives 0 to n - 1. The standard fixes the output of mt19937 but not that of the distributions,
  // so the plain remainder keeps a seed's walk the same with every library.
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  // Steps of 1 and 3 often stay within the window; 40 is more than the 23 records, so it always
  // runs into an end.
  const int64_t moves[] = {1, -1, 3, -3, 40, -40};
  for (int step = 0; step < 300; ++step) {
    const size_t last = reference.Visible().size() - 1;
    const size_t row = model.Cursor();
    // The row stays as it was unless the step says otherwise; paging, seeking, going to a record
    // and refreshing all rely on this.
    size_t wantRow = row;
    std::string what;
    switch (pick(9)) {
      case 0:
      case 1:
      case 2: {
        const int64_t n = moves[pick(6)];
        what = "Move " + std::to_string(n);
        const int64_t target = static_cast<int64_t>(row) + n;
        // A target row already in the window moves the cursor and leaves the window where it is.
        // Otherwise the window scrolls and the cursor stops at the edge it moved towards: from row
        // 3 of 5, a move of 3 aims at row 6 and ends on row 4.
        const bool inside = target >= 0 && target < static_cast<int64_t>(model.Rows().size());
        // Worked out in signed numbers, because a move above the first record would wrap an
        // unsigned position to a huge one.
        pos = static_cast<size_t>(std::clamp<int64_t>(static_cast<int64_t>(pos) + n, 0, static_cast<int64_t>(last)));
        wantRow = inside ? static_cast<size_t>(target) : (n > 0 ? model.Height() - 1 : 0);
        model.Move(n);
        break;
      }
      case 3: {
        const int64_t pages = pick(2) == 0 ? 1 : -1;
        what = "Page " + std::to_string(pages);
        // A page is as many records as the window has rows now, not as it had at the start, since
        // Resize changes the height.
        const int64_t target = static_cast<int64_t>(pos) + pages * static_cast<int64_t>(model.Height());
        pos = static_cast<size_t>(std::clamp<int64_t>(target, 0, static_cast<int64_t>(last)));
        model.Page(pages);
        break;
      }
      case 4:
        what = pick(2) == 0 ? "Top" : "Bottom";
        if (what == "Top") {
          pos = 0;
          wantRow = 0;
          model.Top();
        } else {
          pos = last;
          wantRow = model.Height() - 1;
          model.Bottom();
        }
        break;
      case 5: {
        // Record order has no key to seek. The step ends here without a check, because the model
        // was not touched.
        if (!c.indexed) continue;
        // An existing key, or one between two keys ("K05A").
        const std::string key = KeyOf(1 + pick(kRecords)) + (pick(2) == 0 ? "" : "A");
        what = "Seek " + key;
        pos = reference.SeekLanding(key);
        model.Seek(quoril::Value::Text(key));
        break;
      }
      case 6: {
        // Goes up to 25, two past the last record, so that numbers the table does not have are
        // tried too; they must end on the last visible record.
        const uint32_t recNo = 1 + pick(kRecords + 2);
        what = "GoToRecord " + std::to_string(recNo);
        pos = recNo > kRecords ? last : reference.Landing(recNo);
        model.GoToRecord(recNo);
        break;
      }
      case 7: {
        const size_t height = 1 + pick(8);
        what = "Resize " + std::to_string(height);
        // Resizing keeps the record. A window that becomes too short for the cursor's row brings
        // the cursor to its new last row: row 4 at height 2 becomes row 1.
        wantRow = std::min(row, height - 1);
        model.Resize(height);
        break;
      }
      case 8: {
        // A new key (no two alike: the step is in it) for the cursor's
        // record or another one, made behind the model's back; then Refresh.
        const uint32_t recNo = pick(2) == 0 ? model.CursorRecord() : 1 + pick(kRecords);
        char key[8];
        // A letter and three digits, such as Q042 for step 42. The step stays below 300, so the
        // text is four characters long and fits both the buffer and the field of five.
        std::snprintf(key, sizeof key, "%c%03d", 'A' + static_cast<char>(pick(26)), step);
        what = "change " + std::to_string(recNo) + " to " + key;
        // Noted before the table is moved and changed. After Refresh the cursor must be on this
        // same record, wherever its new key has put it.
        const uint32_t cursorRecord = model.CursorRecord();
        table_->GoTo(recNo);
        table_->Put("NAME", quoril::Value::Text(key));
        table_->Commit();
        // This moves the table once more before Refresh, so the model cannot pass by relying on
        // the table's current record.
        reference.Read(c.filter);
        pos = reference.Landing(cursorRecord);
        model.Refresh();
        break;
      }
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
    ExpectWindow(model, reference, pos, wantRow, c.indexed);
    // Every later step builds on this one, so after a first failure the rest would only repeat it.
    if (HasFatalFailure()) return;
  }
}

// The cases take both orders with and without a filter, a window of 30 rows over the 18 records
// "AMOUNT > 5" leaves, and a window of one row. "AMOUNT % 4 <> 1" hides record 1, so that walk
// starts on record 2. The last argument turns the names into test names, which must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Orders, BrowseModelTest,
                         testing::Values(ModelCase{"KeyOrder", 5, true, ""},
                                         ModelCase{"KeyOrderFiltered", 4, true, "AMOUNT % 3 <> 0"},
                                         ModelCase{"RecordOrder", 6, false, ""},
                                         ModelCase{"RecordOrderFiltered", 3, false, "AMOUNT % 4 <> 1"},
                                         ModelCase{"TallerThanTheTable", 30, true, "AMOUNT > 5"},
                                         ModelCase{"OneRow", 1, true, ""}),
                         [](const testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

TEST(BrowseModel, AnEmptyWindowWhenNoRecordIsVisible) {
  test_support::ScratchDir dir;
  quoril::Runtime runtime;
  auto table = runtime.Create(dir / "E.DBF", {{"NAME", 'C', 5}});
  quoril::IndexOptions byName;
  byName.key = "NAME";
  table->CreateIndex(dir / "E.NTX", byName);
  // The table has no record yet, so the moves below have no row to stand on; each must leave the
  // model empty and not run past an end.
  BrowseModel model(*table, [](quoril::Table&) { return std::vector<std::string>{}; }, 5);
  EXPECT_TRUE(model.Empty());
  model.Move(1);
  model.Page(-1);
  model.Bottom();
  // With no key at all, any key sought lies past the end.
  EXPECT_EQ(model.Seek(quoril::Value::Text("A")), BrowseModel::SeekResult::kPastEnd);
  EXPECT_TRUE(model.Empty());
  EXPECT_EQ(model.KeyNumber(), 0u);
  EXPECT_EQ(model.KeyCount(), 0u);
  // A record appears: Refresh shows it.
  table->Append();
  table->Put("NAME", quoril::Value::Text("B"));
  table->Commit();
  // The record was added through the table, so the model shows it from Refresh on, with the cursor
  // placed on it.
  model.Refresh();
  ASSERT_EQ(model.Rows().size(), 1u);
  EXPECT_EQ(model.CursorRecord(), 1u);
  EXPECT_EQ(model.KeyCount(), 1u);
}

// ---- the screen, under tmux ----

constexpr int kWidth = 80;
constexpr int kHeight = 9;  // a header, six rows, the status and the message line
constexpr auto kPatience = std::chrono::seconds(20);  // for a screen to show what it must (ASan is slow)

// One tmux server of the test's own (a socket in the test's folder) with
// one pane running a shell command; the server ends with the object.
class Tmux {
 public:
  // The socket of its own keeps this server apart from any tmux the user is running, so
  // kill-server in the destructor ends this one alone.
  Tmux(const std::string& dir, const std::string& command) : socket_(dir + "/tmux.sock") {
    const std::string config = dir + "/tmux.conf";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // tmux reads it. The status bar is off because it would take one of the nine lines.
    std::ofstream(config) << "set -g status off\nset -g default-terminal screen\n";
    // -d starts the session detached, as the test may have no terminal; the pane's size then comes
    // from -x and -y.
    Run("-f " + config + " new-session -d -s browse -x " + std::to_string(kWidth) + " -y " +
        std::to_string(kHeight) + " " + Quoted(command));
  }
  ~Tmux() { Run("kill-server 2>/dev/null"); }
  // A copy would stop the same server from its own destructor while the other object still used
  // it.
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // tmux key names ("Down", "BTab", "Enter"), or with literal the text as typed.
  void Keys(const std::string& keys, bool literal = false) {
    // The shell splits keys at blanks, so "Down Down" sends two keys and "-N 30 BSpace" passes a
    // repeat count. With -l the text is not looked up as a key name.
    Run("send-keys -t browse " + std::string(literal ? "-l " : "") + keys);
  }
  void Type(const std::string& text) { Keys(Quoted(text), true); }

  std::vector<std::string> Screen() const {
    std::vector<std::string> lines;
    FILE* pipe = popen(("tmux -S " + socket_ + " capture-pane -p -t browse 2>/dev/null").c_str(), "r");
    // No pipe gives an empty screen, which WaitFor takes as not ready yet and reads again.
    if (pipe == nullptr) return lines;
    char buffer[4096];
    std::string text;
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // Trailing blanks are cut so that expected lines can be written without them. On a line of
      // blanks alone the search gives npos, npos + 1 is 0, and the whole line is erased.
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(line);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  // Waits until the screen satisfies test; returns the last screen read.
  std::vector<std::string> WaitFor(const std::function<bool(const std::vector<std::string>&)>& test) const {
    // The screen comes back at the deadline as well, whether or not it passed the test, so the
    // callers compare it again and report what was really there. The steady clock is not affected
    // by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::vector<std::string> screen = Screen();
    while (!test(screen) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      screen = Screen();
    }
    return screen;
  }

  static std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }

 private:
  void Run(const std::string& arguments) const {
    const std::string line = "tmux -S " + socket_ + " " + arguments;
    // kill-server may fail: the server ends by itself once its one session is over. rfind from
    // position 0 tests whether the arguments start with that word.
    if (std::system(line.c_str()) != 0 && arguments.rfind("kill-server", 0) != 0) {
      ADD_FAILURE() << "failed: " << line;
    }
  }
  std::string socket_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The screen's lines from first to last (inclusive), as a test compares them.
std::vector<std::string> Lines(const std::vector<std::string>& screen, size_t first, size_t last) {
  std::vector<std::string> lines;
  // A screen with too few lines gives a shorter list, which does not equal the expected one, so
  // the waiting goes on instead of reading past the end.
  for (size_t i = first; i <= last && i < screen.size(); ++i) lines.push_back(screen[i]);
  return lines;
}

constexpr size_t kStatusLine = kHeight - 2;
constexpr size_t kMessageLine = kHeight - 1;

// The small table of the tool's tests, with an index by name and one by city.
class PeopleTest : public cli_test::CliTest {
 protected:
  // Records are numbered as imported, Miller 1 to Ortiz 7. By name they run 2, 4, 5, 1, 6, 7, 3
  // and by city 1, 3, 6, 2, 5, 4, 7, equal cities by record number. Seven records on six rows make
  // the window scroll by one.
  void SetUp() override {
    CliTest::SetUp();
    Ok({"create", "people.dbf", "--fields", "NAME:C:12,CITY:C:8,AMOUNT:N:8:2"});
    Ok({"import", "-", "people.dbf"},
       "NAME,CITY,AMOUNT\nMiller,Bern,10.5\nAdams,Lyon,200\nZimmer,Bern,-3\nBaker,Oslo,45\n"
       "Meier,Lyon,7\nNagel,Bern,1\nOrtiz,Oslo,2\n");
    Ok({"index", "people.dbf", "byname.ntx", "--key", "UPPER(NAME)"});
    Ok({"index", "people.dbf", "bycity.ntx", "--key", "CITY"});
  }
};

TEST_F(PeopleTest, BrowseIsRefusedBeforeTheScreen) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // These runs have no terminal, as the first case shows. The others must still report their own
  // error, so arguments and files have to be checked before the terminal is.
  const Case cases[] = {
      {{"browse", "people.dbf"}, 2, "browse needs a terminal"},
      {{"browse", "missing.dbf"}, 1, "missing.dbf"},
      {{"browse", "people.dbf", "--fields", "NAME,CTY"}, 2, "did you mean CITY?"},
      {{"browse", "people.dbf", "--where", "NAME"}, 2, "--where"},
      {{"browse", "people.dbf", "--index", "byname.ntx", "--order", "BYAGE"}, 2, "--order BYAGE"},
      {{"--readonly", "browse", "people.dbf", "--write"}, 2, "--readonly"},
  };
  for (const Case& c : cases) {
    const RunResult r = cli_test::RunQuoril(dir_.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

class BrowseScreenTest : public PeopleTest {
 protected:
  void SetUp() override {
    // Comes before the base SetUp, so no table is made for a test that is skipped, and the skip
    // also keeps the test body from running.
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    PeopleTest::SetUp();
  }

  // Starts quoril browse with args in tmux; the pane's shell then records
  // the terminal's settings (browse.stty) and the exit status (browse.exit).
  void Browse(const std::string& args) {
    // Assigning the new object alone would start it first and destroy the old one afterwards,
    // whose kill-server would then hit the new server on the shared socket.
    tmux_.reset();  // the server of an earlier browse, on the same socket
    // exec lets quoril take over the process whose number went into browse.pid, so a signal sent
    // there reaches it. The exit status is saved before stty replaces it, and browse.exit is
    // written last, so once it has content browse.stty is complete. args stands inside single
    // quotes and must not contain one.
    const std::string command = "cd " + Tmux::Quoted(dir_.path()) + " && sh -c 'echo $$ > browse.pid; exec " +
                                cli_test::QuorilBinary() + " browse " + args +
                                "'; status=$?; stty -a > browse.stty; echo $status > browse.exit";
    tmux_ = std::make_unique<Tmux>(dir_.path(), command);
    // Keys sent before the screen is up would reach a terminal not yet in
    // screen mode.
    const auto screen = tmux_->WaitFor([](const auto& s) { return s.size() > kStatusLine && s[kStatusLine].rfind("people.dbf  rec ", 0) == 0; });
    ASSERT_EQ(screen.size() > kStatusLine ? screen[kStatusLine].substr(0, 16) : "", "people.dbf  rec ") << Joined(screen);
  }

  // Waits for the screen to hold expected from its first line on.
  std::vector<std::string> ExpectScreen(const std::vector<std::string>& expected) {
    const auto screen = tmux_->WaitFor([&](const auto& s) { return Lines(s, 0, expected.size() - 1) == expected; });
    EXPECT_EQ(Joined(Lines(screen, 0, expected.size() - 1)), Joined(expected));
    return screen;
  }
  // Waits for line n of the screen to be text.
  void ExpectLine(size_t n, const std::string& text) {
    const auto screen = tmux_->WaitFor([&](const auto& s) { return s.size() > n && s[n] == text; });
    EXPECT_EQ(screen.size() > n ? screen[n] : "", text) << Joined(screen);
  }
  // Waits for the pane's shell to record the exit status; returns it.
  std::string ExitStatus() {
    const std::string file = PathOf("browse.exit");
    // The screen is ignored here: WaitFor serves as a polling loop with a deadline over the file.
    tmux_->WaitFor([&](const auto&) { return !ReadFile(file).empty(); });
    std::string status = ReadFile(file);
    status.erase(status.find_last_not_of('\n') + 1);
    return status;
  }
  // The terminal is as a shell left it: lines are read whole and echoed.
  void ExpectSaneTerminal() {
    // stty writes a setting that is off with a minus sign in front, so the leading blank tells
    // icanon from -icanon, and blanks on both sides tell echo from -echo and from longer names
    // such as echoe.
    const std::string stty = ReadFile(PathOf("browse.stty"));
    EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  }

  // A member of the derived class is destroyed before those of the base, so the server is stopped
  // while the folder with its socket still exists.
  std::unique_ptr<Tmux> tmux_;
};

const std::string kHeader = "  RECNO  NAME          CITY        AMOUNT";
const std::string kHint = "q quit, Tab order, / filter, d delete mark, type to seek";

TEST_F(BrowseScreenTest, OpensInKeyOrderAndMovesByKeys) {
  Browse("people.dbf --index byname.ntx,bycity.ntx");
  ExpectScreen({kHeader,
                ">     2  Adams         Lyon        200.00",
                "      4  Baker         Oslo         45.00",
                "      5  Meier         Lyon          7.00",
                "      1  Miller        Bern         10.50",
                "      6  Nagel         Bern          1.00",
                "      7  Ortiz         Oslo          2.00",
                "people.dbf  rec 2/7  key 1/7 BYNAME  shared read-only",
                kHint});
  // The third record is already on the screen, so the cursor moves down two rows and the window
  // stays.
  tmux_->Keys("Down Down");
  ExpectLine(3, ">     5  Meier         Lyon          7.00");
  ExpectLine(kStatusLine, "people.dbf  rec 5/7  key 3/7 BYNAME  shared read-only");
  // The last of seven records on the bottom row of six pushes the window down by one, and Adams
  // leaves it.
  tmux_->Keys("End");
  ExpectScreen({kHeader,
                "      4  Baker         Oslo         45.00",
                "      5  Meier         Lyon          7.00",
                "      1  Miller        Bern         10.50",
                "      6  Nagel         Bern          1.00",
                "      7  Ortiz         Oslo          2.00",
                ">     3  Zimmer        Bern         -3.00",
                "people.dbf  rec 3/7  key 7/7 BYNAME  shared read-only"});
  // A page is six records: from key 7 it leads to key 1, and the page down further on goes back to
  // 7.
  tmux_->Keys("PPage");
  ExpectLine(1, ">     2  Adams         Lyon        200.00");
  // Up on the first record has nowhere to go and stays there.
  tmux_->Keys("Home Up");
  ExpectLine(kStatusLine, "people.dbf  rec 2/7  key 1/7 BYNAME  shared read-only");
  tmux_->Keys("NPage");
  ExpectLine(kStatusLine, "people.dbf  rec 3/7  key 7/7 BYNAME  shared read-only");
  // The columns scroll by one field: NAME goes out on the left while the record number stays.
  tmux_->Keys("Right");
  ExpectLine(0, "  RECNO  CITY        AMOUNT");
  tmux_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0");
  ExpectSaneTerminal();
}

TEST_F(BrowseScreenTest, TypingSeeksInTheOrder) {
  Browse("people.dbf --index byname.ntx");
  ExpectLine(kMessageLine, kHint);
  // Upper-cased for the key of UPPER(NAME); the window keeps the cursor's
  // row where the records allow it.
  tmux_->Type("mi");
  ExpectLine(kMessageLine, "seek: mi");
  // The cursor was on the top row and Miller is fourth by name. The window cannot start there,
  // because it would run past the end, so it starts at the second record and Miller is on the
  // third row.
  ExpectLine(3, ">     1  Miller        Bern         10.50");
  tmux_->Keys("BSpace");
  ExpectLine(kMessageLine, "seek: m");
  // A shorter text seeks again: "m" finds Meier, third by name, and with the cursor's row kept the
  // window is back at its start.
  ExpectLine(3, ">     5  Meier         Lyon          7.00");
  tmux_->Keys("Escape");
  ExpectLine(kMessageLine, kHint);
  // q while seeking is typed, not a command.
  tmux_->Type("xq");
  // No name starts with X, so the seek ends on the next key, Zimmer, and the message says that it
  // is not a match.
  ExpectLine(kMessageLine, "seek: xq  (no key equals it: the next one)");
  ExpectLine(kStatusLine, "people.dbf  rec 3/7  key 7/7 BYNAME  shared read-only");
  tmux_->Keys("BSpace BSpace");  // nothing left: the seek ends
  ExpectLine(kMessageLine, kHint);
  // Takes the cursor away from Zimmer, so that the next seek has to move it to end there.
  tmux_->Keys("Home");
  tmux_->Type("zz");
  ExpectLine(kMessageLine, "seek: zz  (every key is below it: the last one)");
  ExpectLine(kStatusLine, "people.dbf  rec 3/7  key 7/7 BYNAME  shared read-only");
  tmux_->Keys("Enter");
  ExpectLine(kMessageLine, kHint);
  tmux_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0");
}

TEST_F(BrowseScreenTest, RecordOrderWithoutAnIndexAndSeekByRecordNumber) {
  Browse("people.dbf");
  ExpectLine(1, ">     1  Miller        Bern         10.50");
  ExpectLine(kStatusLine, "people.dbf  rec 1/7  record order  shared read-only");
  tmux_->Type("5");
  // Without an index the typed digits are a record number, not a key.
  ExpectLine(kStatusLine, "people.dbf  rec 5/7  record order  shared read-only");
  // Escape ends the seek by number before Tab asks for the next order.
  tmux_->Keys("Escape Tab");
  ExpectLine(kMessageLine, "record order: no index to follow (give them with --index)");
  tmux_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0");
}

TEST_F(BrowseScreenTest, TabSwitchesTheOrderAndKeepsTheRecord) {
  Browse("people.dbf --index byname.ntx,bycity.ntx");
  tmux_->Keys("Down");  // Baker
  ExpectLine(2, ">     4  Baker         Oslo         45.00");
  tmux_->Keys("Tab");
  // Baker is sixth by city. Keeping it on the second row would run the window past the end, so the
  // window starts at the second record and the cursor is on the fifth row.
  ExpectScreen({kHeader,
                "      3  Zimmer        Bern         -3.00",
                "      6  Nagel         Bern          1.00",
                "      2  Adams         Lyon        200.00",
                "      5  Meier         Lyon          7.00",
                ">     4  Baker         Oslo         45.00",
                "      7  Ortiz         Oslo          2.00",
                "people.dbf  rec 4/7  key 6/7 BYCITY  shared read-only"});
  // Back-tab returns to the order by name, where the same record is key 2 again.
  tmux_->Keys("BTab");
  ExpectLine(kStatusLine, "people.dbf  rec 4/7  key 2/7 BYNAME  shared read-only");
  tmux_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0");
}

TEST_F(BrowseScreenTest, SlashSetsTheFilter) {
  Browse("people.dbf --index byname.ntx");
  tmux_->Keys("/");
  ExpectLine(kMessageLine, "filter:");
  tmux_->Type("CITY = 'Lyon'");
  tmux_->Keys("Enter");
  // Two records pass, so the other four rows are blank, and the key number counts within the
  // filtered records.
  ExpectScreen({kHeader,
                ">     2  Adams         Lyon        200.00",
                "      5  Meier         Lyon          7.00",
                "",
                "",
                "",
                "",
                "people.dbf  rec 2/7  key 1/2 BYNAME  shared read-only  filter CITY = 'Lyon'",
                kHint});
  // A condition that does not compile keeps the filter, and says why.
  tmux_->Keys("/");
  // The prompt opens with the present filter in it, so this text is added to its end and leaves a
  // condition without its right side.
  tmux_->Type(" .AND.");
  tmux_->Keys("Enter");
  const auto screen = tmux_->WaitFor([](const auto& s) { return s.size() > kMessageLine && s[kMessageLine].find("unexpected") != std::string::npos; });
  EXPECT_EQ(screen.at(kMessageLine).rfind("filter: people.dbf: unexpected end of expression", 0), 0u) << Joined(screen);
  // The status line still shows the old filter and its count of 2, so the failed condition
  // replaced nothing.
  ExpectLine(kStatusLine, "people.dbf  rec 2/7  key 1/2 BYNAME  shared read-only  filter CITY = 'Lyon'");
  // A filter no record passes, then none at all.
  tmux_->Keys("/");
  // Clears the prompt before typing: the filter has 13 characters, 19 with the addition, and
  // backspaces beyond the first character do nothing.
  tmux_->Keys("-N 30 BSpace");
  tmux_->Type("AMOUNT > 1000");
  tmux_->Keys("Enter");
  // The largest amount is 200, so the condition is valid and yet no record passes it.
  ExpectLine(1, "  (no record passes the filter)");
  tmux_->Keys("/");
  tmux_->Keys("-N 30 BSpace");
  tmux_->Keys("Enter");
  // An empty text takes the filter off: all seven records count again and the cursor has a record
  // to stand on.
  ExpectLine(kStatusLine, "people.dbf  rec 2/7  key 1/7 BYNAME  shared read-only");
  tmux_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0");
}

TEST_F(BrowseScreenTest, DeleteMarkOnlyWithWriteAndEveryIndexKeptCurrent) {
  const std::string table = ReadFile(PathOf("people.dbf"));
  Browse("people.dbf --index byname.ntx");
  tmux_->Keys("d");
  ExpectLine(kMessageLine, "d changes the delete mark only with --write");
  tmux_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0");
  // The refused key must not have changed a single byte of the table.
  EXPECT_EQ(ReadFile(PathOf("people.dbf")), table);

  // The file of the first run would satisfy ExitStatus at once, before the second browse has
  // ended.
  std::remove(PathOf("browse.exit").c_str());
  Browse("people.dbf --index byname.ntx,bycity.ntx --write");
  // With --write and without --shared the table is opened exclusive, which the status line has to
  // say.
  ExpectLine(kStatusLine, "people.dbf  rec 2/7  key 1/7 BYNAME  exclusive writable");
  tmux_->Keys("Down d");
  ExpectLine(2, ">*    4  Baker         Oslo         45.00");
  ExpectLine(kMessageLine, "record 4 deleted");
  tmux_->Keys("Down d Up d");  // Meier deleted, Baker recalled
  ExpectLine(kMessageLine, "record 4 recalled");
  ExpectLine(2, ">     4  Baker         Oslo         45.00");
  ExpectLine(3, " *    5  Meier         Lyon          7.00");
  tmux_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0");
  // Baker was marked and recalled, so Meier is the one record whose mark was written.
  EXPECT_EQ(Ok({"export", "people.dbf", "--where", "DELETED()", "--fields", "NAME"}), "RECNO,DELETED,NAME\n5,true,Meier\n");
  // Both indexes were open while the marks changed, and both must still agree with the table.
  EXPECT_EQ(Quoril({"check", "people.dbf", "byname.ntx", "bycity.ntx"}).exitCode, 0);
}

TEST_F(BrowseScreenTest, ARecordLockedElsewhereIsAMessage) {
  quoril::Runtime runtime;
  quoril::OpenOptions shared;
  // The holder opens the table shared, so that browse can open it as well and meets the lock on
  // the record, not a refusal of the whole file.
  shared.shared = true;
  auto holder = runtime.Open(PathOf("people.dbf"), shared);
  ASSERT_TRUE(holder->LockRecord(2));
  // A short lock timeout makes browse give up soon and show its message well within the patience
  // of the test.
  Browse("--shared --lock-timeout 50 people.dbf --index byname.ntx --write");
  ExpectLine(kStatusLine, "people.dbf  rec 2/7  key 1/7 BYNAME  shared writable");
  tmux_->Keys("d");
  const auto screen = tmux_->WaitFor([](const auto& s) { return s.size() > kMessageLine && s[kMessageLine].find("locked") != std::string::npos; });
  EXPECT_NE(screen.at(kMessageLine).find("record 2 of"), std::string::npos) << Joined(screen);
  // The mark must not appear on the screen when the lock was refused.
  ExpectLine(1, ">     2  Adams         Lyon        200.00");
  holder->UnlockAll();
  // The same key works once the lock is gone, so the failure did not end browse or stop its
  // writing.
  tmux_->Keys("d");
  ExpectLine(1, ">*    2  Adams         Lyon        200.00");
  tmux_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0");
}

TEST_F(BrowseScreenTest, RedrawsWhenAnotherProcessChangesTheTable) {
  Browse("people.dbf --index byname.ntx");
  ExpectLine(1, ">     2  Adams         Lyon        200.00");
  // Zimmer, below the window, becomes Mo, inside it.
  Ok({"update", "--shared", "people.dbf", "--index", "byname.ntx", "--recno", "3", "NAME=Mo"});
  // No key was sent: browse has to notice the change by itself. Mo sorts between Miller and Nagel,
  // so it takes the fifth row and moves Nagel to the sixth.
  ExpectLine(5, "      3  Mo            Bern         -3.00");
  ExpectLine(6, "      6  Nagel         Bern          1.00");
  // A record before the cursor's: the cursor stays on its record and row.
  Ok({"append", "--shared", "people.dbf", "--index", "byname.ntx", "NAME=Abel", "CITY=Rome"});
  // Abel is record 8 and sorts first, so Adams goes from key 1 to key 2 and the count to 8.
  ExpectLine(kStatusLine, "people.dbf  rec 2/8  key 2/8 BYNAME  shared read-only");
  ExpectLine(1, ">     2  Adams         Lyon        200.00");
  // The cursor is on the top row, so moving up scrolls the new record into the window. It has no
  // amount, and its line ends after the city.
  tmux_->Keys("Up");
  ExpectLine(1, ">     8  Abel          Rome");
  tmux_->Keys("q");
  EXPECT_EQ(ExitStatus(), "0");
}

TEST_F(BrowseScreenTest, ASignalLeavesTheTerminalSane) {
  Browse("people.dbf --index byname.ntx");
  ExpectLine(1, ">     2  Adams         Lyon        200.00");
  // This is quoril's own process number and not the shell's, which must live on to record the
  // terminal settings and the exit status.
  const pid_t pid = static_cast<pid_t>(std::stol(ReadFile(PathOf("browse.pid"))));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  // A shell reports a process ended by a signal as 128 plus the signal's number, here 128 + 15 =
  // 143.
  EXPECT_EQ(ExitStatus(), std::to_string(128 + SIGTERM));
  ExpectSaneTerminal();
}

}  // namespace
