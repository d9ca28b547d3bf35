// Index file images for tests: a builder of sound images of any size and
// key geometry, and a generator of damaged images (cut short, random bytes,
// flipped bits, scrambled links) driven by a seeded generator.
//
// Header-only, so that any test binary may include it. Images are whole
// files (header page included) held in a std::vector; nothing here touches
// the file system. Every generator takes the caller's random engine, so a
// test that prints its seed (DamageSeed) can be repeated exactly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "abi/host_services.h"
#include "ntxfile/header.h"
#include "abi/coding.h"
#include "ntxfile/page.h"

using Image = std::vector<uint8_t>;
using DamageRng = std::mt19937_64;

// Returns the seed of a randomized test: the environment's QUORIL_SEED when
// set, otherwise a fresh one. Prints it so that a failure can be repeated.
inline uint64_t DamageSeed() {
  const char* given = std::getenv("QUORIL_SEED");
  const uint64_t seed = given != nullptr ? std::strtoull(given, nullptr, 0)
                                         : (uint64_t{std::random_device{}()} << 32) | std::random_device{}();
  std::fprintf(stderr, "damage seed: %llu (set QUORIL_SEED to repeat)\n", static_cast<unsigned long long>(seed));
  return seed;
}

// Writes a header page for a created file's geometry of keyLen, with the
// given root and free list: flags 0x0006, change counter 1, expression "KEY".
inline void WriteTestHeader(uint8_t* header, uint32_t keyLen, uint32_t root, uint32_t freeList, bool unique,
                            bool descend) {
  const PageGeometry g = GeometryForKeyLength(keyLen);
  std::memset(header, 0, kPageSize);
  PutU16Le(header + kHeaderFlags, kFlagSignature);
  PutU16Le(header + kHeaderChangeCount, 1);
  PutU32Le(header + kHeaderRoot, root);
  PutU32Le(header + kHeaderFreeList, freeList);
  PutU16Le(header + kHeaderItemSize, g.uiItemSize);
  PutU16Le(header + kHeaderKeyLen, keyLen);
  PutU16Le(header + kHeaderMaxKeys, g.uiMaxKeys);
  PutU16Le(header + kHeaderHalfKeys, g.uiHalfKeys);
  std::memcpy(header + kHeaderKeyExpr, "KEY", 3);
  PutU16Le(header + kHeaderUnique, unique ? 1 : 0);
  PutU16Le(header + kHeaderDescend, descend ? 1 : 0);
}

// What a sound image holds.
struct TreeImageShape {
  uint32_t uiKeyLen = 10;     // 1..256
  uint32_t ulKeys = 100;      // keys in the tree; at most 256 unique keys for key length 1
  bool fUnique = false;       // unique order: all keys distinct; otherwise with repeats
  bool fDescend = false;      // keys stored from the highest to the lowest
  uint32_t ulFreePages = 0;   // pages on the free list, after the tree pages
};

// Builds sound images: every leaf at one depth, pages filled evenly.
class TreeImageBuilder {
 public:
  explicit TreeImageBuilder(const TreeImageShape& shape) : shape_(shape), g_(GeometryForKeyLength(shape.uiKeyLen)) {}

  // Returns the image of shape's tree, with key values drawn from rng.
  Image Build(DamageRng& rng) {
    image_.assign(kPageSize, 0);
    MakeKeys(rng);
    uint32_t height = 1;
    while (Capacity(height) < keys_.size()) ++height;
    const uint32_t root = BuildSubtree(0, static_cast<uint32_t>(keys_.size()), height);
    const uint32_t freeList = AppendFreePages();
    WriteTestHeader(image_.data(), shape_.uiKeyLen, root, freeList, shape_.fUnique, shape_.fDescend);
    return image_;
  }

 private:
  // Keys as big-endian values in the last bytes, spaces before: memcmp order is value order.
  void MakeKeys(DamageRng& rng) {
    const uint32_t valueBytes = std::min<uint32_t>(shape_.uiKeyLen, 4);
    const uint64_t values = uint64_t{1} << (8 * valueBytes);
    const uint64_t spread = shape_.fUnique ? values : std::max<uint64_t>(1, std::min<uint64_t>(values, shape_.ulKeys / 2));
    std::vector<uint64_t> drawn;
    for (uint32_t i = 0; i < shape_.ulKeys; ++i) drawn.push_back(shape_.fUnique ? i : rng() % spread);
    std::sort(drawn.begin(), drawn.end());
    if (shape_.fDescend) std::reverse(drawn.begin(), drawn.end());
    keys_.clear();
    for (uint64_t v : drawn) {
      std::string key(shape_.uiKeyLen, ' ');
      for (uint32_t b = 0; b < valueBytes; ++b)
        key[shape_.uiKeyLen - 1 - b] = static_cast<char>((v >> (8 * b)) & 0xFF);
      keys_.push_back(key);
    }
  }

  // Most keys a subtree of `height` levels holds.
  uint64_t Capacity(uint32_t height) const {
    uint64_t cap = 1;
    for (uint32_t i = 0; i < height && cap <= keys_.size(); ++i) cap *= g_.uiMaxKeys + 1;
    return cap - 1;
  }

  uint32_t NewPage() {
    const uint32_t offset = static_cast<uint32_t>(image_.size());
    image_.resize(image_.size() + kPageSize);
    FormatFreshPage(image_.data() + offset, g_.uiMaxKeys, g_.uiItemSize);
    return offset;
  }

  void PutEntry(uint32_t page, uint32_t k, uint32_t child, uint32_t keyIndex) {
    uint8_t* p = image_.data() + page;
    SetChild(p, k, child);
    SetRecNo(p, k, keyIndex + 1);
    std::memcpy(KeyBytes(p, k), keys_[keyIndex].data(), shape_.uiKeyLen);
  }

  // Builds keys_[first, end) as a subtree of `height` levels; returns its page.
  uint32_t BuildSubtree(uint32_t first, uint32_t end, uint32_t height) {
    const uint32_t page = NewPage();
    const uint32_t n = end - first;
    if (height == 1) {
      for (uint32_t k = 0; k < n; ++k) PutEntry(page, k, 0, first + k);
      SetKeyCount(image_.data() + page, n);
      return page;
    }
    const uint64_t below = Capacity(height - 1);
    const uint32_t children = static_cast<uint32_t>((n + 1 + below) / (below + 1));
    const uint32_t inChildren = n - (children - 1);
    uint32_t next = first;
    for (uint32_t c = 0; c < children; ++c) {
      const uint32_t count = inChildren / children + (c < inChildren % children ? 1 : 0);
      const uint32_t child = BuildSubtree(next, next + count, height - 1);
      next += count;
      if (c + 1 < children) {
        PutEntry(page, c, child, next++);
      } else {
        SetChild(image_.data() + page, c, child);
      }
    }
    SetKeyCount(image_.data() + page, children - 1);
    return page;
  }

  // Appends the free pages, each linked to the next; returns the first or 0.
  uint32_t AppendFreePages() {
    uint32_t head = 0;
    for (uint32_t i = 0; i < shape_.ulFreePages; ++i) {
      const uint32_t page = NewPage();
      SetFreeLink(image_.data() + page, head);
      head = page;
    }
    return head;
  }

  TreeImageShape shape_;
  PageGeometry g_;
  Image image_;
  std::vector<std::string> keys_;
};

inline Image BuildTreeImage(const TreeImageShape& shape, DamageRng& rng) { return TreeImageBuilder(shape).Build(rng); }

// The kinds of damage the generator makes.
enum class DamageKind {
  kTruncate,       // the image cut at a random length
  kRandomBytes,    // random bytes of the image's length
  kRandomPages,    // the header kept, every other page random
  kFlipBits,       // a few random bits flipped anywhere
  kScrambleLinks,  // plausible values in key counts, offset words, children and header links
};
constexpr DamageKind kAllDamageKinds[] = {DamageKind::kTruncate, DamageKind::kRandomBytes, DamageKind::kRandomPages,
                                          DamageKind::kFlipBits, DamageKind::kScrambleLinks};

inline uint32_t RandomBelow(DamageRng& rng, uint64_t bound) { return bound == 0 ? 0 : static_cast<uint32_t>(rng() % bound); }

// Returns the image cut to a random length shorter than it.
inline Image Truncated(const Image& image, DamageRng& rng) {
  return Image(image.begin(), image.begin() + RandomBelow(rng, image.size()));
}

inline void FillRandom(uint8_t* bytes, size_t count, DamageRng& rng) {
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(rng());
}

// Flips `count` random bits of the image in place.
inline void FlipBits(Image& image, uint32_t count, DamageRng& rng) {
  if (image.empty()) return;
  for (uint32_t i = 0; i < count; ++i) image[RandomBelow(rng, image.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
}

// A page offset near the file: mostly inside it, sometimes 0, past the end or unaligned.
inline uint32_t PlausibleLink(size_t imageSize, DamageRng& rng) {
  const uint32_t pages = static_cast<uint32_t>(imageSize / kPageSize);
  switch (rng() % 8) {
    case 0: return 0;
    case 1: return (pages + RandomBelow(rng, 4)) * kPageSize;
    case 2: return RandomBelow(rng, pages + 1) * kPageSize + 1 + RandomBelow(rng, kPageSize - 1);
    default: return RandomBelow(rng, pages) * kPageSize;
  }
}

// Overwrites a few fields of random pages with values that pass the first
// checks (small key counts, entry slots, page offsets), so that the damage
// reaches the deep checks: cycles, shared subtrees, order across levels.
// Leaves an image whose header geometry does not fit a page as it is.
inline void ScrambleLinks(Image& image, DamageRng& rng) {
  const uint32_t pages = static_cast<uint32_t>(image.size() / kPageSize);
  if (pages < 2) return;
  const uint32_t maxKeys = GetU16Le(image.data() + kHeaderMaxKeys);
  const uint32_t itemSize = GetU16Le(image.data() + kHeaderItemSize);
  if (itemSize == 0 || PageBytesUsed(maxKeys, itemSize) > kPageSize) return;
  const uint32_t changes = 1 + RandomBelow(rng, 4);
  for (uint32_t i = 0; i < changes; ++i) {
    uint8_t* page = image.data() + (1 + RandomBelow(rng, pages - 1)) * kPageSize;
    const uint32_t k = RandomBelow(rng, maxKeys + 1);
    switch (rng() % 6) {
      case 0: SetKeyCount(page, RandomBelow(rng, maxKeys + 2)); break;
      case 1: SetEntryOffset(page, k, EntrySlotOffset(maxKeys, itemSize, RandomBelow(rng, maxKeys + 1))); break;
      case 2: {
        const uint32_t j = RandomBelow(rng, maxKeys + 1);
        const uint32_t word = EntryOffset(page, j);
        SetEntryOffset(page, j, EntryOffset(page, k));
        SetEntryOffset(page, k, word);
        break;
      }
      case 3:
        if (EntryFitsPage(EntryOffset(page, k), maxKeys, itemSize)) SetChild(page, k, PlausibleLink(image.size(), rng));
        break;
      case 4: PutU32Le(image.data() + kHeaderRoot, PlausibleLink(image.size(), rng)); break;
      default: PutU32Le(image.data() + kHeaderFreeList, PlausibleLink(image.size(), rng)); break;
    }
  }
}

// Returns a damaged copy of a sound image.
inline Image Damaged(const Image& image, DamageKind kind, DamageRng& rng) {
  Image out = image;
  switch (kind) {
    case DamageKind::kTruncate: return Truncated(image, rng);
    case DamageKind::kRandomBytes: FillRandom(out.data(), out.size(), rng); break;
    case DamageKind::kRandomPages:
      if (out.size() > kPageSize) FillRandom(out.data() + kPageSize, out.size() - kPageSize, rng);
      break;
    case DamageKind::kFlipBits: FlipBits(out, 1 + RandomBelow(rng, 8), rng); break;
    case DamageKind::kScrambleLinks: ScrambleLinks(out, rng); break;
  }
  return out;
}
