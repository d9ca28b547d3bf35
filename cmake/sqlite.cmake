# quoril_sqlite: the loadable SQLite extension (sqlite/), a module built by
# the default build as BUILD/quoril_sqlite.so, so that the sqlite3 shell
# loads it with `.load BUILD/quoril_sqlite` and Python with
# conn.load_extension("BUILD/quoril_sqlite"). It sees api/ only, calls
# SQLite through the routine table SQLite hands it (sqlite3ext.h: it links
# no SQLite library) and carries libquoril.a inside it (built
# position-independent), with every symbol but its entry point hidden, so
# that it loads into any program and clashes with nothing there.
# Installed as lib/quoril_sqlite.so.
#
# Its tests (tests/sqlite/*_test.py) run the real sqlite3 shell and
# Python's sqlite3 module. In a sanitizer build the extension is
# instrumented, and those programs are not: each test preloads the
# compiler's AddressSanitizer runtime (LD_PRELOAD), leak checks off, since
# the programs' own allocations at exit are not the extension's, and the C++
# library with it (the runtime must find the C++ exception functions when it
# starts, before the extension brings them).
find_package(SQLite3 REQUIRED)
file(GLOB QUORIL_SQLITE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sqlite/*.cpp)
quoril_include_view(sqlite QUORIL_SQLITE_VIEW)
add_library(quoril_sqlite MODULE ${QUORIL_SQLITE_SOURCES})
set_target_properties(quoril_sqlite PROPERTIES PREFIX "" OUTPUT_NAME quoril_sqlite
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(quoril_sqlite PRIVATE ${QUORIL_SQLITE_VIEW} ${SQLite3_INCLUDE_DIRS})
target_link_libraries(quoril_sqlite PRIVATE quoril_static)
# -z nodelete: the library stays loaded when SQLite closes the connection
# that loaded it, and with it the process's one runtime (sqlite/process.h).
target_link_options(quoril_sqlite PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined -Wl,-z,nodelete
  -Wl,--version-script=${CMAKE_SOURCE_DIR}/sqlite/exports.map)
set_target_properties(quoril_sqlite PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/sqlite/exports.map)
add_dependencies(quoril_sqlite quoril_layer_check)
install(TARGETS quoril_sqlite LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

if(QUORIL_BUILD_TESTS)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  find_program(QUORIL_SQLITE3_SHELL sqlite3 REQUIRED)
  set(QUORIL_SQLITE_TEST_ENV
    "QUORIL_BIN=${CMAKE_BINARY_DIR}"
    "QUORIL_SQLITE_EXTENSION=${CMAKE_BINARY_DIR}/quoril_sqlite"
    "QUORIL_SQLITE3=${QUORIL_SQLITE3_SHELL}"
    "PYTHONDONTWRITEBYTECODE=1")  # no cache files in the source tree
  if(QUORIL_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE QUORIL_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
      OUTPUT_VARIABLE QUORIL_CXX_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND QUORIL_SQLITE_TEST_ENV "LD_PRELOAD=${QUORIL_ASAN_RUNTIME}:${QUORIL_CXX_RUNTIME}"
      "ASAN_OPTIONS=detect_leaks=0")
  endif()
  file(GLOB QUORIL_SQLITE_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/sqlite/*_test.py)
  foreach(test ${QUORIL_SQLITE_TESTS})
    get_filename_component(name ${test} NAME_WE)
    add_test(NAME sqlite.${name} COMMAND ${Python3_EXECUTABLE} ${test})
    set_tests_properties(sqlite.${name} PROPERTIES ENVIRONMENT "${QUORIL_SQLITE_TEST_ENV}" LABELS sqlite)
  endforeach()
endif()
