// The index file header (page 0) and its prefix writes.
//
// An index file is a sequence of 1024-byte pages. Page 0 is the header;
// every other page is a tree page or a free page (ntxfile/page.h). All
// integers are little-endian; a page offset is the byte offset of a page
// from the start of the file, 0 meaning "no page".
//
// Header, page 0:
//   OFFSET WIDTH FIELD
//   0      u16   flags: signature bits 0x0002 and 0x0004 always set (kFlag*)
//   2      u16   change counter: every sharing writer adds 1 (mod 65536);
//                an exclusive writer stores 1. Other processes compare it
//                with the value they saw last to notice stale caches.
//   4      u32   root page offset
//   8      u32   free list: first free page offset, 0 = none
//   12     u16   entry size: key length + 8
//   14     u16   key length, 1 to 256
//   16     u16   key decimals (numeric keys), else 0
//   18     u16   maximum keys per page
//   20     u16   half page: fewest keys a non-root page should hold
//   22     256   key expression text, zero-terminated
//   278    u16   unique: nonzero = only the first record of a key
//   280    u16   descending: nonzero = highest key first
//   282    256   FOR condition text, zero-terminated; empty = none
//   538    14    order name, zero-terminated; empty = named by the opener
//   552    472   reserved, zeros in files we create
//
// The first 12 bytes (flags, counter, root, free list) are the header
// prefix: the only part that changes after creation.
#pragma once

#include <cstdint>

#include "abi/methods.h"
#include "abi/values.h"

struct NtxInfo;

// Subcode of the write error raised when an index file misses a change: its
// changed pages or its header prefix could not be written (general code 24).
constexpr uint32_t kSubIndexWrite = 1200;

constexpr uint32_t kHeaderFlags = 0;
constexpr uint32_t kHeaderChangeCount = 2;
constexpr uint32_t kHeaderRoot = 4;
constexpr uint32_t kHeaderFreeList = 8;
constexpr uint32_t kHeaderItemSize = 12;
constexpr uint32_t kHeaderKeyLen = 14;
constexpr uint32_t kHeaderKeyDec = 16;
constexpr uint32_t kHeaderMaxKeys = 18;
constexpr uint32_t kHeaderHalfKeys = 20;
constexpr uint32_t kHeaderKeyExpr = 22;
constexpr uint32_t kHeaderUnique = 278;
constexpr uint32_t kHeaderDescend = 280;
constexpr uint32_t kHeaderForExpr = 282;
constexpr uint32_t kHeaderOrderName = 538;
constexpr uint32_t kHeaderImageSize = 552;   // the part of the header that is read at open
constexpr uint32_t kHeaderPrefixSize = 12;
constexpr uint32_t kHeaderExprSize = 256;
constexpr uint32_t kHeaderOrderNameSize = 14;

// Flag bits of the word at offset 0.
constexpr uint32_t kFlagCondOrDescend = 0x0001;  // FOR condition or descending (written, not read)
constexpr uint32_t kFlagSignature = 0x0006;      // both bits always set
constexpr uint32_t kFlagCustom = 0x0008;         // the order may lack records
constexpr uint32_t kFlagHighLockOffset = 0x0010; // lock offset 0xFFFFFFFF instead of 1000000000
constexpr uint32_t kFlagMultiReader = 0x0020;    // many-readers lock protocol
constexpr uint32_t kFlagLimit = 0x0040;          // flags of this value or more are refused

constexpr uint32_t kLockOffsetLow = 1000000000u;
constexpr uint32_t kLockOffsetHigh = 0xFFFFFFFFu;

// The flags word that describes an open order's state.
uint32_t HeaderFlagsOf(const NtxInfo& order);

// Header prefix write by the process that holds the file exclusively:
// through the page cache, change counter 1, root and free list. False when
// the header page cannot be had (the page cache's error is cleared); the
// caller keeps the order hot.
[[nodiscard]] bool WriteHeaderPrefixExclusive(const NtxInfo& order);

// The offset of the next page appended to an open file: its length rounded
// down to a whole page, so that a file that ends in a partial page (bytes
// another program left after its last page, or a page whose append was cut
// short) grows by whole pages, the first one over those bytes, and leaves
// no page that no tree names; never below the header page. 0 when the
// file cannot grow: its length cannot be had, or no page offset is left
// below 4 GiB.
uint32_t DtxFileEnd(int32_t hFile);

// Raises the write error of an index file that misses a change (24/1200)
// for the named operation, with the file's name (symFile, the order's
// symFullPath). Returns the error method's answer, never 0: the caller's
// operation has failed. (The ABI's Status: the API layer reads this header,
// and the driver's status type is not part of what it may see.)
[[nodiscard]] Status DtxRaiseIndexWrite(WorkArea* area, HostSymbol symFile, const char* szOperation);
