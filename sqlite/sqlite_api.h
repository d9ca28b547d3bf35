// SQLite's extension interface as every file of the extension sees it: the
// calls go through the routine table that SQLite hands the extension when it
// loads it (sqlite3_api, set once in extension.cpp), never through a linked
// SQLite library, so that the extension runs inside whichever SQLite loaded
// it (the sqlite3 shell, Python's sqlite3 module).
#pragma once

#include <sqlite3ext.h>

SQLITE_EXTENSION_INIT3
