// xBestIndex: the choice among a record by number, an index walk and a
// record-order scan (planner.h).
#include "sqlite/planner.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace qsql {

namespace {

constexpr uint32_t kKindBits = 0x3;
constexpr uint32_t kOrderShift = 2;
constexpr uint32_t kOrderBits = 0x1f;
constexpr uint32_t kEqualBit = 1u << 7;
constexpr uint32_t kLowerBit = 1u << 8;
constexpr uint32_t kUpperBit = 1u << 9;
constexpr uint32_t kReverseBit = 1u << 10;
constexpr uint32_t kOrderedBit = 1u << 11;

constexpr double kEqualExtraCost = 10;
constexpr double kRangeShare = 0.25;     // of the records, one bound
constexpr double kBetweenShare = 0.0625; // of the records, both bounds
constexpr double kOrderWalkFactor = 1.5; // a whole index walk against a scan
constexpr sqlite3_int64 kEqualRows = 10;

bool IsEqual(unsigned char op) { return op == SQLITE_INDEX_CONSTRAINT_EQ; }
bool IsLower(unsigned char op) { return op == SQLITE_INDEX_CONSTRAINT_GT || op == SQLITE_INDEX_CONSTRAINT_GE; }
bool IsUpper(unsigned char op) { return op == SQLITE_INDEX_CONSTRAINT_LT || op == SQLITE_INDEX_CONSTRAINT_LE; }

// The constraints one index can take: the first of each kind.
struct Usable {
  int equal = -1, lower = -1, upper = -1;
  bool Any() const { return equal >= 0 || lower >= 0 || upper >= 0; }
};

// Whether the index's order is SQL's order for every value of its column.
bool OrderMatchesSql(const VirtualTable& vt, const ColumnIndex& index) {
  if (index.keyType == 'D') return true;
  if (index.keyType != 'C') return false;
  const std::string page = vt.codePage->Name();
  return page == "ISO-8859-1" || page == "UTF-8";
}

Usable UsableFor(sqlite3_index_info* info, const ColumnIndex& index) {
  Usable u;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable || c.iColumn != index.column) continue;
    if (index.upper) {
      if (IsEqual(c.op) && u.equal < 0) u.equal = i;
      continue;
    }
    // A text index compares bytes: only SQL's binary collation agrees with it.
    if (index.keyType == 'C' && std::strcmp(sqlite3_vtab_collation(info, i), "BINARY") != 0) continue;
    if (IsEqual(c.op) && u.equal < 0) u.equal = i;
    if (IsLower(c.op) && u.lower < 0) u.lower = i;
    if (IsUpper(c.op) && u.upper < 0) u.upper = i;
  }
  return u;
}

// The = constraint on the rowid or _recno, -1 when there is none.
int RecNoConstraint(const VirtualTable& vt, sqlite3_index_info* info) {
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (c.usable && IsEqual(c.op) && (c.iColumn == -1 || c.iColumn == vt.RecNoColumn())) return i;
  }
  return -1;
}

void SetWords(sqlite3_index_info* info, const std::string& words) {
  info->idxStr = sqlite3_mprintf("%s", words.c_str());
  info->needToFreeIdxStr = 1;
}

// Whether ORDER BY is one term on index's column that its walk can give;
// *pReverse: the walk goes backward.
bool ConsumesOrder(const VirtualTable& vt, const sqlite3_index_info* info, const ColumnIndex& index, bool* pReverse) {
  if (index.upper || info->nOrderBy != 1 || info->aOrderBy[0].iColumn != index.column) return false;
  if (!OrderMatchesSql(vt, index)) return false;
  *pReverse = info->aOrderBy[0].desc != index.descending;
  return true;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// The field a key begins with: "FIELD", "UPPER(FIELD)", either alone or
// followed by "+ ..." (blanks anywhere).
struct KeyHead {
  std::string field;
  bool upper = false;
  bool whole = true;
};

KeyHead HeadOf(const std::string& key) {
  std::string text;
  for (const char c : Upper(key)) {
    if (c != ' ') text += c;
  }
  KeyHead head;
  const size_t plus = text.find('+');
  head.whole = plus == std::string::npos;
  std::string first = text.substr(0, plus);
  constexpr std::string_view kUpper = "UPPER(";
  if (first.size() > kUpper.size() && first.compare(0, kUpper.size(), kUpper) == 0 && first.back() == ')') {
    head.upper = true;
    first = first.substr(kUpper.size(), first.size() - kUpper.size() - 1);
  }
  head.field = first;
  return head;
}

bool KeyFitsField(char keyType, char fieldType) {
  switch (keyType) {
    case 'C': return fieldType == 'C';
    case 'N': return fieldType == 'N' || fieldType == 'F';
    case 'D': return fieldType == 'D';
    default: return false;
  }
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<ColumnIndex> ColumnIndexes(quoril::Table& table, const std::vector<quoril::FieldInfo>& fields) {
  std::vector<ColumnIndex> found;
  for (uint32_t n = 1; n <= table.IndexCount(); ++n) {
    const quoril::OrderDescription order = table.OrderInfo(n);
    if (!order.condition.empty() || order.unique) continue;
    const KeyHead head = HeadOf(order.key);
    const int column = table.FieldIndex(head.field);
    if (column < 0) continue;
    const quoril::FieldInfo& field = fields[static_cast<size_t>(column)];
    if (!KeyFitsField(order.keyType, field.type)) continue;
    if ((head.upper || !head.whole) && field.type != 'C') continue;
    ColumnIndex index;
    index.order = n;
    index.column = column;
    index.keyType = order.keyType;
    index.prefixLength = field.type == 'C' ? std::min(field.length, order.keyLength) : order.keyLength;
    index.upper = head.upper;
    index.whole = head.whole;
    index.descending = order.descending;
    index.file = BaseName(order.file);
    found.push_back(index);
  }
  return found;
}

int Plan::Pack() const {
  uint32_t bits = static_cast<uint32_t>(kind) | ((order & kOrderBits) << kOrderShift);
  if (equal) bits |= kEqualBit;
  if (lower) bits |= kLowerBit;
  if (upper) bits |= kUpperBit;
  if (reverse) bits |= kReverseBit;
  if (ordered) bits |= kOrderedBit;
  return static_cast<int>(bits);
}

Plan Plan::Unpack(int idxNum) {
  const auto bits = static_cast<uint32_t>(idxNum);
  Plan plan;
  plan.kind = static_cast<PlanKind>(bits & kKindBits);
  plan.order = (bits >> kOrderShift) & kOrderBits;
  plan.equal = (bits & kEqualBit) != 0;
  plan.lower = (bits & kLowerBit) != 0;
  plan.upper = (bits & kUpperBit) != 0;
  plan.reverse = (bits & kReverseBit) != 0;
  plan.ordered = (bits & kOrderedBit) != 0;
  return plan;
}

int BestIndex(VirtualTable& vt, sqlite3_index_info* info) {
  const double records = std::max<double>(1, vt.table->RecCount());

  const int recNo = RecNoConstraint(vt, info);
  if (recNo >= 0) {
    info->aConstraintUsage[recNo].argvIndex = 1;
    info->idxNum = Plan{PlanKind::kRecNo}.Pack();
    info->estimatedCost = 1;
    info->estimatedRows = 1;
    SetWords(info, "_recno =");
    return SQLITE_OK;
  }

  // The cheapest index plan, by its cost.
  const ColumnIndex* best = nullptr;
  Usable bestUse;
  double bestCost = records;
  sqlite3_int64 bestRows = static_cast<sqlite3_int64>(records);
  bool bestOrdered = false, bestReverse = false;
  for (const ColumnIndex& index : vt.indexes) {
    const Usable u = UsableFor(info, index);
    bool reverse = false;
    const bool ordered = ConsumesOrder(vt, info, index, &reverse);
    double cost;
    sqlite3_int64 rows;
    if (u.equal >= 0) {
      cost = std::log2(records) + kEqualExtraCost;
      rows = kEqualRows;
    } else if (u.lower >= 0 && u.upper >= 0) {
      cost = records * kBetweenShare;
      rows = static_cast<sqlite3_int64>(cost) + 1;
    } else if (u.Any()) {
      cost = records * kRangeShare;
      rows = static_cast<sqlite3_int64>(cost) + 1;
    } else if (ordered) {
      cost = records * kOrderWalkFactor;
      rows = static_cast<sqlite3_int64>(records);
    } else {
      continue;
    }
    // A walk that also gives the order saves SQLite's sort: it wins a tie.
    if (best == nullptr || cost < bestCost || (cost == bestCost && ordered && !bestOrdered)) {
      best = &index;
      bestUse = u;
      bestCost = cost;
      bestRows = rows;
      bestOrdered = ordered;
      bestReverse = reverse;
    }
  }

  if (best == nullptr) {
    info->idxNum = Plan{}.Pack();
    info->estimatedCost = records;
    info->estimatedRows = static_cast<sqlite3_int64>(records);
    const bool byRecNo = info->nOrderBy == 1 && !info->aOrderBy[0].desc &&
                         (info->aOrderBy[0].iColumn == -1 || info->aOrderBy[0].iColumn == vt.RecNoColumn());
    if (byRecNo) info->orderByConsumed = 1;
    SetWords(info, byRecNo ? "record order (order)" : "record order");
    return SQLITE_OK;
  }

  Plan plan;
  plan.kind = PlanKind::kIndex;
  plan.order = best->order;
  plan.reverse = bestOrdered && bestReverse;
  plan.ordered = bestOrdered;
  int argv = 0;
  std::string words = best->file;
  const char* column = vt.fields[static_cast<size_t>(best->column)].name.c_str();
  if (bestUse.equal >= 0) {
    plan.equal = true;
    info->aConstraintUsage[bestUse.equal].argvIndex = ++argv;
    words += std::string(" ") + column + " =";
  } else {
    if (bestUse.lower >= 0) {
      plan.lower = true;
      info->aConstraintUsage[bestUse.lower].argvIndex = ++argv;
      words += std::string(" ") + column + " >";
    }
    if (bestUse.upper >= 0) {
      plan.upper = true;
      info->aConstraintUsage[bestUse.upper].argvIndex = ++argv;
      words += std::string(" ") + column + " <";
    }
  }
  if (bestOrdered) {
    info->orderByConsumed = 1;
    words += plan.reverse ? " (order, backward)" : " (order)";
  }
  info->idxNum = plan.Pack();
  info->estimatedCost = bestCost;
  info->estimatedRows = bestRows;
  SetWords(info, words);
  return SQLITE_OK;
}

}  // namespace qsql
