// The demo's customer table: its fields and a deterministic generator of its
// records. The same record number always gives the same customer, on every
// machine and every run (the generator draws from its own integer sequence,
// never from the standard library's distributions, whose results may
// differ between libraries). Callers: the demo command.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/quoril.h"

namespace cli {

// Every customer whose number is a multiple of this has a memo.
constexpr uint32_t kMemoEvery = 8;

// One customer, as its fields hold it.
struct Customer {
  uint32_t id = 0;
  std::string last;   // family name
  std::string first;  // given name
  std::string city;
  double amount = 0;  // balance in two decimals; negative for customers who owe
  uint32_t born = 0;  // day number
  bool active = false;
  std::string notes;  // memo text, "" for most customers
};

// ID N 7, LAST C 16, FIRST C 12, CITY C 16, AMOUNT N 10.2, BORN D, ACTIVE L, NOTES M.
std::vector<quoril::FieldDef> CustomerFields();

// Customer number `id` (1-based).
Customer MakeCustomer(uint32_t id);

// Puts the customer into the table's current record buffer.
void PutCustomer(quoril::Table& table, const Customer& customer);

// Creates the table at path (replacing it) with customers 1 to count and
// leaves it open, exclusive. progress is called every progressEvery records.
std::unique_ptr<quoril::Table> WriteCustomers(quoril::Runtime& runtime, const std::string& path, uint32_t count,
                                              const std::function<void(uint64_t)>& progress,
                                              uint32_t progressEvery);

}  // namespace cli
