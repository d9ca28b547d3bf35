// quoril::Table: the life of a table's work area (made by Runtime, closed
// and released here), what the table says about itself, and moving through
// it. Descriptions are the runtime's answers about the table of the area
// (host/facade_areas.h); moves and queries go through the area's methods so
// that the index driver's overrides apply.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "api/internal.h"
#include "abi/methods.h"
#include "abi/work_area.h"
#include "host/facade_errors.h"
#include "host/facade_areas.h"

using namespace quoril::host;

namespace quoril {

namespace {

// A value outside the enumerators also gives "none", because the switch has no default and falls
// through to the last return.
const char* SourceName(CodePageSource source) {
  switch (source) {
    case CodePageSource::kLanguageDriver: return "header";
    case CodePageSource::kCpgFile: return "cpg";
    case CodePageSource::kCaller: return "caller";
    case CodePageSource::kNone: break;
  }
  return "none";
}

}  // namespace

// The converter of a table opened with utf8: its own code page, CP1252 when
// it names none. A code page without a conversion closes the table again.
Table::Table(Runtime& runtime, detail::AreaRef area, std::string path, bool utf8)
    : runtime_(runtime), area_(area.Handle()), path_(std::move(path)) {
  // Listed before the converter is made, so that the Close below can take the table off the list
  // again. A constructor that throws runs no destructor: without that Close, the Runtime would
  // keep a pointer to a dead Table and the area would stay open.
  runtime_.tables_.push_back(this);
  if (!utf8) return;
  try {
    utf8_.emplace(CodePageNameOf(area));
  } catch (const Error& e) {
    try {
      Close();
    } catch (const Error&) {
      // The conversion's failure is the one to report.
    }
    // The converter's general code and subcode are kept, so a caller can still tell the cause,
    // while the file name becomes the table's path.
    throw Error(e.GenCode(), e.SubCode(), 0, path_, "Open",
                "the table's code page cannot be converted to UTF-8: " + e.Detail());
  }
}

// Without a converter the caller's bytes go through unchanged, so they must already be in the
// table's code page.
std::string Table::TextIn(std::string_view text, std::string_view what) const {
  return utf8_ ? utf8_->FromUtf8(text, what) : std::string(text);
}

std::string Table::TextOut(std::string text) const {
  if (utf8_) return utf8_->ToUtf8(text);
  return text;  // moved, not copied
}

// The Runtime must outlive its tables, since Close reaches into the Runtime's list.
Table::~Table() {
  try {
    Close();
  } catch (const Error&) {
    // Lost by contract: Close reports them to a caller who asks.
  }
}

// A second call returns at once. On the first, the area is released whether or not its close
// succeeds, and a failure is thrown only after that.
void Table::Close() try {
  if (area_ == nullptr) return;
  detail::BeginCall();
  std::vector<const Table*>& open = runtime_.tables_;
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  WorkArea* area = Area();
  // Cleared before anything below can fail, so that a failed close still leaves the table closed
  // and neither a repeated Close nor the destructor touches the released area.
  area_ = nullptr;
  const Status closed = CallMethod<kSlotClose>(area->pMethods, area);
  // Read apart from the status, because a close that returns 0 can still have left orders without
  // their updates; either one makes the close a failure.
  const uint32_t updateFailures = TakeOrderUpdateFailures();
  if (closed != 0 || updateFailures != 0) {
    Error error = detail::Failure(closed, updateFailures, "Close");
    (void)ReleaseTableArea(area);  // the failed close is the failure to report
    // One call can throw only one failure, and that of the close itself wins over an earlier one
    // still waiting.
    keptFailure_.reset();
    throw error;
  }
  detail::Check(ReleaseTableArea(area), "Close");
  if (keptFailure_.has_value()) {
    // Moved out first, because the reset destroys the stored Error, and it has to be reset before
    // the throw so that it is reported once.
    const Error kept = std::move(*keptFailure_);
    keptFailure_.reset();
    throw kept;
  }
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Close");
}

// The way in for calls that need the open table. The order matters: a closed table is refused
// before its area is used, and a waiting failure is thrown before relations are resolved, so the
// call that reports it has not moved the table. That call does none of its own work; the next one
// goes on normally.
detail::AreaRef Table::OpenArea(std::string_view operation) const {
  detail::BeginCall();
  if (area_ == nullptr) {
    throw Error(1, kTdSubNoTable, 0, path_, std::string(operation), "the table is closed");
  }
  if (keptFailure_.has_value()) {
    const Error kept = std::move(*keptFailure_);
    keptFailure_.reset();
    throw kept;
  }
  // A parent that moved since the last call left this table where it was.
  Check(detail::ResolveRelations(Area()), operation);
  return Area();
}

// Makes no check and resolves nothing: the result is null after Close, so callers test area_ or go
// through OpenArea first.
detail::AreaRef Table::Area() const { return detail::AreaRef(area_); }

// detail::Check for this table, without the extra call on the way of a
// success: every public call passes here at least twice.
void Table::Check(int32_t status, std::string_view operation) const {
  // Taken even when the status is an error, so that both go into the same Error. With status 0 and
  // 2 failed order updates the call still throws.
  const uint32_t updateFailures = TakeOrderUpdateFailures();
  if (status == 0 && updateFailures == 0) return;
  throw detail::Failure(status, updateFailures, operation, path_);
}

// Works on a closed table too, and leaves a waiting failure for a later call to report.
const std::string& Table::Path() const { return path_; }

std::string Table::Alias() const try {
  return std::string(AliasOf(OpenArea("Alias")));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Alias");
}

std::string Table::CodePage() const try {
  return CodePageNameOf(OpenArea("CodePage"));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("CodePage");
}

std::string Table::CodePageSource() const try {
  return SourceName(CodePageSourceOf(OpenArea("CodePageSource")));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("CodePageSource");
}

uint8_t Table::LanguageDriver() const try {
  return LanguageDriverOf(OpenArea("LanguageDriver"));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("LanguageDriver");
}

// Close leaves the converter in place, so the answer stays the same afterwards.
bool Table::Utf8() const { return utf8_.has_value(); }

std::string Table::MemoPath() const try {
  return MemoPathOf(OpenArea("MemoPath"));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("MemoPath");
}

bool Table::Shared() const try {
  return OpenArea("Shared")->fSharedOpen != 0;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Shared");
}

bool Table::ReadOnly() const try {
  return OpenArea("ReadOnly")->fReadOnly != 0;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("ReadOnly");
}

std::vector<FieldInfo> Table::Fields() const try {
  const WorkArea* area = OpenArea("Fields");
  std::vector<FieldInfo> fields;
  const uint32_t count = FieldCountOf(area);
  fields.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The name is copied into a string of its own, so the returned list does not depend on the
    // table staying open.
    const TableField f = FieldOf(area, i);
    fields.push_back(FieldInfo{std::string(f.name), f.type, f.length, f.decimals});
  }
  return fields;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Fields");
}

int Table::FieldIndex(std::string_view name) const try {
  return FieldIndexOf(OpenArea("FieldIndex"), name);
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("FieldIndex");
}

uint32_t Table::FieldNumber(std::string_view field, std::string_view operation) const {
  const int index = FieldIndex(field);
  if (index < 0) {
    // Area is enough here, since FieldIndex has just passed through OpenArea.
    const std::vector<std::string> names = FieldNamesOf(Area());
    const std::string nearest = NearestName(field, names);
    throw Error(kGenArgument, kTdSubBadField, 0, path_, std::string(operation),
                "unknown field " + std::string(field) + (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
  }
  // Indexes start at 0 and field numbers at 1: the first field has index 0 and number 1. The
  // negative index of an unknown name has been refused above, so the cast cannot wrap.
  return static_cast<uint32_t>(index) + 1;
}

uint32_t Table::RecordSize() const try {
  return RecordSizeOf(OpenArea("RecordSize"));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("RecordSize");
}

uint32_t Table::HeaderSize() const try {
  return HeaderSizeOf(OpenArea("HeaderSize"));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("HeaderSize");
}

std::string Table::LastUpdate() const try {
  const TableDate date = LastUpdateOf(OpenArea("LastUpdate"));
  char text[16];
  // Zero padding gives fixed columns: year 2024, month 3, day 7 becomes 2024-03-07.
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", date.year, date.month, date.day);
  return text;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("LastUpdate");
}

std::vector<std::string> Table::Warnings() const try {
  return TableWarningsOf(OpenArea("Warnings"));
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Warnings");
}

void Table::GoTop() try {
  WorkArea* area = OpenArea("GoTop");
  // OpenArea has already resolved the pending relations, so this move comes last and decides the
  // position.
  Check(CallMethod<kSlotGoTop>(area->pMethods, area), "GoTop");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("GoTop");
}

void Table::GoBottom() try {
  WorkArea* area = OpenArea("GoBottom");
  Check(CallMethod<kSlotGoBottom>(area->pMethods, area), "GoBottom");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("GoBottom");
}

void Table::GoTo(uint32_t recNo) try {
  WorkArea* area = OpenArea("GoTo");
  Check(CallMethod<kSlotGoTo>(area->pMethods, area, recNo), "GoTo");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("GoTo");
}

void Table::Skip(int32_t count) try {
  WorkArea* area = OpenArea("Skip");
  Check(CallMethod<kSlotSkip>(area->pMethods, area, count), "Skip");
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Skip");
}

bool Table::Bof() const try {
  // Although const, a query can move the table: OpenArea carries out a parent's pending move
  // first, so the flag describes the record the relation leads to.
  WorkArea* area = OpenArea("Bof");
  uint32_t flag = 0;
  Check(CallMethod<kSlotBof>(area->pMethods, area, &flag), "Bof");
  return flag != 0;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Bof");
}

bool Table::Eof() const try {
  WorkArea* area = OpenArea("Eof");
  uint32_t flag = 0;
  Check(CallMethod<kSlotEof>(area->pMethods, area, &flag), "Eof");
  return flag != 0;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("Eof");
}

uint32_t Table::RecNo() const try {
  WorkArea* area = OpenArea("RecNo");
  uint32_t recNo = 0;
  // The number is returned only after Check has passed; on a failure the caller gets the Error,
  // not the initial 0.
  Check(CallMethod<kSlotRecNo>(area->pMethods, area, &recNo), "RecNo");
  return recNo;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("RecNo");
}

uint32_t Table::RecCount() const try {
  WorkArea* area = OpenArea("RecCount");
  uint32_t count = 0;
  Check(CallMethod<kSlotRecCount>(area->pMethods, area, &count), "RecCount");
  return count;
} catch (const std::bad_alloc&) {
  throw detail::OutOfMemory("RecCount");
}

}  // namespace quoril
