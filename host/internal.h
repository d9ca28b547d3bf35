// Hooks between the modules of the host runtime. Nothing outside host/ uses
// them. Each is defined by the module named beside it.
//
// Handles: a file handle of the host is the POSIX file descriptor itself, so
// the page cache may read and write pages with pread/pwrite without moving
// the file position that RtSeek/RtRead/RtWrite use.
#pragma once

#include <cstdint>

// page_cache.cpp: forget every cached page of a file that is being closed,
// without writing it. RtClose calls it after the caller's last flush, so that
// a later file that gets the same descriptor number never sees stale pages.
void PageCacheForgetFile(int32_t hFile);

// files.cpp: the code RtOsError reports next, and the mapping of errno
// values to the Windows numbering of RtOsError.
void SetLastOsError(uint32_t uiCode);
uint32_t OsErrorFromErrno(int iErrno);
