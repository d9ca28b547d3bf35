// Hooks between the modules of the host runtime. Nothing outside host/ uses
// them. Each is defined by the module named beside it. (The operating-system
// error codes that modules set are in host/os_errors.h, included here for
// the modules that set them.)
//
// Handles: a file handle of the host is a small descriptor number (the POSIX
// descriptor itself; on Windows the C runtime's descriptor of the Win32
// handle), and the page cache reads and writes pages through the positional
// calls of host/platform.h, which never move the file position that
// RtSeek/RtRead/RtWrite use.
#pragma once

#include <cstdint>

#include "host/os_errors.h"

namespace quoril::host {

// page_cache.cpp: forget the cached page of a file at ulOffset, when it is
// cached and unchanged, so that the next read takes it from the file again.
// For files the runtime writes itself and reads through the cache (the
// tables' records), after each write of the page's bytes.
void PageCacheForgetCleanPage(int32_t hFile, uint32_t ulOffset);

}  // namespace quoril::host
