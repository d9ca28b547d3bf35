// Hooks between the modules of the host runtime. Nothing outside host/ uses
// them. Each is defined by the module named beside it. (The operating-system
// error codes that modules set are in host/os_errors.h, included here for
// the modules that set them.)
//
// Handles: a file handle of the host is the POSIX file descriptor itself, so
// the page cache may read and write pages with pread/pwrite without moving
// the file position that RtSeek/RtRead/RtWrite use.
#pragma once

#include <cstdint>

#include "host/os_errors.h"

// page_cache.cpp: forget every cached page of a file that is being closed,
// without writing it. RtClose calls it after the caller's last flush, so that
// a later file that gets the same descriptor number never sees stale pages.
void PageCacheForgetFile(int32_t hFile);
