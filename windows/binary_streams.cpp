// Part of quoril.exe only: puts standard input, output and error in binary
// mode before main runs, as they are on POSIX, so that bytes pass unchanged
// (no carriage return added before each line feed, no end of input at a
// Ctrl-Z byte) and the tool's output is the Linux tool's byte for byte.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

namespace {

struct BinaryStandardStreams {
  BinaryStandardStreams() {
    for (FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
  }
};

const BinaryStandardStreams g_binaryStandardStreams;

}  // namespace
