# Toolchain of the 32-bit Windows build (make windows): Debian's mingw-w64
# cross compiler for i686, in its POSIX thread model (the runtime uses
# std::mutex and std::this_thread), with the C and C++ runtime libraries
# linked into every module so that nothing but system libraries and our own
# two libraries is imported.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORIL_MINGW_PREFIX i686-w64-mingw32)

set(CMAKE_C_COMPILER ${QUORIL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORIL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORIL_MINGW_PREFIX}-windres)
set(QUORIL_OBJDUMP ${QUORIL_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORIL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
