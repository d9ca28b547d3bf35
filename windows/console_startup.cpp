// Part of quoril.exe only: makes the console what the tool expects on POSIX,
// before main runs. (Its arguments are UTF-8 through the application
// manifest, windows/quoril.manifest.)
//  - Standard input, output and error are in binary mode: bytes pass
//    unchanged (no carriage return added before each line feed, no end of
//    input at a Ctrl-Z byte), so the output is the Linux tool's byte for byte.
//  - Text written to a console is shown as UTF-8, as the tool writes it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

namespace {

struct ConsoleStartup {
  ConsoleStartup() {
    for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
  }
};

const ConsoleStartup g_consoleStartup;

}  // namespace
