// Working out alter's new structure (alter_plan.h).
#include "cli/alter_plan.h"

#include <cctype>
#include <charconv>
#include <map>
#include <set>

#include <fmt/format.h>

#include "cli/errors.h"
#include "cli/field_list.h"
#include "cli/text.h"

namespace cli {

namespace {

// The cast to unsigned char matters, because toupper is undefined for the negative values a plain
// char can hold. New names pass through here so that the duplicate check sees "city" and "CITY" as
// one.
std::string Upper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::vector<std::string> NamesOf(const std::vector<quoril::FieldInfo>& fields) {
  std::vector<std::string> names;
  for (const quoril::FieldInfo& f : fields) names.push_back(f.name);
  return names;
}

// The old field of that name; a usage error naming the option when there is none.
size_t OldField(const std::string& table, const std::vector<quoril::FieldInfo>& old, const std::string& name,
                const char* option) {
  for (size_t i = 0; i < old.size(); ++i) {
    if (EqualsIgnoringCase(old[i].name, name)) return i;
  }
  ThrowUsage(fmt::format("{} {}: {} has no field '{}'{}", option, name, table, name, DidYouMean(name, NamesOf(old))));
}

// Accepts decimal digits only, up to the end of the text. "12x" stops before the x and is refused,
// as are an empty text, a sign and a value beyond 32 bits. In "NAME:10:2:1" the decimals arrive as
// "2:1" and fail the same way.
uint32_t Size(std::string_view item, std::string_view digits) {
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    ThrowUsage(fmt::format("--resize {}: '{}' is not a number", item, digits));
  }
  return value;
}

// Each old field takes one option at most (a rename may go with a resize).
class Claims {
 public:
  // The first option given for a field is recorded and later ones are compared with it. Error
  // messages therefore name that first option as the one in conflict.
  void Claim(size_t field, const std::string& option, const std::string& name) {
    auto [it, added] = claims_.emplace(field, option);
    if (added) return;
    const bool pair = (it->second == "--rename" && option == "--resize") ||
                      (it->second == "--resize" && option == "--rename");
    // The pair is allowed once per field. After --rename A=B and --resize A:20, a further --resize
    // A:30 still looks like a pair with the recorded --rename, and only pairs_ makes it an error.
    if (pair && !pairs_.count(field)) {
      pairs_.insert(field);
      return;
    }
    ThrowUsage(fmt::format("{} {}: the field is also given to {}", option, name, it->second));
  }

 private:
  std::map<size_t, std::string> claims_;
  std::set<size_t> pairs_;
};

}  // namespace

// Starts from a copy of the old fields, applies the options in the fixed order drop, rename,
// resize, add, and filters out the dropped fields last. The order of plan.changes follows this,
// not the order on the command line.
AlterPlan PlanAlter(const std::string& table, const std::vector<quoril::FieldInfo>& old, const AlterOptions& options) {
  if (options.add.empty() && options.drop.empty() && options.rename.empty() && options.resize.empty()) {
    ThrowUsage("nothing to change: give --add, --drop, --rename or --resize");
  }
  AlterPlan plan;
  // Dropped fields are only marked here. Until the final filter, plan.fields[i] must stay the
  // counterpart of old[i], since renames and resizes index both with the same i.
  std::vector<bool> dropped(old.size(), false);
  for (const quoril::FieldInfo& f : old) plan.fields.push_back(AlterField{{f.name, f.type, f.length, f.decimals}, -1});
  // The source index is set before any change, so a renamed or resized field still knows where its
  // values come from.
  for (size_t i = 0; i < old.size(); ++i) plan.fields[i].source = static_cast<int>(i);
  Claims claims;

  for (const std::string& name : options.drop) {
    const size_t i = OldField(table, old, name, "--drop");
    claims.Claim(i, "--drop", name);
    dropped[i] = true;
    plan.gone.push_back(old[i].name);
    plan.changes.push_back("dropped " + old[i].name);
  }
  for (const std::string& item : options.rename) {
    const size_t equals = item.find('=');
    // Both sides must be non-empty: "=NEW" and "OLD=" are refused along with a text that has no
    // equals sign.
    if (equals == std::string::npos || equals == 0 || equals + 1 == item.size()) {
      ThrowUsage(fmt::format("--rename {}: not OLD=NEW", item));
    }
    // The lookup is in the old structure, not in the plan, so one rename does not affect the next.
    // A=B together with B=A swaps two names.
    const size_t i = OldField(table, old, item.substr(0, equals), "--rename");
    claims.Claim(i, "--rename", item);
    plan.fields[i].def.name = Upper(item.substr(equals + 1));
    plan.gone.push_back(old[i].name);
    plan.changes.push_back(fmt::format("renamed {} to {}", old[i].name, plan.fields[i].def.name));
  }
  for (const std::string& item : options.resize) {
    const size_t colon = item.find(':');
    if (colon == std::string::npos) ThrowUsage(fmt::format("--resize {}: not NAME:LENGTH[:DECIMALS]", item));
    const size_t i = OldField(table, old, item.substr(0, colon), "--resize");
    claims.Claim(i, "--resize", item);
    const char type = old[i].type;
    if (type != 'C' && type != 'N' && type != 'F') {
      ThrowUsage(fmt::format("--resize {}: a field of type {} has a fixed size", item, type));
    }
    const std::string size = item.substr(colon + 1);
    const size_t second = size.find(':');
    quoril::FieldDef& def = plan.fields[i].def;
    def.length = Size(item, size.substr(0, second));
    // Leaving out the decimals sets them to 0 instead of keeping the old ones: a field of 10:2
    // resized with "PRICE:12" becomes 12:0.
    def.decimals = second == std::string::npos ? 0 : Size(item, size.substr(second + 1));
    plan.changes.push_back(fmt::format("resized {} to {}", old[i].name,
                                       def.decimals == 0 ? fmt::format("{}", def.length)
                                                         : fmt::format("{}:{}", def.length, def.decimals)));
  }
  for (const std::string& item : options.add) {
    std::vector<quoril::FieldDef> defs;
    // The parser's messages begin with the name of another option, "--fields". Those 8 characters
    // are replaced so that the user reads about the option actually typed.
    try {
      defs = ParseFieldDefs(item);
    } catch (const CommandError& e) {
      std::string message = e.what();
      if (message.starts_with("--fields")) message.replace(0, 8, "--add");
      ThrowUsage(message);
    }
    for (quoril::FieldDef& def : defs) {
      def.name = Upper(def.name);
      plan.changes.push_back("added " + def.name);
      // New fields go behind the old ones, which leaves the old indexes valid, and source -1 marks
      // them as having no old values.
      plan.fields.push_back(AlterField{def, -1});
    }
  }

  std::vector<AlterField> kept;
  std::set<std::string> names;
  for (size_t i = 0; i < plan.fields.size(); ++i) {
    // The flags cover old fields only, hence the bound before the lookup. Dropped fields are
    // skipped before their name is recorded, so one command can drop NOTES and add a new NOTES.
    if (i < old.size() && dropped[i]) continue;
    // Checked once all options are applied, because a clash can arise between any mix of old,
    // renamed and added names.
    if (!names.insert(plan.fields[i].def.name).second) {
      ThrowUsage(fmt::format("the new structure would have two fields named {}", plan.fields[i].def.name));
    }
    kept.push_back(plan.fields[i]);
  }
  if (kept.empty()) ThrowUsage("the new structure would have no field: a table needs one at least");
  plan.fields = std::move(kept);
  return plan;
}

}  // namespace cli
