// How RtOpen turns the name a caller gives into the path it opens: the
// default extension, the case-insensitive fallback for names copied from
// systems whose file names ignore case (and the names that spoil it, for the
// not-found detail), and the "which part is missing" check behind the
// not-found codes. Paths use '/' as the separator (on Windows also
// '\' and a drive's ':').
// All functions are pure apart from reading directories; they may throw
// std::bad_alloc. Callers: host/files.cpp only.
#pragma once

#include <string>
#include <vector>

namespace quoril::host {

// szName with szDefExt appended when the name's last component has no dot.
// A name ending in a dot ("DATA.") has an (empty) extension and is kept. The
// extension may be given with or without its dot; null or empty adds nothing.
std::string WithDefaultExtension(const char* szName, const char* szDefExt);

// path's last component: the name its folder lists it under ("" for "dir/").
std::string LastComponent(const std::string& path);

// The names of the entries of path's directory that equal path's last
// component ignoring ASCII case (the exact spelling among them when it
// exists), sorted bytewise. Empty when the directory cannot be read.
std::vector<std::string> CaseVariants(const std::string& path);

// Looks in path's directory for entries whose name equals path's last
// component ignoring ASCII case. Returns true and sets *pFound (the directory
// part of path followed by the entry's name) when exactly one entry matches.
bool FindCaseInsensitive(const std::string& path, std::string* pFound);

// True when the directory that would hold path exists.
bool ParentDirectoryExists(const std::string& path);

}  // namespace quoril::host
