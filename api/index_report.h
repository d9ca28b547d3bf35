// A report on one index file read on its own, without its table: the
// header's fields and flags, and what a walk of the tree and the free list
// finds. Used by `quoril info`; any file, however damaged, gives a report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "export.h"

namespace quoril {

struct IndexReport {
  std::string path;
  uint64_t fileSize = 0;
  bool headerReadable = false;  // the file holds a whole header page
  // header fields as stored
  uint32_t flags = 0;
  uint32_t changeCount = 0;
  uint32_t root = 0;
  uint32_t freeList = 0;
  uint32_t itemSize = 0;
  uint32_t keyLen = 0;
  uint32_t keyDec = 0;
  uint32_t maxKeys = 0;
  uint32_t halfKeys = 0;
  // Whether a change can split and rebalance pages of this geometry (at
  // least 2 keys a page, a half page of at least 1): another program's
  // file may have one that is read, never changed.
  bool geometrySplits = false;
  // Flag 0x20: programs that share the file use the many-readers lock
  // protocol (else the one lock of the whole file).
  bool manyReaders = false;
  std::string keyExpr;
  bool unique = false;
  bool descending = false;
  std::string forExpr;
  std::string orderName;
  // the walk
  uint64_t pages = 0;      // file length / 1024, the header included
  uint64_t treePages = 0;
  uint64_t freePages = 0;
  uint32_t depth = 0;      // levels; a lone root leaf is 1
  uint64_t keys = 0;
  std::vector<std::string> problems;  // empty when the file is sound
  uint64_t problemCount = 0;          // problems found (the list may be cut)
};

// The names of the flag bits that are set, e.g. {"signature", "multi-reader"}.
QUORIL_API std::vector<std::string> FlagNames(uint32_t flags);

// Reads and walks the index file at path (with walk false: reads its
// header alone, and the walk's fields stay 0). Throws quoril::Error (open
// error) when the file cannot be opened; every other finding is in the report.
QUORIL_API IndexReport InspectIndexFile(const std::filesystem::path& path, bool walk = true);

}  // namespace quoril
