namespace quoril::host {

// The byte -> Unicode tables of the code pages, generated into
// host/codepage_tables.cpp by scripts/gen_codepages.py from Python's codecs.
// Each table names 256 different code points (a byte the code page leaves
// undefined maps to the C1 control of its own value). Only host/codepage.cpp
// uses them.
#pragma once

extern const char16_t kUnicodeCp437[256];
extern const char16_t kUnicodeCp850[256];
extern const char16_t kUnicodeCp852[256];
extern const char16_t kUnicodeCp865[256];
extern const char16_t kUnicodeCp866[256];
extern const char16_t kUnicodeCp1250[256];
extern const char16_t kUnicodeCp1251[256];
extern const char16_t kUnicodeCp1252[256];
extern const char16_t kUnicodeLatin1[256];

}  // namespace quoril::host
