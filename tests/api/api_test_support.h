// Test support for the API tests: a fixture with a fresh scratch directory
// and a Runtime, a small table of every field type, and the Error a call throws.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/quoril.h"
#include "tests/host/host_test_support.h"

namespace api_test {

// NAME C 20, AMOUNT N 10.2, BORN D, ACTIVE L, NOTES M
inline const std::vector<quoril::FieldDef> kPeopleFields = {
    {"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2}, {"BORN", 'D', 0, 0},
    {"ACTIVE", 'L', 0, 0}, {"NOTES", 'M', 0, 0},
};

// Runs fn, which must throw quoril::Error, and returns the error.
template <class Fn>
quoril::Error Thrown(Fn&& fn) {
  try {
    fn();
  } catch (const quoril::Error& e) {
    return e;
  }
  ADD_FAILURE() << "no quoril::Error thrown";
  return quoril::Error(0, 0, 0, "", "", "");
}

class ApiTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::string PathOf(const std::string& name) const { return dir_ / name; }

  // The people table, made anew when it exists (tests build it again).
  std::unique_ptr<quoril::Table> CreatePeople(const std::string& name = "people.dbf") {
    quoril::CreateOptions anew;
    anew.replace = true;
    return runtime_.Create(PathOf(name), kPeopleFields, anew);
  }

  test_support::ScratchDir dir_;
  quoril::Runtime runtime_;
};

}  // namespace api_test
