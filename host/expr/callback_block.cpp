// Callback blocks (callback_block.h): a Program of one node whose
// evaluation function calls the block's C++ function. The program object is
// a CallbackProgram, so the node finds the function through the machine's
// program; the item's destroy function deletes it as one.
#include "host/expr/callback_block.h"

#include <utility>

#include "host/expr/program.h"
#include "host/items.h"

using namespace quoril::host;

namespace quoril::expr {

namespace {

struct CallbackProgram : Program {
  BlockFunction fn;
};

bool EvalCallback(const Node& node, Machine& m, Value* out) {
  const auto& program = static_cast<const CallbackProgram&>(m.program());
  bool answer = false;
  try {
    answer = program.fn();
  } catch (...) {
    return m.Fail(node.pos, "the callback failed");
  }
  *out = LogicalValue(answer);
  return true;
}

void DestroyCallback(uintptr_t uData) { delete reinterpret_cast<CallbackProgram*>(uData); }

}  // namespace

HostValue MakeCallbackBlock(BlockFunction fn, std::string text) {
  auto* program = new CallbackProgram;
  program->fn = std::move(fn);
  program->text = std::move(text);
  Node node;
  node.fn = EvalCallback;
  node.kind = Kind::kLogical;
  program->nodes.push_back(node);
  program->root = 0;
  const auto data = reinterpret_cast<uintptr_t>(program);
  RegisterItem(data, DestroyCallback, 1);
  return HostValue{data, kTypeCode};
}

}  // namespace quoril::expr
