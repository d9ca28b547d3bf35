// Relations resolved on use: after every move of the parent, whatever call
// comes first on the child (its position, a value, Eof, Eval) finds the child
// where a model of the relation says, for key and record-number relations,
// missing and duplicate child keys, hidden records and filters on either side.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/api/api_test_support.h"

namespace {

quoril::IndexOptions KeyOf(const char* key) {
  quoril::IndexOptions options;
  options.key = key;
  return options;
}

using quoril::Value;

struct ChildRow {
  const char* key;
  int v;
  bool deleted;
};
// B and A twice, D once deleted, E hidden by the child filter, no C.
constexpr ChildRow kChild[] = {{"B", 1, false}, {"A", 2, false}, {"B", 3, false}, {"D", 4, true},
                               {"A", 5, false}, {"E", 6, false}, {"D", 7, false}};
constexpr uint32_t kChildEnd = std::size(kChild) + 1;

struct ParentRow {
  const char* key;
  int recNo;
};
// A key with duplicates, a missing key, keys of hidden records; record
// numbers of a deleted record, of none (0, 9).
constexpr ParentRow kParent[] = {{"A", 2}, {"C", 9}, {"B", 4}, {"D", 6}, {"E", 1}, {"A", 0}};

struct Case {
  const char* name;
  bool byKey;           // a key relation over the child's index, else by record number
  bool hideDeleted;
  bool childFilter;     // V <> 6
  bool parentFilter;    // PK <> "C"
};

class RelationsTest : public api_test::ApiTest {
 protected:
  void Build(const Case& c) {
    parent_ = runtime_.Create(PathOf("parent.dbf"), {{"PK", 'C', 3, 0}, {"RN", 'N', 4, 0}}, Anew());
    for (const ParentRow& row : kParent) {
      parent_->Append();
      parent_->Put("PK", Value::Text(row.key));
      parent_->Put("RN", Value::Number(row.recNo));
    }
    child_ = runtime_.Create(PathOf("child.dbf"), {{"CK", 'C', 3, 0}, {"V", 'N', 4, 0}}, Anew());
    for (const ChildRow& row : kChild) {
      child_->Append();
      child_->Put("CK", Value::Text(row.key));
      child_->Put("V", Value::Number(row.v));
      if (row.deleted) child_->Delete();
    }
    child_->Commit();
    if (c.byKey) child_->CreateIndex(PathOf("ck"), KeyOf("CK"));
    runtime_.SetHideDeleted(c.hideDeleted);
    if (c.childFilter) child_->SetFilter("V <> 6");
    if (c.parentFilter) parent_->SetFilter("PK <> \"C\"");
    parent_->SetRelation(*child_, c.byKey ? "PK" : "RN");
  }

  static quoril::CreateOptions Anew() {
    quoril::CreateOptions options;
    options.replace = true;
    return options;
  }

  // Where the child must stand for the parent's current record.
  uint32_t Expected(const Case& c) const {
    if (parent_->Eof()) return kChildEnd;
    const ParentRow& p = kParent[parent_->RecNo() - 1];
    if (!c.byKey) return p.recNo >= 1 && p.recNo < static_cast<int>(kChildEnd) ? p.recNo : kChildEnd;
    for (uint32_t r = 1; r < kChildEnd; ++r) {  // key order: equal keys by record number
      const ChildRow& row = kChild[r - 1];
      const bool hidden = (c.hideDeleted && row.deleted) || (c.childFilter && row.v == 6);
      if (std::string(row.key) == p.key && !hidden) return r;
    }
    return kChildEnd;
  }

  std::unique_ptr<quoril::Table> parent_, child_;
};

TEST_F(RelationsTest, EveryChildCallSeesTheParentsCurrentRecord) {
  const Case cases[] = {
      {"key relation", true, false, false, false},
      {"key relation, deleted hidden", true, true, false, false},
      {"key relation, child filter", true, false, true, false},
      {"key relation, parent filter, both hidings", true, true, true, true},
      {"record relation", false, false, false, false},
      {"record relation, hidden records and filters", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c);
    std::vector<std::function<void()>> moves;
    moves.push_back([&] { parent_->GoTop(); });
    for (size_t i = 0; i < std::size(kParent); ++i) moves.push_back([&] { parent_->Skip(1); });
    moves.push_back([&] { parent_->GoBottom(); });
    for (size_t i = 0; i < std::size(kParent); ++i) moves.push_back([&] { parent_->Skip(-1); });
    for (uint32_t r = 1; r <= std::size(kParent) + 1; ++r) moves.push_back([&, r] { parent_->GoTo(r); });
    uint32_t step = 0;
    for (const auto& move : moves) {
      move();
      const uint32_t want = Expected(c);
      SCOPED_TRACE("step " + std::to_string(step) + ", parent record " + std::to_string(parent_->RecNo()));
      // Each kind of call in turn is the first on the child after the move.
      switch (step++ % 4) {
        case 0: EXPECT_EQ(child_->RecNo(), want); break;
        case 1: EXPECT_EQ(child_->Eof(), want == kChildEnd); break;
        case 2: {
          const Value v = child_->Get("V");
          if (want == kChildEnd) {
            EXPECT_EQ(v.kind, Value::Kind::kNull);
          } else {
            EXPECT_EQ(v.number, kChild[want - 1].v);
          }
          break;
        }
        default: EXPECT_EQ(child_->Eval("RECNO()").number, want); break;
      }
      EXPECT_EQ(child_->RecNo(), want);
      EXPECT_EQ(child_->Eof(), want == kChildEnd);
    }
    parent_->Close();
    child_->Close();
    runtime_.SetHideDeleted(false);
  }
}

// A grandchild follows its parent's resolution of the grandparent's move.
TEST_F(RelationsTest, AChainResolvesFromTheTop) {
  Build({"key relation", true, false, false, false});
  auto grand = runtime_.Create(PathOf("grand.dbf"), {{"GK", 'C', 3, 0}}, Anew());
  for (const char* key : {"B", "A"}) {
    grand->Append();
    grand->Put("GK", Value::Text(key));
  }
  grand->SetRelation(*parent_, "RECNO() + 2");  // grand 1 -> parent 3 ("B"), grand 2 -> parent 4 ("D")
  grand->GoTo(1);
  EXPECT_EQ(child_->RecNo(), 1u);  // the first B
  grand->GoTo(2);
  EXPECT_EQ(child_->Get("V").number, 4);  // the first D: record 4, deleted but not hidden
  EXPECT_EQ(parent_->RecNo(), 4u);
}

// A move of the child itself starts from where the relation puts it.
TEST_F(RelationsTest, AChildsOwnMoveStartsFromTheRelatedRecord) {
  Build({"key relation", true, false, false, false});
  parent_->GoTo(1);  // A: child records 2 and 5
  child_->Skip(1);
  EXPECT_EQ(child_->RecNo(), 5u);
  parent_->GoTo(1);
  child_->Skip(-1);  // before the first key
  EXPECT_TRUE(child_->Bof());
  EXPECT_EQ(child_->RecNo(), 2u);
  parent_->GoTo(2);  // C: no such child key
  EXPECT_TRUE(child_->Eof());
}

}  // namespace
