// The life of a work area's table: New and Release of the per-area state,
// Open, Create (with AddField and CreateFields) and Close, and the fixed
// answers StructSize and SysName.
//
// Open and Create leave the area as table_area.h invariant (1) describes,
// with the alias registered (host/areas.h), the header checked through the
// area's ReadDBHeader and the area on its first visible record through the
// area's GoTop. Close undoes all of it, whatever fails on the way; it also
// clears the filter, every relation of which the area is parent or child,
// and the area's compiled value (its fields die with the table).
#include <cstring>
#include <string>

#include "abi/host_services.h"
#include "host/areas.h"
#include "host/table_driver/internal.h"

using namespace quoril::host;

namespace quoril::table {

namespace {

const char kSysName[] = "DBF";

uint32_t HostTypeOf(char cType) {
  switch (cType) {
    case 'N':
    case 'F': return kTypeDouble;
    case 'D': return kTypeDate;
    case 'L': return kTypeLogical;
    case 'M': return kTypeStringOther;
    default: return kTypeString;
  }
}

// The default alias: the file's base name without directory and extension, upper-cased.
std::string DefaultAlias(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  std::string alias(base);
  for (char& c : alias) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return alias;
}

// Checks the request and picks the alias. Raises on a bad request.
HostStatus PrepareOpen(WorkArea* area, const OpenInfo* pInfo, std::string_view op, std::string* pAlias) {
  if (StateOf(area)->table.IsOpen()) {
    return RaiseError(area, kGenArgument, kTdSubTableOpen, op, "the work area already has an open table");
  }
  if (pInfo == nullptr || pInfo->szFileName == nullptr || pInfo->szFileName[0] == '\0') {
    return RaiseError(area, kGenArgument, kTdSubBadArgument, op, "no file name");
  }
  const bool fGiven = pInfo->szAlias != nullptr && pInfo->szAlias[0] != '\0';
  *pAlias = fGiven ? std::string(pInfo->szAlias) : DefaultAlias(pInfo->szFileName);
  const WorkArea* other = FindAreaByAlias(*pAlias);
  if (other != nullptr && other != area) {
    return RaiseError(area, kGenArgument, kTdSubAlias, op, "alias " + *pAlias + " is in use by another work area");
  }
  return 0;
}

void DescribeFields(WorkArea* area) {
  TableArea* state = StateOf(area);
  const auto fields = state->table.Fields();
  state->fields.assign(fields.size(), FieldDesc{});
  state->offsets.assign(fields.size(), 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    FieldDesc& desc = state->fields[i];
    desc.symName = RtFieldSym(fields[i].name.c_str());
    desc.uiType = HostTypeOf(fields[i].cType);
    desc.uiLen = fields[i].uiLen;
    desc.uiDec = fields[i].uiDec;
    desc.bDbfType = static_cast<uint8_t>(fields[i].cType);
    state->offsets[i] = fields[i].uiOffset;
  }
  area->uiFieldCount = static_cast<uint32_t>(fields.size());
  area->aFields = state->fields.data();
  area->aFieldOffsets = state->offsets.data();
}

// Clears what the open table gave the area (table_area.h invariant (1)).
void ForgetTable(WorkArea* area) {
  TableArea* state = StateOf(area);
  area->uiFieldCount = 0;
  area->aFields = nullptr;
  area->aFieldOffsets = nullptr;
  area->pRecordBuffer = nullptr;
  area->ulRecNo = area->ulRecCount = 0;
  area->fPositioned = area->fBof = area->fEof = area->fFound = 0;
  area->fTop = area->fBottom = 0;
  area->fHotBuffer = area->fNewRecord = 0;
  area->fSharedOpen = area->fReadOnly = 0;
  std::memset(area->abTableHeader, 0, sizeof area->abTableHeader);
  area->symTableName = 0;
  state->fields.clear();
  state->offsets.clear();
}

// The table has just been opened: publish it into the area and position it.
HostStatus FinishOpen(WorkArea* area, const std::string& alias) {
  TableArea* state = StateOf(area);
  DbfTable& table = state->table;
  DescribeFields(area);
  area->fSharedOpen = table.IsShared() ? 1 : 0;
  area->fReadOnly = table.IsReadOnly() ? 1 : 0;
  area->symTableName = RtSymbol(table.Path().c_str());
  CopyHeader(area);
  state->views.push_back(std::make_unique<AreaView>(area, &table));
  state->view = state->views.back().get();
  PublishPosition(area);
  RegisterArea(area, alias);
  if (Status st = CallMethod<kSlotReadDBHeader>(area->pMethods, area); st != 0) {
    // The header was refused (and reported): the table does not stay open.
    // A failing close is reported by Close itself.
    (void)Close(area);
    return st;
  }
  return CallMethod<kSlotGoTop>(area->pMethods, area);
}

HostStatus OpenTable(WorkArea* area, const OpenInfo& info, const std::string& alias) {
  DbfOpenOptions options;
  options.fShared = info.fShared != 0;
  options.fReadOnly = info.fReadOnly != 0;
  options.fLenient = info.fLenient != 0;
  if (info.szCodePage != nullptr) options.codePage = info.szCodePage;
  DbfTable& table = StateOf(area)->table;
  if (Status st = TableCall(area, [&] { return table.Open(info.szFileName, options); }); st != 0) return st;
  return FinishOpen(area, alias);
}

}  // namespace

TableArea::TableArea(WorkArea* owner) : area(owner) {
  views.push_back(std::make_unique<AreaView>(owner, nullptr));
  view = views.back().get();
}

Status New(WorkArea* area) {
  area->pTable = new TableArea(area);
  area->fAreaReady = 1;
  return 0;
}

Status Release(WorkArea* area) {
  TableArea* state = StateOf(area);
  if (state == nullptr) return 0;
  const Status st = Close(area);
  ReleaseCompiled(area);
  delete state;
  area->pTable = nullptr;
  return st;
}

Status StructSize(WorkArea*, uint32_t* pSize) {
  *pSize = sizeof(WorkArea);
  return 0;
}

Status SysName(WorkArea*, char* szBuffer) {
  std::memcpy(szBuffer, kSysName, sizeof kSysName);
  return 0;
}

Status Open(WorkArea* area, OpenInfo* pInfo) {
  std::string alias;
  if (Status st = PrepareOpen(area, pInfo, "Open", &alias); st != 0) return st;
  return OpenTable(area, *pInfo, alias);
}

Status Create(WorkArea* area, OpenInfo* pInfo) {
  std::string alias;
  if (Status st = PrepareOpen(area, pInfo, "Create", &alias); st != 0) return st;
  TableArea* state = StateOf(area);
  // The fields are used once, whether the creation succeeds or not.
  const std::vector<DbfFieldDef> defs = std::move(state->pendingFields);
  state->pendingFields.clear();
  DbfCreateOptions options;
  options.bLanguageDriver = pInfo->bLanguageDriver;
  DbfTable& table = state->table;
  if (Status st = TableCall(area, [&] { return table.Create(pInfo->szFileName, defs, options); }); st != 0) {
    return st;
  }
  // Reopened as the request asks (shared, read-only...), exactly as Open does.
  // Not retried: the table is closed even when Close fails.
  if (table.Close() != 0) return RaiseTableError(area);
  return OpenTable(area, *pInfo, alias);
}

Status AddField(WorkArea* area, FieldDefinition* pField) {
  if (pField == nullptr || pField->szName == nullptr) {
    return RaiseError(area, kGenArgument, kTdSubBadArgument, "AddField", "a field without a name");
  }
  DbfFieldDef def;
  def.name = pField->szName;
  def.cType = static_cast<char>(pField->bType);
  def.uiLen = pField->uiLen;
  def.uiDec = pField->uiDec;
  StateOf(area)->pendingFields.push_back(std::move(def));
  return 0;
}

Status CreateFields(WorkArea* area, const FieldDefinition* aFields, uint32_t uiCount) {
  for (uint32_t i = 0; i < uiCount; ++i) {
    // A copy: an override of AddField may change the description.
    FieldDefinition field = aFields[i];
    if (Status st = CallMethod<kSlotAddField>(area->pMethods, area, &field); st != 0) return st;
  }
  return 0;
}

Status Close(WorkArea* area) {
  TableArea* state = StateOf(area);
  if (!state->table.IsOpen()) return 0;
  // Every step runs even after a failure (each failure is raised); the first is returned.
  Status first = CallMethod<kSlotGoCold>(area->pMethods, area);
  const Status header = WriteHeaderIfChanged(area);
  if (first == 0) first = header;
  const Status filter = ClearFilter(area);
  if (first == 0) first = filter;
  DetachRelations(area);
  ReleaseCompiled(area);
  // What Close would write is written first, retried while the error method
  // says so (a busy append lock is waited for as every lock is); the close
  // itself is not retried: the table is closed even when it fails.
  const Status written = TableCall(area, [&] { return state->table.WriteChanges(); });
  if (first == 0) first = written;
  const Status closed = state->table.Close() != 0 ? RaiseTableError(area) : HostStatus{};
  if (first == 0) first = closed;
  state->view->Retire();
  ForgetTable(area);
  UnregisterArea(area);
  return first;
}

}  // namespace quoril::table
