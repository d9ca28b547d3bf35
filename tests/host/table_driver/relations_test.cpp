// Relations through the parent table driver's method table: a parent's move
// marks its child pending, an expression reading the child through its alias
// resolves it through the child's own ForceRel, and relations end with
// either area. Without an index the relation value is a record number.
#include <string>
#include <vector>

#include "host/items.h"
#include "tests/host/table_driver/table_driver_support.h"

using namespace quoril::host;

namespace td_test {
namespace {

class RelationsTest : public TableDriverTest {
 protected:
  void SetUp() override {
    TableDriverTest::SetUp();
    ASSERT_EQ(CreateTable(child_, Path("child.dbf"), {{"NAME", 'C', 5, 0}}, "CHILD"), 0);
    ASSERT_EQ(AppendValues(child_, {Text("one"), Text("two"), Text("three"), Text("four")}), 0);
    ASSERT_EQ(CreateTable(parent_, Path("parent.dbf"), {{"CHILDREC", 'N', 3, 0}, {"TAG", 'C', 2, 0}}, "PARENT"),
              0);
    ASSERT_EQ(AppendValues(parent_, {Number(3), Number(1), Number(4), Number(0)}), 0);
  }

  Status Relate(const Area& parent, const Area& child, const char* expr) {
    RelationInfo info{parent.get(), child.get(), CompileIn(parent, expr), nullptr};
    return CallMethod<kSlotSetRel>(parent.m(), parent.get(), &info);
  }

  // The text of expr evaluated in area a.
  static std::string EvalText(const Area& a, const char* expr) {
    const HostValue code = CompileIn(a, expr);
    if (CallMethod<kSlotEvalBlock>(a.m(), a.get(), &code) != 0) return "<error>";
    return std::string(ItemText(a->valResult), a->valResult.uiLen);
  }

  Area child_;
  Area parent_;
};

TEST_F(RelationsTest, ParentMoveMarksTheChildAndAnAliasReadResolvesIt) {
  ASSERT_EQ(Relate(parent_, child_, "CHILDREC"), 0);
  struct Case { uint32_t parentRec; uint32_t childRec; const char* name; };
  for (const Case c : {Case{1, 3, "three"}, Case{2, 1, "one  "}, Case{3, 4, "four "}, Case{4, 5, "     "}}) {
    SCOPED_TRACE(c.parentRec);
    ASSERT_EQ(CallMethod<kSlotGoTo>(child_.m(), child_.get(), 2u), 0);
    ASSERT_EQ(CallMethod<kSlotGoTo>(parent_.m(), parent_.get(), c.parentRec), 0);
    ASSERT_NE(child_->lpPendingRel, nullptr);
    EXPECT_EQ(child_->lpPendingRel->lpaParent, parent_.get());
    EXPECT_EQ(child_->ulRecNo, 2u);  // lazily: not moved yet
    EXPECT_EQ(EvalText(parent_, "CHILD->NAME"), c.name);
    EXPECT_EQ(child_->lpPendingRel, nullptr);
    EXPECT_EQ(child_->ulRecNo, c.childRec);
  }
}

// Sync goes through the child's own table, where the index driver puts its
// seek-based ForceRel.
int forceRelCalls = 0;
Status CountingForceRel(WorkArea* area) {
  ++forceRelCalls;
  return CallMethod<kSlotForceRel>(quoril::table::TableDriverMethods(), area);
}

TEST_F(RelationsTest, ResolvingUsesTheChildsOwnForceRel) {
  ASSERT_EQ(Relate(parent_, child_, "CHILDREC"), 0);
  child_->pMethods[kSlotForceRel] = AsMethod<kSlotForceRel>(CountingForceRel);
  ASSERT_EQ(CallMethod<kSlotGoTo>(parent_.m(), parent_.get(), 2u), 0);
  forceRelCalls = 0;
  EXPECT_EQ(EvalText(parent_, "CHILD->NAME + CHILD->NAME"), "one  one  ");
  EXPECT_EQ(forceRelCalls, 1);  // the second read finds nothing pending
}

TEST_F(RelationsTest, ForceRelFollowsTheParentToItsEndAndRefusesNonNumbers) {
  ASSERT_EQ(Relate(parent_, child_, "CHILDREC"), 0);
  ASSERT_EQ(CallMethod<kSlotGoTo>(parent_.m(), parent_.get(), 0u), 0);
  ASSERT_EQ(CallMethod<kSlotForceRel>(child_.m(), child_.get()), 0);
  EXPECT_EQ(child_->fEof, 1u);
  EXPECT_EQ(CallMethod<kSlotForceRel>(child_.m(), child_.get()), 0);  // nothing pending

  ASSERT_EQ(CallMethod<kSlotClearRel>(parent_.m(), parent_.get()), 0);
  EXPECT_EQ(child_->lpPendingRel, nullptr);
  ASSERT_EQ(Relate(parent_, child_, "TAG"), 0);
  ASSERT_EQ(CallMethod<kSlotGoTo>(parent_.m(), parent_.get(), 1u), 0);
  EXPECT_NE(CallMethod<kSlotForceRel>(child_.m(), child_.get()), 0);
  const std::vector<HostError> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].uiSubCode, kTdSubRelValue);
  EXPECT_EQ(errors[0].detail, "without an index a relation needs a record number, not text");
  EXPECT_EQ(child_->fEof, 1u);
  // RelEval, which the index driver uses, gives the value all the same.
  ASSERT_EQ(CallMethod<kSlotGoTo>(parent_.m(), parent_.get(), 1u), 0);
  RelationInfo* rel = child_->lpPendingRel;
  ASSERT_NE(rel, nullptr);
  ASSERT_EQ(CallMethod<kSlotRelEval>(child_.m(), child_.get(), rel), 0);
  EXPECT_EQ(child_->valResult.uiType, kTypeString);
  EXPECT_EQ(std::string(ItemText(child_->valResult), child_->valResult.uiLen), "  ");
}

TEST_F(RelationsTest, ChainsResolveFromTheTop) {
  Area grandchild;
  ASSERT_EQ(CreateTable(grandchild, Path("grand.dbf"), {{"WORD", 'C', 3, 0}}, "GRAND"), 0);
  ASSERT_EQ(AppendValues(grandchild, {Text("g1"), Text("g2"), Text("g3"), Text("g4")}), 0);
  ASSERT_EQ(Relate(parent_, child_, "CHILDREC"), 0);
  ASSERT_EQ(Relate(child_, grandchild, "5 - RECNO()"), 0);  // child record r -> grand record 5 - r
  ASSERT_EQ(CallMethod<kSlotGoTo>(parent_.m(), parent_.get(), 2u), 0);  // child 1, grand 4
  EXPECT_EQ(EvalText(parent_, "GRAND->WORD"), "g4 ");
  ASSERT_EQ(CallMethod<kSlotGoTo>(parent_.m(), parent_.get(), 1u), 0);  // child 3, grand 2
  EXPECT_EQ(EvalText(parent_, "GRAND->WORD"), "g2 ");
}

TEST_F(RelationsTest, CyclesAreRefused) {
  ASSERT_EQ(Relate(parent_, child_, "CHILDREC"), 0);
  EXPECT_NE(Relate(child_, parent_, "1"), 0);
  EXPECT_NE(Relate(parent_, parent_, "1"), 0);
  const std::vector<HostError> errors = TakeErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].uiSubCode, kTdSubRelation);
  EXPECT_EQ(errors[1].uiSubCode, kTdSubRelation);
}

TEST_F(RelationsTest, ClosingEitherAreaEndsTheRelation) {
  const size_t baseline = RegisteredItemCount();
  ASSERT_EQ(Relate(parent_, child_, "CHILDREC"), 0);
  ASSERT_EQ(CallMethod<kSlotClose>(child_.m(), child_.get()), 0);
  EXPECT_EQ(child_->lpPendingRel, nullptr);
  ASSERT_EQ(CallMethod<kSlotSkip>(parent_.m(), parent_.get(), 1), 0);  // nothing left to mark

  ASSERT_EQ(OpenTable(child_, Path("child.dbf"), "CHILD"), 0);
  ASSERT_EQ(Relate(parent_, child_, "CHILDREC"), 0);
  ASSERT_EQ(CallMethod<kSlotClose>(parent_.m(), parent_.get()), 0);
  EXPECT_EQ(child_->lpPendingRel, nullptr);
  EXPECT_EQ(RegisteredItemCount(), baseline);  // the relation and the compiled value let go
}

}  // namespace
}  // namespace td_test
