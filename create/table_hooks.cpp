// The three table-level overrides that touch the table header or field
// descriptions on behalf of the index files: DtxCreate marks a new table for
// the legacy runtime when setting 44 asks for it, DtxWriteDBHeader keeps the
// header bytes the driver owns, and DtxAddField (exported, not in the method
// table) adapts F field descriptions.
//
// Table header bytes the driver writes (abTableHeader, counted from 0):
//   0       the version byte: bit value 4 marks a table whose keys skip the
//           string conversion, or one created under setting 44
//   14..27  cleared on every header write
#include <cstddef>
#include <cstring>

#include "abi/exports.h"
#include "abi/host_services.h"
#include "abi/work_area.h"
#include "base/driver.h"

namespace {

constexpr uint8_t kVersionDriverBit = 0x04;
constexpr uint32_t kClearedFirst = 14;
constexpr uint32_t kClearedLast = 27;

// The host's field description (AddField's argument): the name's address,
// the type letter byte, three pad bytes, then the host type code word.
constexpr size_t kFieldTypeLetter = sizeof(const char*);
constexpr size_t kFieldTypeCode = kFieldTypeLetter + 4;
constexpr uint32_t kFloatTypeCode = 3;

bool TableFlagSetting() {
  uint32_t words[2] = {0, 0};
  RtGetSetting(kSettingTableFlag, words);
  return words[0] != 0;
}

}  // namespace

extern "C" Status DTX_API DtxCreate(WorkArea* area, OpenInfo* pInfo) {
  if (Status status = CallMethod<kSlotCreate>(SuperTable(area), area, pInfo); status != 0) return status;
  if (TableFlagSetting()) TableVersion(area) |= kVersionDriverBit;
  return 0;
}

extern "C" Status DTX_API DtxWriteDBHeader(WorkArea* area) {
  if (area->fNoSeekConvert) TableVersion(area) |= kVersionDriverBit;
  std::memset(area->abTableHeader + kClearedFirst, 0, kClearedLast - kClearedFirst + 1);
  return CallMethod<kSlotWriteDBHeader>(SuperTable(area), area);
}

extern "C" Status DTX_API DtxAddField(WorkArea* area, FieldDefinition* pField) {
  auto* bytes = reinterpret_cast<uint8_t*>(pField);
  uint32_t typeCode = 0;
  std::memcpy(&typeCode, bytes + kFieldTypeCode, sizeof typeCode);
  if (!TableFlagSetting() && bytes[kFieldTypeLetter] == 'F' && typeCode == kFloatTypeCode) {
    const uint32_t zero = 0;
    std::memcpy(bytes + kFieldTypeCode, &zero, sizeof zero);
  }
  return CallMethod<kSlotAddField>(SuperTable(area), area, pField);
}
