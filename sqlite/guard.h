// The one way an entry point of the extension runs its work: under the
// process lock, with every C++ exception caught before it could reach
// SQLite (which is C and cannot unwind). A failure becomes an SQLite result
// code and a message in words: in a virtual table's zErrMsg, or through
// sqlite3_result_error for a function.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "api/quoril.h"
#include "sqlite/process.h"
#include "sqlite/sqlite_api.h"

namespace qsql {

// A failure the extension itself reports, with the SQLite result code that
// fits it (SQLITE_ERROR unless said otherwise).
class SqlError : public std::runtime_error {
 public:
  explicit SqlError(const std::string& words, int code = SQLITE_ERROR) : std::runtime_error(words), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// The result code of a QUORIL error: a lock another process holds is
// SQLITE_BUSY, a file another program holds is SQLITE_CANTOPEN, a missing
// file SQLITE_CANTOPEN, everything else SQLITE_ERROR.
int CodeOf(const quoril::Error& e);

// Replaces *pzErr (memory of sqlite3_malloc) with a copy of words.
void SetMessage(char** pzErr, const std::string& words);

// Runs fn() (which returns an SQLite result code) and turns an exception
// into a code and a message in *pzErr.
template <class Fn>
int Guarded(char** pzErr, Fn&& fn) {
  try {
    auto lock = ProcessLock();
    return fn();
  } catch (const SqlError& e) {
    SetMessage(pzErr, e.what());
    return e.Code();
  } catch (const quoril::Error& e) {
    SetMessage(pzErr, e.what());
    return CodeOf(e);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  } catch (const std::exception& e) {
    SetMessage(pzErr, e.what());
    return SQLITE_ERROR;
  } catch (...) {
    SetMessage(pzErr, "an unknown failure in the quoril extension");
    return SQLITE_ERROR;
  }
}

// The same for a function: the message goes to sqlite3_result_error.
template <class Fn>
void GuardedFunction(sqlite3_context* context, Fn&& fn) {
  char* message = nullptr;
  const int rc = Guarded(&message, std::forward<Fn>(fn));
  if (rc == SQLITE_NOMEM) {
    sqlite3_result_error_nomem(context);
  } else if (rc != SQLITE_OK) {
    sqlite3_result_error(context, message != nullptr ? message : "quoril: failed", -1);
    sqlite3_result_error_code(context, rc);
  }
  sqlite3_free(message);
}

}  // namespace qsql
