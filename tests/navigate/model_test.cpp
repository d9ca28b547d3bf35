// Moves in key order against a model: random tables with many equal keys,
// random scopes, filters and hidden deleted records, and random sequences
// of go top, go bottom, go to, skips, seeks (exact, soft, find-last, under
// the prefix setting or not), key numbers and key counts. After each move
// the area must stand where a plain sorted array of (key, record) with the
// same rules says, with the same end and found flags.
//
// The rules the model keeps: equal keys in the order the records were
// added; a record is visible unless the filter rejects it or it is deleted
// while deleted records are hidden; a key is inside the scopes when it
// comes neither before the top nor after the bottom scope in the order's
// direction, each compared over the scope's length.
//
// The random seed is printed; QUORIL_SEED=<n> repeats a run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "tests/navigate/navigate_support.h"

namespace nav_test {
namespace {

constexpr uint32_t kKeyWidth = 4;
constexpr uint32_t kTables = 6;          // random tables per direction
constexpr uint32_t kMovesPerTable = 120;
constexpr uint32_t kMaxRecords = 250;

// The filters a table may get, with the model's reading of each.
struct FilterRule {
  const char* text;
  bool (*passes)(uint32_t ulRecord, const std::string& key);
};
const FilterRule kFilters[] = {
    {"", [](uint32_t, const std::string&) { return true; }},
    {"RECNO() % 3 <> 0", [](uint32_t r, const std::string&) { return r % 3 != 0; }},
    {"SUBSTR(KEY, 2, 1) <> \"A\"", [](uint32_t, const std::string& k) { return k[1] != 'A'; }},
};

struct Entry {
  std::string key;  // kKeyWidth bytes
  uint32_t ulRecord;
};

class Model {
 public:
  Model(std::vector<std::string> keys, bool fDescend) : fDescend_(fDescend) {
    for (uint32_t r = 1; r <= keys.size(); ++r) entries_.push_back(Entry{keys[r - 1], r});
    std::stable_sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
      return fDescend_ ? a.key > b.key : a.key < b.key;
    });
    deleted_.assign(keys.size() + 1, false);
  }

  std::vector<bool> deleted_;
  bool fHide = false;
  const FilterRule* filter = &kFilters[0];
  std::string top, bottom;  // "" = no scope
  int pos = -1;             // index of the current entry, -1 at the end position
  bool fFound = false;

  size_t Size() const { return entries_.size(); }
  uint32_t Record() const { return pos < 0 ? 0 : entries_[pos].ulRecord; }
  int IndexOf(uint32_t ulRecord) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].ulRecord == ulRecord) return static_cast<int>(i);
    }
    return -1;
  }
  bool MayHide() const { return fHide || filter != &kFilters[0]; }
  bool Visible(int i) const {
    const Entry& e = entries_[i];
    return !(fHide && deleted_[e.ulRecord]) && filter->passes(e.ulRecord, e.key);
  }
  // The comparison of the first n bytes of a (zero-padded) with b, in the
  // order's direction.
  int Compare(const std::string& a, const std::string& b, size_t n) const {
    std::string pa = a, pb = b;
    pa.resize(std::max(n, pa.size()), '\0');
    pb.resize(std::max(n, pb.size()), '\0');
    int c = std::memcmp(pa.data(), pb.data(), n);
    c = (c > 0) - (c < 0);
    return fDescend_ ? -c : c;
  }
  bool BeforeTop(const std::string& k) const { return !top.empty() && Compare(k, top, top.size()) < 0; }
  bool AfterBottom(const std::string& k) const { return !bottom.empty() && Compare(k, bottom, bottom.size()) > 0; }
  bool Inside(int i) const { return !BeforeTop(entries_[i].key) && !AfterBottom(entries_[i].key); }
  bool Ok(int i) const { return Inside(i) && Visible(i); }

  int FirstOk(int from = 0) const {
    for (int i = from; i < static_cast<int>(Size()); ++i) {
      if (Ok(i)) return i;
    }
    return -1;
  }
  int LastOk(int from) const {
    for (int i = from; i >= 0; --i) {
      if (Ok(i)) return i;
    }
    return -1;
  }

  void Top() { pos = FirstOk(); }
  void Bottom() { pos = LastOk(static_cast<int>(Size()) - 1); }
  void Skip(int n) {
    for (; n > 0 && pos >= 0; --n) pos = FirstOk(pos + 1);
    for (; n < 0; ++n) {
      if (pos < 0) {
        Bottom();
        continue;
      }
      const int prev = LastOk(pos - 1);
      if (prev < 0) {
        Top();
        return;  // before the first record: the host stops there
      }
      pos = prev;
    }
  }

  // The first visible key at or after the lower bound of v, or -1 when none
  // lies there inside the bottom scope.
  int Landing(const std::string& v) const {
    int j = 0;
    while (j < static_cast<int>(Size()) &&
           (Compare(entries_[j].key, v, v.size()) < 0 || BeforeTop(entries_[j].key))) {
      ++j;
    }
    while (j < static_cast<int>(Size()) && !Visible(j)) ++j;
    if (j >= static_cast<int>(Size()) || AfterBottom(entries_[j].key)) return -1;
    return j;
  }
  bool Matches(int i, const std::string& v) const { return Compare(entries_[i].key, v, v.size()) == 0; }

  void Seek(const std::string& v, bool fSoft, bool fLast) {
    if (BeforeTop(v)) {
      if (!fSoft) {
        pos = -1;
      } else {
        pos = Landing(top);
      }
      fFound = false;
      return;
    }
    if (AfterBottom(v)) {
      pos = -1;
      fFound = false;
      return;
    }
    int k = Landing(v);
    fFound = k >= 0 && Matches(k, v);
    if (k < 0 || (!fFound && !fSoft)) {
      pos = -1;
      return;
    }
    if (fLast && fFound) {
      int m = k;
      while (m + 1 < static_cast<int>(Size()) && Matches(m + 1, v) && !AfterBottom(entries_[m + 1].key)) ++m;
      while (!Visible(m)) --m;
      k = m;
    }
    pos = k;
  }

  // The key number of the current record; the area may move to the next
  // visible record.
  uint32_t KeyNumber() {
    if (pos < 0) return 0;
    int p = pos;
    if (MayHide()) {
      while (p < static_cast<int>(Size()) && !Visible(p)) ++p;
      if (p >= static_cast<int>(Size())) return 0;
      if (AfterBottom(entries_[p].key)) return 0;
      pos = p;
    }
    if (!Inside(p)) return 0;
    uint32_t n = 0;
    for (int i = 0; i <= p; ++i) n += (Inside(i) && (!MayHide() || Visible(i))) ? 1 : 0;
    return n;
  }
  // The order as "record:key" words in key order, hidden records marked "-".
  std::string Describe() const {
    std::string out;
    for (int i = 0; i < static_cast<int>(Size()); ++i) {
      out += std::to_string(entries_[i].ulRecord) + ":" + entries_[i].key + (Visible(i) ? " " : "- ");
    }
    return out;
  }
  uint32_t KeyCount() const {
    uint32_t n = 0;
    for (int i = 0; i < static_cast<int>(Size()); ++i) n += Ok(i) ? 1 : 0;
    return n;
  }

 private:
  std::vector<Entry> entries_;
  bool fDescend_;
};

uint32_t SeedFromEnvironment() {
  if (const char* s = std::getenv("QUORIL_SEED")) return static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
  return std::random_device{}();
}

class ModelTest : public NavigateTest, public testing::WithParamInterface<bool> {};

TEST_P(ModelTest, EveryMoveStandsWhereTheSortedArraySays) {
  const uint32_t seed = SeedFromEnvironment();
  std::printf("QUORIL_SEED=%u\n", seed);
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  auto word = [&](uint32_t maxLen) {
    std::string s;
    for (uint32_t i = 0, n = 1 + pick(maxLen); i < n; ++i) s += static_cast<char>('A' + pick(3));
    return s;
  };
  for (uint32_t t = 0; t < kTables; ++t) {
    SCOPED_TRACE("table " + std::to_string(t) + ", QUORIL_SEED=" + std::to_string(seed));
    std::vector<std::string> keys;
    for (uint32_t i = 0, n = pick(kMaxRecords); i < n; ++i) {
      std::string k = word(3);
      k.resize(kKeyWidth, ' ');
      keys.push_back(k);
    }
    NavArea a(kKeyWidth);
    IndexShape shape;
    shape.uiKeyLen = kKeyWidth;
    shape.fDescend = GetParam();
    ASSERT_EQ(a.CreateTable(Path("m" + std::to_string(t) + ".dbf"), {}), 0);
    ASSERT_EQ(a.AddIndex(Path("m" + std::to_string(t) + ".ntx"), shape), 0);
    for (const std::string& k : keys) ASSERT_EQ(a.Append(k), 0);
    Model m(keys, shape.fDescend);
    for (uint32_t r = 1; r <= keys.size(); ++r) {
      if (pick(5) == 0) {
        ASSERT_EQ(a.Delete(r), 0);
        m.deleted_[r] = true;
      }
    }
    m.fHide = pick(2) == 0;
    SetHide(m.fHide);
    m.filter = &kFilters[pick(3)];
    ASSERT_EQ(a.Filter(m.filter->text), 0);
    m.top = pick(2) == 0 ? word(2) : "";
    m.bottom = pick(2) == 0 ? word(2) : "";
    a.Scope(39, m.top);
    a.Scope(40, m.bottom);
    const bool prefix = pick(2) == 0;
    SetPrefix(prefix);
    std::string trace = "hide " + std::to_string(m.fHide) + " filter '" + m.filter->text + "' top '" + m.top +
                        "' bottom '" + m.bottom + "' prefix " + std::to_string(prefix) + ":";
    ASSERT_EQ(a.GoTop(), 0);
    m.Top();
    for (uint32_t i = 0; i < kMovesPerTable; ++i) {
      std::string move;
      uint32_t kind = pick(9);
      bool checkFound = false;
      if (kind == 0) {
        move = "top";
        ASSERT_EQ(a.GoTop(), 0);
        m.Top();
      } else if (kind == 1) {
        move = "bottom";
        ASSERT_EQ(a.GoBottom(), 0);
        m.Bottom();
      } else if (kind <= 3) {
        const int n = pick(4) == 0 ? static_cast<int>(pick(7)) - 3 : (pick(2) == 0 ? 1 : -1);
        if (n == 0) continue;
        move = "skip " + std::to_string(n);
        ASSERT_EQ(a.Skip(n), 0);
        m.Skip(n);
      } else if (kind <= 5) {
        std::string v = word(3);
        if (pick(3) == 0 && !keys.empty()) v = keys[pick(static_cast<uint32_t>(keys.size()))].substr(0, 1 + pick(kKeyWidth));
        const bool soft = pick(2) == 0;
        const bool last = pick(2) == 0;
        move = std::string(soft ? "soft" : "exact") + (last ? " last" : "") + " seek '" + v + "'";
        ASSERT_EQ(a.Seek(v, soft, last), 0);
        m.Seek(v, soft, last);
        checkFound = true;
      } else if (kind == 6 && !keys.empty()) {
        // Go to a record inside the scopes (it may be hidden).
        const uint32_t r = 1 + pick(static_cast<uint32_t>(keys.size()));
        const int idx = m.IndexOf(r);
        if (!m.Inside(idx)) continue;
        move = "goto " + std::to_string(r);
        ASSERT_EQ(a.GoTo(r), 0);
        m.pos = idx;
      } else if (kind == 7) {
        move = "key number";
        EXPECT_EQ(a.KeyNo(), m.KeyNumber()) << trace << " " << move;
      } else {
        move = "key count";
        EXPECT_EQ(a.KeyCount(), m.KeyCount()) << trace << " " << move;
      }
      trace += " " + move;
      ASSERT_EQ(a.Rec(), m.Record()) << trace << "\norder: " << m.Describe();
      ASSERT_EQ(a->fEof, m.pos < 0 ? 1u : 0u) << trace;
      if (checkFound) {
        ASSERT_EQ(a->fFound, m.fFound ? 1u : 0u) << trace;
      }
    }
    EXPECT_EQ(Errors(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Directions, ModelTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Descending" : "Ascending";
                         });

}  // namespace
}  // namespace nav_test
