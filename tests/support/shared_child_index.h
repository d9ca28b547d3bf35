// A damaged index file for the tests of whole walks in key order: a chain of
// tree pages that share their children. Each page is sound on its own and no
// page is its own child, so every single step of a walk ends; but every child
// of internal page i is page i + 1, and a walk in key order goes through the
// pages below again for each entry above them: it meets about
// (keysPerPage + 1)^(pages - 1) keys, far more than the file's pages hold.
//
// Header-only, so that the API's and the tool's tests can both write it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "abi/coding.h"
#include "ntxfile/header.h"
#include "ntxfile/page.h"
#include "tests/support/index_harness.h"

namespace index_test {

// The image of an index on keyExpr (keys of keyLen bytes) whose tree pages
// 1..pages are the chain above, each with keysPerPage entries; every entry
// has the key `key` (padded with blanks) and entry k names record k + 1.
// REQUIRES: pages >= 2, 1 <= keysPerPage <= the geometry's maximum keys.
inline std::vector<uint8_t> SharedChildIndexImage(const std::string& keyExpr, uint32_t keyLen,
                                                  const std::string& key, uint32_t pages, uint32_t keysPerPage) {
  IndexDef def;
  def.uiKeyLen = keyLen;
  const DefGeometry g = GeometryOf(def);
  std::vector<uint8_t> image((pages + 1) * kPageSize);
  WriteHeaderPage(image.data(), def, kPageSize, 0);
  std::memset(image.data() + kHeaderKeyExpr, 0, kHeaderExprSize);
  std::memcpy(image.data() + kHeaderKeyExpr, keyExpr.data(), keyExpr.size());
  for (uint32_t p = 1; p <= pages; ++p) {
    uint8_t* page = image.data() + p * kPageSize;
    FormatFreshPage(page, g.uiMaxKeys, g.uiItemSize);
    const uint32_t child = p < pages ? (p + 1) * kPageSize : 0;
    for (uint32_t k = 0; k <= keysPerPage; ++k) SetChild(page, k, child);
    for (uint32_t k = 0; k < keysPerPage; ++k) {
      SetRecNo(page, k, k + 1);
      std::memset(KeyBytes(page, k), ' ', keyLen);
      std::memcpy(KeyBytes(page, k), key.data(), key.size());
    }
    SetKeyCount(page, keysPerPage);
  }
  return image;
}

}  // namespace index_test
