// Speed of the page cache (host/page_cache.cpp): the hit path, and the miss
// path at the minimum capacity, where every request evicts a dirty page
// (one pwrite) and reads its own (one pread). Runs on a temporary file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "abi/host_services.h"
#include "host/internal.h"
#include "host/page_cache.h"

using namespace quoril::host;

namespace {

// A temporary file of uiPages pages, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(uint32_t uiPages) {
    const char* szDir = std::getenv("TMPDIR");
    path_ = std::string(szDir != nullptr ? szDir : "/tmp") + "/page_cache_bench_XXXXXX";
    fd_ = mkstemp(path_.data());
    std::vector<uint8_t> bytes(size_t{uiPages} * kPageSize, 0x5A);
    if (fd_ < 0 || pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      fd_ = -1;
    }
  }
  ~TempFile() {
    if (fd_ >= 0) {
      PageDiscardFile(fd_);
      close(fd_);
    }
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
};

void BM_PageReadHit(benchmark::State& state) {
  const uint32_t uiPages = 32;
  TempFile file(uiPages);
  if (file.fd() < 0 || !SetPageCacheCapacity(kPageCacheDefaultBytes)) {
    state.SkipWithError("no temporary file");
    return;
  }
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PageRead(file.fd(), (i++ % uiPages) * kPageSize, kPageSize));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageReadHit);

void BM_PageWriteMissEvictingDirty(benchmark::State& state) {
  const uint32_t uiPages = 4 * kPageCacheMinFrames;
  TempFile file(uiPages);
  if (file.fd() < 0 || !SetPageCacheCapacity(kPageCacheMinFrames * kPageSize)) {
    state.SkipWithError("no temporary file");
    return;
  }
  uint32_t i = 0;
  for (auto _ : state) {
    uint8_t* p = PageWrite(file.fd(), (i++ % uiPages) * kPageSize, kPageSize);
    benchmark::DoNotOptimize(p[0]++);
  }
  state.SetItemsProcessed(state.iterations());
  if (PageError() != 0) state.SkipWithError("page cache error");
  PageClearError(0);
  (void)PageFlushFile(file.fd(), 0);
  (void)SetPageCacheCapacity(kPageCacheDefaultBytes);
}
BENCHMARK(BM_PageWriteMissEvictingDirty);

}  // namespace

BENCHMARK_MAIN();
