// The driver's entry points for the host: registration per work-area slot,
// exit, and the library entry functions.
//
// Start-up: the host calls RDDINIT below interface level kHostLevel to learn
// the driver's names, then once per slot at kHostLevel or above to register
// it: the driver copies the slot's parent methods into the slot's private
// table, overlays its own methods on the host's table and asks for
// sizeof(OrderList) more bytes in every work area of the slot. Each
// registration is matched by one DtxExit; the last one frees every copy.
#pragma once

#include <cstdint>

#include "abi/methods.h"

constexpr uint32_t kHostLevel = 996;  // oldest host interface the driver registers with

// What the driver tells a host about itself (16 words; words not named stay untouched).
struct DriverDescription {
  const char* szName;     // word 0: "QUORIL"
  uint32_t uiVersion;     // word 1: 1115
  uint32_t uiKind;        // word 2: 21
  uint32_t aWords3[2];    // words 3-4
  uint32_t uiFlags;       // word 5: 1
  uint32_t aWords6[4];    // words 6-9
  const char* szLibrary;  // word 10: "QUORIL.RDD"
  uint32_t aWords11[5];   // words 11-15
};

extern "C" {
// Returns -1 (after describing the driver) below kHostLevel, else registers
// the driver for the slot and returns 0. puiAreaSize is in and out.
Status RDDINIT(uint32_t uiLevel, MethodPtr* pTable, uint32_t* puiAreaSize, uint32_t uiSlot,
               DriverDescription* pDesc);
Status DtxInit(uint32_t uiLevel, MethodPtr* pTable, uint32_t* puiAreaSize, uint32_t uiSlot,
               DriverDescription* pDesc);
// Matches one registration; stores 1 in *pfUnloadable when it was the last.
Status DtxExit(uint32_t* pfUnloadable);
int32_t WEP(int32_t iUnused);
// The library entry function: 1 for the attach and detach reasons 0 to 3.
int32_t DtxLibMain(void* hModule, uint32_t uiReason, void* pReserved);
}

// Registrations not yet matched by DtxExit (for tests and the host).
uint32_t DtxInitCount();
