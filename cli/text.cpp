// The name helpers of text.h.
#include "cli/text.h"

#include <cctype>

namespace cli {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because toupper is undefined for negative values, which bytes above 127
    // become where char is signed.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string DidYouMean(std::string_view name, const std::vector<std::string>& known) {
  const std::string nearest = quoril::NearestName(name, known);
  // The leading blank belongs to the hint, so a caller can append the result to a message whether
  // or not there is a near miss.
  return nearest.empty() ? "" : " (did you mean " + nearest + "?)";
}

std::vector<std::string> FieldNames(const quoril::Table& table) {
  std::vector<std::string> names;
  for (const quoril::FieldInfo& field : table.Fields()) names.push_back(field.name);
  return names;
}

}  // namespace cli
