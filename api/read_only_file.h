// ReadOnlyFile: a file read with plain positioned reads, closed when it goes
// out of scope. The checks of api/ read the files they judge this way, past
// the runtime's engines, so that they see the bytes as the file holds them
// (the engines read only what they can make sense of). Its size is taken
// once, at the open. Callers: the files of api/ only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "abi/records.h"
#include "api/quoril.h"
#include "host/facade_files.h"

namespace quoril::detail {

class ReadOnlyFile {
 public:
  // Opens path; throws the Error of general code kGenOpen, naming path and
  // operation, when it cannot be opened.
  ReadOnlyFile(const std::string& path, std::string_view operation) {
    uint32_t osCode = 0;
    fd_ = host::OpenPlainReads(path, &osCode);  // refuses a folder, device or pipe without waiting
    if (fd_ < 0) throw Error(kGenOpen, 0, osCode, path, std::string(operation), "cannot open the file");
    if (host::PlainFileLength(fd_, &size_) != 0) size_ = 0;
  }
  ~ReadOnlyFile() { host::ClosePlainReads(fd_); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  uint64_t Size() const { return size_; }
  // True when all n bytes at offset were read.
  bool Read(uint64_t offset, void* p, size_t n) const {
    return host::ReadPlainAt(fd_, offset, p, n);
  }

 private:
  int32_t fd_;
  uint64_t size_ = 0;
};

}  // namespace quoril::detail
