// The in-memory sort of a run (host/sort/run_sort.h).
//
// Phases of a large run, each on every thread, each thread on its own share:
//  1. build the pairs of the records (thread t: records t*n/T to (t+1)*n/T);
//  2. classify each pair into a bucket by the splitters, counting per thread;
//  3. scatter the pairs to their buckets (a thread's pairs of one bucket go to
//     a range of their own, so no two threads write one place);
//  4. sort the buckets, each thread taking the largest one left.
#include "host/sort/run_sort.h"

#include <algorithm>
#include <atomic>
#include <numeric>

#include "host/sort/parallel.h"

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

// Phase 1: keys[i] for every record, records numbered in block order.
void BuildKeys(const SortLayout& layout, const RecordStore& store, uint32_t uiThreads,
               std::vector<KeyedIndex>* pKeys) {
  std::vector<size_t> first(store.BlockCount() + 1, 0);  // pair number of each block's first record
  for (size_t b = 0; b < store.BlockCount(); ++b) first[b + 1] = first[b] + store.Filled(b);
  RunOnThreads(uiThreads, [&](uint32_t t) {
    const Share share = ShareOf(t, uiThreads, store.Count());
    size_t b = std::upper_bound(first.begin(), first.end(), share.ulFirst) - first.begin() - 1;
    for (size_t i = share.ulFirst; i < share.ulLast; ++i) {
      while (i >= first[b + 1]) ++b;
      const uint32_t uiIndex =
          static_cast<uint32_t>((b << store.BlockShift()) | (i - first[b]));
      (*pKeys)[i] = layout.Key(store.Record(uiIndex), uiIndex);
    }
  });
}

// Sorts one bucket: by prefix, then every group of equal prefixes by the
// records' bytes.
void SortBucket(const SortLayout& layout, const RecordStore& store, KeyedIndex* pFirst,
                KeyedIndex* pLast) {
  std::sort(pFirst, pLast, PrefixLess);
  if (layout.PrefixDecides()) return;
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

// Splitter prefixes as an implicit binary search tree: node j has children
// 2j and 2j + 1, and a prefix equal to a splitter goes right, so all equal
// prefixes share a bucket.
class Splitters {
 public:
  // REQUIRES: uiBuckets is a power of two of at least 2; keys is not empty.
  Splitters(const std::vector<KeyedIndex>& keys, uint32_t uiBuckets)
      : uiBuckets_(uiBuckets), aTree_(uiBuckets) {
    std::vector<KeyedIndex> sample(size_t{uiBuckets} * kSamplesPerBucket);
    const size_t ulStride = std::max<size_t>(1, keys.size() / sample.size());
    for (size_t i = 0; i < sample.size(); ++i) {
      // Golden-ratio jitter inside each stride, so that periodic input
      // does not line up with the sample.
      const size_t ulJitter = (i * 0x9E3779B97F4A7C15ull >> 40) % ulStride;
      sample[i] = keys[(i * ulStride + ulJitter) % keys.size()];
    }
    std::sort(sample.begin(), sample.end(), PrefixLess);
    uint32_t uiNext = 1;
    Fill(1, sample, &uiNext);
    while ((uint32_t{1} << uiLevels_) < uiBuckets) ++uiLevels_;
  }

  uint32_t Bucket(const KeyedIndex& key) const {
    size_t j = 1;
    for (uint32_t l = 0; l < uiLevels_; ++l) j = 2 * j + (PrefixLess(key, aTree_[j]) ? 0 : 1);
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
  uint32_t uiBuckets = 2;
  while (uiBuckets < uiThreads * kBucketsPerThread && uiBuckets < kMaxBuckets) uiBuckets *= 2;
  return uiBuckets;
}

// Phases 2 to 4.
std::vector<KeyedIndex> SortInBuckets(const SortLayout& layout, const RecordStore& store,
                                      uint32_t uiThreads, std::vector<KeyedIndex>* pKeys) {
  const size_t ulCount = pKeys->size();
  const uint32_t uiBuckets = BucketsFor(uiThreads);
  const Splitters splitters(*pKeys, uiBuckets);
  std::vector<uint8_t> bucketOf(ulCount);
  std::vector<size_t> next(size_t{uiThreads} * uiBuckets, 0);  // per thread and bucket
  RunOnThreads(uiThreads, [&](uint32_t t) {
    const Share share = ShareOf(t, uiThreads, ulCount);
    size_t* pCount = &next[size_t{t} * uiBuckets];
    for (size_t i = share.ulFirst; i < share.ulLast; ++i) {
      const uint32_t b = splitters.Bucket((*pKeys)[i]);
      bucketOf[i] = static_cast<uint8_t>(b);
      ++pCount[b];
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
  std::vector<KeyedIndex> sorted(ulCount);
  RunOnThreads(uiThreads, [&](uint32_t t) {
    const Share share = ShareOf(t, uiThreads, ulCount);
    size_t* pNext = &next[size_t{t} * uiBuckets];
    for (size_t i = share.ulFirst; i < share.ulLast; ++i) sorted[pNext[bucketOf[i]]++] = (*pKeys)[i];
  });
  std::vector<KeyedIndex>().swap(*pKeys);
  std::vector<uint8_t>().swap(bucketOf);
  std::vector<uint32_t> order(uiBuckets);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return start[a + 1] - start[a] > start[b + 1] - start[b];
  });
  std::atomic<uint32_t> taken{0};
  RunOnThreads(uiThreads, [&](uint32_t) {
    for (uint32_t k = taken++; k < uiBuckets; k = taken++) {
      const uint32_t b = order[k];
      SortBucket(layout, store, sorted.data() + start[b], sorted.data() + start[b + 1]);
    }
  });
  return sorted;
}

}  // namespace

std::vector<KeyedIndex> SortRun(const SortLayout& layout, const RecordStore& store) {
  std::vector<KeyedIndex> keys(store.Count());
  const uint32_t uiThreads = ThreadsFor(keys.size(), kRecordsPerThread);
  BuildKeys(layout, store, uiThreads, &keys);
  if (uiThreads == 1) {
    SortBucket(layout, store, keys.data(), keys.data() + keys.size());
    return keys;
  }
  return SortInBuckets(layout, store, uiThreads, &keys);
}
