// Text between the tool and a table: the tool speaks UTF-8 on its command
// line, in its input files and on its output; a table holds bytes of one code
// page. A TextCodec converts in both directions and never substitutes: a
// character the code page cannot hold is refused (kExitFailure) with the
// character and where it came from, instead of becoming a '?'.
//
// The code page of a table: the --codepage option when given, else what the
// table names (its header's language-driver byte, or a .cpg file beside it),
// else CP1252. A table whose .cpg names UTF-8 holds UTF-8 bytes, which pass
// through unchanged. Callers: the commands that read or write field text.
#pragma once

#include <string>
#include <string_view>

#include "host/codepage.h"

namespace cli {

// The code page the tool assumes for a table that names none.
inline constexpr std::string_view kDefaultCodePage = "cp1252";

// True when a and b are equal ignoring the case of ASCII letters (names of
// fields and columns).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

class TextCodec {
 public:
  // The codec of a code-page name as the runtime or the user gives it
  // ("cp850", "CP1252", "windows-1252", "utf-8"; "" = the default).
  // Throws CommandError(kExitUsage) for a name it does not know.
  static TextCodec ByName(std::string_view name);

  // True when name is empty or ByName would accept it.
  static bool IsKnownName(std::string_view name);

  // Canonical name ("CP850", "UTF-8").
  std::string Name() const;

  // The UTF-8 text of table bytes. Never fails.
  std::string ToUtf8(std::string_view bytes) const;

  // The table bytes of UTF-8 text. what names the text's origin in a
  // refusal ("field NAME"). Throws CommandError(kExitFailure) for a character
  // the code page cannot hold or for malformed UTF-8.
  std::string FromUtf8(std::string_view utf8, std::string_view what) const;

 private:
  explicit TextCodec(CodePage page) : page_(page) {}
  CodePage page_;  // kNone stands for UTF-8 (bytes pass through)
};

}  // namespace cli
