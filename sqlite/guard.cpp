// Error codes and messages of the entry points (guard.h).
#include "sqlite/guard.h"

namespace qsql {

int CodeOf(const quoril::Error& e) {
  switch (e.Kind()) {
    case quoril::ErrorKind::kLocked: return SQLITE_BUSY;
    case quoril::ErrorKind::kNotFound:
    case quoril::ErrorKind::kInUse: return SQLITE_CANTOPEN;
    default: return SQLITE_ERROR;
  }
}

void SetMessage(char** pzErr, const std::string& words) {
  if (pzErr == nullptr) return;
  sqlite3_free(*pzErr);
  *pzErr = sqlite3_mprintf("%s", words.c_str());
}

}  // namespace qsql
