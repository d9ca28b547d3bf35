// The demo's customers (demo_data.h). Each record is drawn from a
// splitmix64 sequence seeded with its number, so a customer depends on its
// number alone.
#include "cli/demo_data.h"

#include <fmt/format.h>

namespace cli {

namespace {

// Builds customers from pseudo-random draws over fixed word lists and writes them into a newly
// created table. MakeCustomer fills a plain struct without touching a table, PutCustomer moves it
// into the current record buffer, and WriteCustomers follows each Append with one PutCustomer and
// commits once after the last record. The lengths of the lists are the bounds of the draws, so
// adding or reordering an entry changes the generated customers, as does inserting a draw ahead of
// others.
constexpr const char* kLastNames[] = {
    "ANDERSEN", "BAKER",   "BERGER",  "CARTER",  "COSTA",   "DUBOIS",   "EVANS",   "FISCHER", "GARCIA",
    "HANSEN",   "HOFFMAN", "JANSEN",  "KELLER",  "KOWALSKI", "LAMBERT", "LARSEN",  "MARTIN",  "MILLER",
    "MORENO",   "NOVAK",   "OLSEN",   "PETERS",  "QUINN",   "ROSSI",    "SANTOS",  "SCHMIDT", "SCHNEIDER",
    "SCHULZ",   "SILVA",   "TANAKA",  "TAYLOR",  "VOGEL",   "WAGNER",   "WEBER",   "WILSON",  "YILMAZ"};
constexpr const char* kFirstNames[] = {"Ada",   "Alan",  "Anna",  "Bruno", "Clara", "David", "Elena", "Emil",
                                       "Eva",   "Felix", "Grace", "Hanna", "Hugo",  "Ines",  "Ivan",  "Jonas",
                                       "Julia", "Karl",  "Lea",   "Liam",  "Marta", "Noah",  "Olga",  "Paul",
                                       "Rosa",  "Sara",  "Tom",   "Vera",  "Yusuf", "Zoe"};
constexpr const char* kCities[] = {"AMSTERDAM", "ATHENS",  "BERLIN", "BERN",   "BRUSSELS", "BUDAPEST", "DUBLIN",
                                   "HELSINKI",  "LISBON",  "LONDON", "LYON",   "MADRID",   "MILAN",    "OSLO",
                                   "PARIS",     "PORTO",   "PRAGUE", "ROME",   "VIENNA",   "WARSAW",   "ZURICH"};
constexpr const char* kPreferences[] = {"pays by invoice", "prefers e-mail", "call before noon",
                                        "ships to the branch office", "asks for paper statements"};

template <typename T, size_t N>
constexpr size_t Count(const T (&)[N]) {
  return N;
}

// The generator's sequence (splitmix64).
class Draws {
 public:
  // Multiplying by an odd constant is one-to-one modulo 2^64, so different customer numbers start
  // from different states.
  explicit Draws(uint64_t seed) : state_(seed * 0x2545F4914F6CDD1DULL) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must not be 0, and must be at most 2^32 for the result to fit the cast.
  uint32_t Below(uint64_t n) { return static_cast<uint32_t>(Next() % n); }

 private:
  uint64_t state_;
};

}  // namespace

// The widths leave room for what MakeCustomer draws: the longest last name and city have 9
// letters, and "-3000.00" and "16999.99" take 8 of AMOUNT's 10 places. ID holds numbers up to
// 9999999.
std::vector<quoril::FieldDef> CustomerFields() {
  return {{"ID", 'N', 7, 0},     {"LAST", 'C', 16, 0},  {"FIRST", 'C', 12, 0}, {"CITY", 'C', 16, 0},
          {"AMOUNT", 'N', 10, 2}, {"BORN", 'D', 8, 0},  {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0}};
}

Customer MakeCustomer(uint32_t id) {
  Draws draws(id);
  Customer c;
  c.id = id;
  c.last = kLastNames[draws.Below(Count(kLastNames))];
  c.first = kFirstNames[draws.Below(Count(kFirstNames))];
  c.city = kCities[draws.Below(Count(kCities))];
  // Cents from -3000.00 to 16999.99: about one customer in seven owes.
  c.amount = (static_cast<int64_t>(draws.Below(2'000'000)) - 300'000) / 100.0;
  const uint32_t first = quoril::DayNumber(1930, 1, 1), last = quoril::DayNumber(2005, 12, 31);
  // Below gives 0 to last - first, so both end dates can be drawn.
  c.born = first + draws.Below(last - first + 1);
  c.active = draws.Below(10) < 7;
  // The memo's draws come after all the others, so a change to kMemoEvery leaves the other fields
  // as they were.
  if (id % kMemoEvery == 0) {
    c.notes = fmt::format("Customer {} since {}; {}.", id, 1990 + draws.Below(35),
                          kPreferences[draws.Below(Count(kPreferences))]);
  }
  return c;
}

void PutCustomer(quoril::Table& table, const Customer& c) {
  table.Put("ID", quoril::Value::Number(c.id));
  table.Put("LAST", quoril::Value::Text(c.last));
  table.Put("FIRST", quoril::Value::Text(c.first));
  table.Put("CITY", quoril::Value::Text(c.city));
  table.Put("AMOUNT", quoril::Value::Number(c.amount));
  table.Put("BORN", quoril::Value::Date(c.born));
  table.Put("ACTIVE", quoril::Value::Logical(c.active));
  // An empty memo is not put, so NOTES keeps what the record buffer already holds; WriteCustomers
  // calls this right after Append.
  if (!c.notes.empty()) table.Put("NOTES", quoril::Value::Text(c.notes));
}

std::unique_ptr<quoril::Table> WriteCustomers(quoril::Runtime& runtime, const std::string& path, uint32_t count,
                                              const std::function<void(uint64_t)>& progress,
                                              uint32_t progressEvery) {
  quoril::CreateOptions options;
  options.replace = true;  // the demo writes its folder anew each time
  std::unique_ptr<quoril::Table> table = runtime.Create(path, CustomerFields(), options);
  for (uint32_t id = 1; id <= count; ++id) {
    table->Append();
    PutCustomer(*table, MakeCustomer(id));
    // progressEvery must not be 0 when progress is set. With 1000 and a count of 2500, progress is
    // called at 1000 and 2000 but not at the end.
    if (progress && id % progressEvery == 0) progress(id);
  }
  table->Commit();
  return table;
}

}  // namespace cli
