// QUORIL_API marks what libquoril.so exports: the classes and functions of
// the public headers. The library is built with hidden visibility, so that
// everything not marked (the runtime, the API's own helpers) stays inside
// it; the driver's C entry points are exported by name (the link's export
// list, built from abi/exports.h). Programs see the same mark, so a program
// built with hidden visibility itself still binds these names to the library.
#pragma once

#if defined(__GNUC__) && !defined(_WIN32)
#define QUORIL_API __attribute__((visibility("default")))
#else
#define QUORIL_API
#endif
