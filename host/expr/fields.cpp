// Field decoding, see fields.h.
#include "host/expr/fields.h"

#include <cstring>

#include "host/dates.h"
#include "host/expr/numbers.h"

using namespace quoril::host;

namespace quoril::expr {

namespace {

constexpr uint32_t kDateTextLen = 8;

// The first byte of the field in the owning area's current record, or null
// (with the failure recorded) when the area has no record buffer.
const char* FieldBytes(const Node& node, Machine& m, const FieldRef** ref) {
  *ref = &m.program().fields[node.index];
  // Sync must come before the record pointer is loaded, because bringing the owning area up to
  // date may move it to another record.
  if ((*ref)->foreign) (*ref)->owner->Sync();
  const uint8_t* record = *(*ref)->binding.ppRecord;
  if (record == nullptr) {
    m.Fail(node.pos, "no record to read a field from");
    return nullptr;
  }
  return reinterpret_cast<const char*>(record + (*ref)->binding.uiOffset);
}

// The value points into the record buffer and is marked as not owned, so Finish copies it to the
// scratch before the result leaves Evaluate.
bool ReadChar(const Node& node, Machine& m, Value* out) {
  const FieldRef* ref;
  const char* p = FieldBytes(node, m, &ref);
  if (p == nullptr) return false;
  *out = CharValue(p, ref->binding.uiLen, false);
  return true;
}

bool ReadNumber(const Node& node, Machine& m, Value* out) {
  const FieldRef* ref;
  const char* p = FieldBytes(node, m, &ref);
  if (p == nullptr) return false;
  // An overflowing number reads as 0 instead of failing. Width and decimals come from the field,
  // not from the digits: 1.5 in a field of width 8 with 2 decimals keeps 8 and 2.
  const NumberScan scan = ScanNumber(p, ref->binding.uiLen);
  *out = NumberValue(scan.overflow ? 0 : scan.value, ref->binding.uiLen, ref->binding.uiDec);
  return true;
}

bool ReadDate(const Node& node, Machine& m, Value* out) {
  const FieldRef* ref;
  const char* p = FieldBytes(node, m, &ref);
  if (p == nullptr) return false;
  char padded[kDateTextLen];
  const char* text = p;
  if (ref->binding.uiLen < kDateTextLen) {  // a short field reads as if blank-padded
    std::memset(padded, ' ', kDateTextLen);
    std::memcpy(padded, p, ref->binding.uiLen);
    text = padded;
  }
  uint32_t day = 0;
  if (!DayNumberFromText8(text, &day)) day = 0;
  *out = DateValue(day);
  // FnDtos copies these eight bytes instead of formatting the day. A padded text must not be kept
  // here, since it is a local array that ends with this call.
  if (day != 0 && text == p) out->str = p;  // valid digits: the YYYYMMDD text of day
  return true;
}

bool ReadLogical(const Node& node, Machine& m, Value* out) {
  const FieldRef* ref;
  const char* p = FieldBytes(node, m, &ref);
  if (p == nullptr) return false;
  // A zero-width field counts as blank, so p[0] is not read.
  const char c = ref->binding.uiLen > 0 ? p[0] : ' ';
  *out = LogicalValue(c == 'T' || c == 't' || c == 'Y' || c == 'y');
  return true;
}

bool ReadMemoField(const Node& node, Machine& m, Value* out) {
  const FieldRef& ref = m.program().fields[node.index];
  if (ref.foreign) ref.owner->Sync();
  std::string& storage = m.memo(ref.memoSlot);
  const std::string_view text = ref.owner->ReadMemo(ref.binding, &storage);
  // The length of a value has 32 bits, so the size is checked before the cast below narrows it.
  if (text.size() > UINT32_MAX) return m.Fail(node.pos, "memo too long");
  *out = CharValue(text.empty() ? "" : text.data(), static_cast<uint32_t>(text.size()), false);
  return true;
}

}  // namespace

// N and F share one reader, so the function pointer alone does not tell them apart; the direct key
// planner also compares cType for that reason.
EvalFn FieldReader(char type) {
  switch (type) {
    case 'C': return ReadChar;
    case 'N': case 'F': return ReadNumber;
    case 'D': return ReadDate;
    case 'L': return ReadLogical;
    case 'M': return ReadMemoField;
    default: return nullptr;
  }
}

Kind FieldKind(char type) {
  switch (type) {
    case 'N': case 'F': return Kind::kNumber;
    case 'D': return Kind::kDate;
    case 'L': return Kind::kLogical;
    default: return Kind::kChar;
  }
}

}  // namespace quoril::expr
