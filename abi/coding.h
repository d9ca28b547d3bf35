// Little-endian integers in byte buffers: the one way every file format of
// the system (index headers and pages, table headers, records and memo
// blocks) reads and writes a multi-byte field. Built on memcpy of byte
// arrays, so that no buffer is ever cast to an integer or a struct and no
// alignment is assumed. REQUIRES of every function: p addresses enough
// bytes; the callers check their bounds first.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t GetU16Le(const uint8_t* p) {
  uint8_t b[2];
  std::memcpy(b, p, sizeof b);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t GetU32Le(const uint8_t* p) {
  uint8_t b[4];
  std::memcpy(b, p, sizeof b);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Stores the low 16 bits of v.
inline void PutU16Le(uint8_t* p, uint32_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  std::memcpy(p, b, sizeof b);
}

inline void PutU32Le(uint8_t* p, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  std::memcpy(p, b, sizeof b);
}
