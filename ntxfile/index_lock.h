// The many-readers, one-writer lock on an index file, shared with every
// other process (ours or legacy) that opens the file. Only byte-range locks
// far beyond the file's data are used; nothing is ever stored there.
//
// Lock bytes for lock space b and reader slot s (NOT x = 0xFFFFFFFF - x, in
// 32-bit arithmetic):
//   LOCK                 OFFSET                 LENGTH  HELD BY
//   slot reservation s   NOT (s + 1)            1       the owner of slot s, open to close
//   gate                 NOT (1025 b + 1026)    1       a reader briefly; a writer throughout
//   reader byte s        NOT (1025 b + s + 1027) 1      a reader while it reads
//   writer range         NOT (1025 b + 2052)    1025    a writer while it writes
// With b = 1: gate 0xFFFFF7FC, reader bytes 0xFFFFF7FA (slot 1) down to
// 0xFFFFF3FB (slot 1024), writer range 0xFFFFF3FA..0xFFFFF7FA, reservations
// 0xFFFFFFFD (slot 1) down to 0xFFFFFBFE (slot 1024).
//
// States of one process on one file and the call that moves between them:
//   STATE      HOLDS                          TO             BY
//   no slot    nothing                        idle           IndexLockInit
//   idle       reservation                    reading        IndexReadLock (gate taken and given back)
//   reading    reservation, reader byte       idle           IndexReadUnlock
//   idle       reservation                    writing        IndexWriteLock
//   writing    reservation, gate, writer range idle          IndexWriteUnlock
//   idle       reservation                    no slot        IndexLockExit
// A writer gets the writer range only when no reader holds a reader byte,
// and while it writes it holds the gate, so no new reader can start.
#pragma once

#include <cstdint>

#include "abi/exports.h"
#include "abi/records.h"

constexpr uint32_t kSlotsPerSpace = 1024;
constexpr uint32_t kOrderLockTries = 1000;  // gate attempts per lock call for orders
constexpr uint32_t kOrderLockSpace = 1;     // lock-space number of orders
constexpr uint32_t kWriterTriesBase = 990;  // writer range attempts = tries - 990
constexpr uint32_t kSlotAttempts = 50;      // fresh slot numbers tried before waiting on one
constexpr uint32_t kSlotMultiplier = 1221;  // slot sequence v := (w * 1221 + 1) mod 1025
constexpr uint32_t kWriterRangeLength = 1025;

// Byte offsets of the lock table above.
uint32_t SlotReservationOffset(uint32_t ulSlot);
uint32_t GateOffset(uint32_t ulBase);
uint32_t ReaderByteOffset(uint32_t ulBase, uint32_t ulSlot);
uint32_t WriterRangeOffset(uint32_t ulBase);

// The slot that follows v in the reservation sequence (0 means "no slot,
// try the next").
uint32_t NextSlotCandidate(uint32_t v);

// Kinds of IndLockOffset and GetHPLockTries.
constexpr uint32_t kLockKindReader = 3;  // IndLockOffset: the reader byte
constexpr uint32_t kTriesRead = 1;       // GetHPLockTries: failed read attempts

// The lock functions themselves (IndexLockInit ... IndLockOffset) are
// exported: abi/exports.h declares them.
