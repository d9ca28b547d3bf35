// The in-memory sort of a run (host/sort/run_sort.h).
//
// Phases, each on every thread, each thread on its own share:
//  1. and 2. in one pass: build the pairs of the records (thread t: records
//     t*n/T to (t+1)*n/T) in the primary array and classify each into a
//     bucket by the splitters (drawn from the records), counting per thread;
//  3. scatter the pairs to their buckets in the second array (a thread's pairs
//     of one bucket go to a range of their own, so no two threads write one
//     place);
//  4. sort the buckets and copy their records out to the primary array, whose
//     pairs are no longer needed, each thread taking the largest bucket left.
// One thread and one bucket take the same steps. Arrays are left
// uninitialised when made, so that their pages are first touched by the
// threads that fill them.
#include "host/sort/run_sort.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <vector>

#include "host/sort/parallel.h"

namespace quoril::host {

namespace {

constexpr size_t kRecordsPerThread = size_t{1} << 15;  // smaller runs sort on one thread
constexpr uint32_t kBucketsPerThread = 8;
constexpr uint32_t kMaxBuckets = 256;  // a bucket number fits one byte
constexpr uint32_t kSamplesPerBucket = 32;

// The records of thread t's share, [first, last).
struct Share {
  size_t ulFirst;
  size_t ulLast;
};

Share ShareOf(uint32_t t, uint32_t uiThreads, size_t ulCount) {
  const uint64_t ulCount64 = ulCount;  // the products overflow a 32-bit size_t
  return Share{static_cast<size_t>(ulCount64 * t / uiThreads),
               static_cast<size_t>(ulCount64 * (t + 1) / uiThreads)};
}

// The prefix order without branches, for the classification's tree walk.
inline uint32_t NotBelow(const KeyedIndex& a, const KeyedIndex& b) {
  const bool fBelow = (a.ulHigh < b.ulHigh) | ((a.ulHigh == b.ulHigh) & (a.uiLow < b.uiLow));
  return fBelow ? 0 : 1;
}

// PrefixLess as a type of its own, so that std::sort inlines it.
struct PrefixOrder {
  bool operator()(const KeyedIndex& a, const KeyedIndex& b) const { return PrefixLess(a, b); }
};

// Copies one record; records of up to 16 bytes as two fixed-size copies
// that may overlap, which the compiler turns into plain moves.
inline void CopyRecord(uint8_t* pDst, const uint8_t* pSrc, uint32_t uiLen) {
  if (uiLen >= 8 && uiLen <= 16) {
    std::memcpy(pDst, pSrc, 8);
    std::memcpy(pDst + uiLen - 8, pSrc + uiLen - 8, 8);
  } else {
    std::memcpy(pDst, pSrc, uiLen);
  }
}

// The records of a store numbered in block order: pair number i is the
// i-th record counted over the blocks' filled records.
class PairNumbers {
 public:
  explicit PairNumbers(const RecordStore& store) : store_(store), first_(store.BlockCount() + 1, 0) {
    for (size_t b = 0; b < store.BlockCount(); ++b) first_[b + 1] = first_[b] + store.Filled(b);
  }
  // The block that holds pair number i.
  size_t BlockOf(size_t i) const {
    return static_cast<size_t>(std::upper_bound(first_.begin(), first_.end(), i) - first_.begin() - 1);
  }
  size_t FirstOf(size_t b) const { return first_[b]; }
  uint32_t IndexOf(size_t b, size_t i) const {
    return static_cast<uint32_t>((b << store_.BlockShift()) | (i - first_[b]));
  }
  KeyedIndex PairAt(const SortLayout& layout, size_t i) const {
    const uint32_t uiIndex = IndexOf(BlockOf(i), i);
    return layout.Key(store_.Record(uiIndex), uiIndex);
  }

 private:
  const RecordStore& store_;
  std::vector<size_t> first_;  // pair number of each block's first record, and the count
};

// Splitter prefixes as an implicit binary search tree: node j has children
// 2j and 2j + 1, and a prefix equal to a splitter goes right, so all equal
// prefixes share a bucket. One bucket needs no splitter.
class Splitters {
 public:
  // REQUIRES: uiBuckets is a power of two; ulCount is not 0; pairAt(i)
  // gives pair number i.
  template <typename PairAt>
  Splitters(const PairAt& pairAt, size_t ulCount, uint32_t uiBuckets)
      : uiBuckets_(uiBuckets), aTree_(uiBuckets) {
    while ((uint32_t{1} << uiLevels_) < uiBuckets) ++uiLevels_;
    if (uiBuckets == 1) return;
    std::vector<KeyedIndex> sample(size_t{uiBuckets} * kSamplesPerBucket);
    const size_t ulStride = std::max<size_t>(1, ulCount / sample.size());
    for (size_t i = 0; i < sample.size(); ++i) {
      // Golden-ratio jitter inside each stride, so that periodic input
      // does not line up with the sample.
      const size_t ulJitter = static_cast<size_t>((i * 0x9E3779B97F4A7C15ull) >> 40) % ulStride;
      sample[i] = pairAt((i * ulStride + ulJitter) % ulCount);
    }
    std::sort(sample.begin(), sample.end(), PrefixOrder{});
    uint32_t uiNext = 1;
    Fill(1, sample, &uiNext);
  }

  uint32_t Bucket(const KeyedIndex& key) const {
    size_t j = 1;
    for (uint32_t l = 0; l < uiLevels_; ++l) j = 2 * j + NotBelow(key, aTree_[j]);
    return static_cast<uint32_t>(j - uiBuckets_);
  }

 private:
  // Fills the subtree of node j in order, so that the k-th node visited gets
  // splitter k, the sample entry k * sample size / buckets.
  void Fill(size_t j, const std::vector<KeyedIndex>& sample, uint32_t* pNext) {
    if (j >= uiBuckets_) return;
    Fill(2 * j, sample, pNext);
    aTree_[j] = sample[size_t{*pNext} * sample.size() / uiBuckets_];
    ++*pNext;
    Fill(2 * j + 1, sample, pNext);
  }

  uint32_t uiBuckets_;
  uint32_t uiLevels_ = 0;
  std::vector<KeyedIndex> aTree_;  // entry 0 unused
};

uint32_t BucketsFor(uint32_t uiThreads) {
  if (uiThreads == 1) return 1;
  uint32_t uiBuckets = 2;
  while (uiBuckets < uiThreads * kBucketsPerThread && uiBuckets < kMaxBuckets) uiBuckets *= 2;
  return uiBuckets;
}

// Phases 1 to 3: the pairs of the records (each bucket's counted as they
// are built), then grouped by bucket in pOut. Returns each bucket's first
// pair, and the end.
std::vector<size_t> PairsByBucket(const SortLayout& layout, const RecordStore& store, uint32_t uiThreads,
                                  uint32_t uiBuckets, KeyedIndex* pPairs, uint8_t* pBucketOf,
                                  KeyedIndex* pOut) {
  const size_t ulCount = store.Count();
  const PairNumbers numbers(store);
  const Splitters splitters([&](size_t i) { return numbers.PairAt(layout, i); }, ulCount, uiBuckets);
  std::vector<size_t> next(size_t{uiThreads} * uiBuckets, 0);  // per thread and bucket
  RunOnThreads(uiThreads, [&](uint32_t t) {
    const Share share = ShareOf(t, uiThreads, ulCount);
    size_t* pCount = &next[size_t{t} * uiBuckets];
    size_t b = share.ulFirst < share.ulLast ? numbers.BlockOf(share.ulFirst) : 0;
    for (size_t i = share.ulFirst; i < share.ulLast; ++i) {
      while (i >= numbers.FirstOf(b + 1)) ++b;
      const uint32_t uiIndex = numbers.IndexOf(b, i);
      pPairs[i] = layout.Key(store.Record(uiIndex), uiIndex);
      const uint32_t bucket = splitters.Bucket(pPairs[i]);
      pBucketOf[i] = static_cast<uint8_t>(bucket);
      ++pCount[bucket];
    }
  });
  std::vector<size_t> start(uiBuckets + 1, 0);
  for (uint32_t b = 0; b < uiBuckets; ++b) {
    start[b + 1] = start[b];
    for (uint32_t t = 0; t < uiThreads; ++t) {
      const size_t ulHere = next[size_t{t} * uiBuckets + b];
      next[size_t{t} * uiBuckets + b] = start[b + 1];
      start[b + 1] += ulHere;
    }
  }
  RunOnThreads(uiThreads, [&](uint32_t t) {
    const Share share = ShareOf(t, uiThreads, ulCount);
    size_t* pNext = &next[size_t{t} * uiBuckets];
    for (size_t i = share.ulFirst; i < share.ulLast; ++i) pOut[pNext[pBucketOf[i]]++] = pPairs[i];
  });
  return start;
}

// Phase 4 for one bucket: sorts the pairs [pFirst, pLast) by prefix, then
// every group of equal prefixes by the records' bytes; then copies their
// records, in order, to pOut.
void SortAndCopy(const SortLayout& layout, const RecordStore& store, KeyedIndex* pFirst,
                 KeyedIndex* pLast, uint8_t* pOut) {
  std::sort(pFirst, pLast, PrefixOrder{});
  if (!layout.PrefixDecides()) {
    auto byRecord = [&](const KeyedIndex& a, const KeyedIndex& b) {
      return layout.Compare(store.Record(a.uiIndex), store.Record(b.uiIndex)) < 0;
    };
    for (KeyedIndex* p = pFirst; p != pLast;) {
      KeyedIndex* q = p + 1;
      while (q != pLast && PrefixEqual(*p, *q)) ++q;
      if (q - p > 1) std::sort(p, q, byRecord);
      p = q;
    }
  }
  const uint32_t uiLen = store.RecordLength();
  for (KeyedIndex* p = pFirst; p != pLast; ++p, pOut += uiLen) {
    CopyRecord(pOut, store.Record(p->uiIndex), uiLen);
  }
}

}  // namespace

void SortWorkspace::Reserve(size_t ulCount, uint32_t uiRecordLen) {
  const size_t ulPrimary = ulCount * std::max<size_t>(sizeof(KeyedIndex), uiRecordLen);
  if (ulPrimaryBytes_ < ulPrimary) {
    primary_.reset();
    primary_ = std::make_unique_for_overwrite<uint8_t[]>(ulPrimary);
    ulPrimaryBytes_ = ulPrimary;
  }
  if (ulScratchCount_ < ulCount) {
    ReleaseScratch();
    scattered_ = std::make_unique_for_overwrite<KeyedIndex[]>(ulCount);
    bucketOf_ = std::make_unique_for_overwrite<uint8_t[]>(ulCount);
    ulScratchCount_ = ulCount;
  }
}

void SortWorkspace::ReleaseScratch() {
  scattered_.reset();
  bucketOf_.reset();
  ulScratchCount_ = 0;
}

SortedRun SortRun(const SortLayout& layout, const RecordStore& store, SortWorkspace* pWorkspace) {
  const size_t ulCount = store.Count();
  if (ulCount == 0) return SortedRun{};
  pWorkspace->Reserve(ulCount, store.RecordLength());
  const uint32_t uiThreads = ThreadsFor(ulCount, kRecordsPerThread);
  const uint32_t uiBuckets = BucketsFor(uiThreads);
  KeyedIndex* pPairs = pWorkspace->Scattered();
  const std::vector<size_t> start = PairsByBucket(layout, store, uiThreads, uiBuckets, pWorkspace->Pairs(),
                                                  pWorkspace->BucketOf(), pPairs);
  std::vector<uint32_t> order(uiBuckets);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return start[a + 1] - start[a] > start[b + 1] - start[b];
  });
  const uint32_t uiLen = store.RecordLength();
  uint8_t* pRecords = pWorkspace->Records();
  std::atomic<uint32_t> taken{0};
  RunOnThreads(uiThreads, [&](uint32_t) {
    for (uint32_t k = taken++; k < uiBuckets; k = taken++) {
      const uint32_t b = order[k];
      SortAndCopy(layout, store, pPairs + start[b], pPairs + start[b + 1],
                  pRecords + start[b] * uiLen);
    }
  });
  return SortedRun{pRecords, ulCount};
}

}  // namespace quoril::host
