# The 32-bit Windows build (make windows, toolchain cmake/mingw-i686.cmake),
# included by CMakeLists.txt in place of the library, the tool and the tests:
#   quoril_host.dll  the runtime, a library of its own (import library
#                    libquoril_host.dll.a); it exports the host services that
#                    the driver imports by name, and the runtime's functions
#                    the test program uses
#   quoril.dll       the driver alone: its layers and the library entry
#                    (windows/dll_main.cpp); exports as windows/quoril.def
#                    lists them, imports the runtime and system libraries only
#   quoril_scenario.exe  the test program (windows/scenario_test.cpp)
#   quoril.exe       the command-line tool, everything linked in
#   quoril_lock_probe.exe  a program that locks bytes as the legacy programs
#                    do (windows/lock_probe.cpp), for the sharing tests
# Tests (ctest in build-win32): windows_exports compares the export and
# import tables with the list; windows_scenario runs the program under Wine;
# windows_cli_* run the tool's command-line tests against quoril.exe under
# Wine; windows_sharing, windows_exclusive and windows_samba test sharing
# with the native tool of the same checkout (skipped when it is not built).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The C runtime declares localtime_r and gmtime_r on request; it has no
# quota error (EDQUOT), which the runtime reports as a full disk like ENOSPC.
target_compile_definitions(quoril_host PRIVATE _POSIX_THREAD_SAFE_FUNCTIONS EDQUOT=ENOSPC)

add_library(quoril_host_dll SHARED $<TARGET_OBJECTS:quoril_host>)
# Every function of the runtime is exported, none of the static C and C++
# runtime libraries inside it. The runtime calls the driver's entry by name;
# in this build that name is a forwarder to the loaded library's entry
# (host/win32/driver_entry.cpp), not an export.
target_link_options(quoril_host_dll PRIVATE -Wl,--export-all-symbols -Wl,--exclude-libs=libgcc.a:libgcc_eh.a:libstdc++.a:libwinpthread.a
  -Wl,--exclude-symbols,_RDDINIT@20)
set_target_properties(quoril_host_dll PROPERTIES OUTPUT_NAME quoril_host PREFIX "")

add_library(quoril_dll SHARED ${QUORIL_DRIVER_OBJECTS} windows/dll_main.cpp windows/quoril.def)
target_include_directories(quoril_dll PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quoril_dll PRIVATE quoril_host_dll)
# An export whose definition lost the convention (a file that defines it
# without seeing its declaration) fails the link instead of being bound to
# the undecorated symbol, which would remove its arguments wrongly.
target_link_options(quoril_dll PRIVATE -Wl,--disable-stdcall-fixup)
set_target_properties(quoril_dll PROPERTIES OUTPUT_NAME quoril PREFIX "")

# The verifier and the page layout are compiled into the program, which reads
# the index files on its own; the driver itself is only loaded at run time.
add_executable(quoril_scenario windows/scenario_test.cpp
  ${CMAKE_SOURCE_DIR}/ntxfile/verify.cpp ${CMAKE_SOURCE_DIR}/ntxfile/page.cpp)
target_include_directories(quoril_scenario PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quoril_scenario PRIVATE quoril_host_dll)
add_dependencies(quoril_scenario quoril_dll)

enable_testing()
add_test(NAME windows_exports
  COMMAND bash ${CMAKE_SOURCE_DIR}/windows/check_exports.sh ${QUORIL_OBJDUMP}
          $<TARGET_FILE:quoril_dll> ${CMAKE_SOURCE_DIR}/windows/quoril.def
          ${CMAKE_SOURCE_DIR}/abi/exports.h)
add_test(NAME windows_scenario COMMAND wine $<TARGET_FILE:quoril_scenario>
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
# A Wine prefix of the build's own, quiet, without the installers of the
# optional .NET and HTML engines.
set_tests_properties(windows_scenario PROPERTIES ENVIRONMENT
  "WINEPREFIX=${CMAKE_BINARY_DIR}/wine;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")

# quoril.exe: the command-line tool, with the driver, the runtime (less the
# forwarder to a loaded driver: the driver's own entry is linked in) and the
# API inside, importing system libraries only. Its three libraries from
# Debian are used as headers alone, through a folder that holds links to
# just their header trees, so that nothing else of the build machine's
# /usr/include is seen.
quoril_unit(quoril_api api GLOB)
set_source_files_properties(api/version.cpp PROPERTIES
  COMPILE_DEFINITIONS QUORIL_VERSION="${PROJECT_VERSION}")
target_compile_definitions(quoril_api PRIVATE _POSIX_THREAD_SAFE_FUNCTIONS EDQUOT=ENOSPC)
set(QUORIL_HEADER_ONLY ${CMAKE_BINARY_DIR}/header_only)
file(REMOVE_RECURSE ${QUORIL_HEADER_ONLY})
file(MAKE_DIRECTORY ${QUORIL_HEADER_ONLY})
foreach(tree fmt CLI nlohmann)
  file(CREATE_LINK /usr/include/${tree} ${QUORIL_HEADER_ONLY}/${tree} SYMBOLIC)
endforeach()
file(GLOB CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cli/*.cpp)
# The browse screen draws with curses, which this build does not link: a
# stand-in command says so (windows/cmd_browse_unavailable.cpp).
list(FILTER CLI_SOURCES EXCLUDE REGEX "/cli/(cmd_browse|browse_[a-z_]+)\\.cpp$")
list(APPEND CLI_SOURCES ${CMAKE_SOURCE_DIR}/windows/cmd_browse_unavailable.cpp)
quoril_include_view(cli CLI_VIEW)
# windows/console_startup.cpp: binary standard streams; windows/quoril.rc:
# the manifest that makes arguments and file names UTF-8.
enable_language(RC)
add_executable(quoril_cli ${CLI_SOURCES} windows/console_startup.cpp windows/quoril.rc ${QUORIL_DRIVER_OBJECTS}
  $<FILTER:$<TARGET_OBJECTS:quoril_host>,EXCLUDE,/driver_entry\\.cpp\\.obj$>
  $<TARGET_OBJECTS:quoril_api>)
set_target_properties(quoril_cli PROPERTIES OUTPUT_NAME quoril)
target_include_directories(quoril_cli PRIVATE ${CLI_VIEW})
target_include_directories(quoril_cli SYSTEM PRIVATE ${QUORIL_HEADER_ONLY})
target_compile_definitions(quoril_cli PRIVATE FMT_HEADER_ONLY)
add_dependencies(quoril_cli quoril_layer_check)

# The tool's command-line tests under Wine: the native test programs of the
# same checkout (build-asan/, built by make test) run with quoril.exe as the
# tool they start (windows/wine_cli_tests.sh), skipped when they are not
# built. Left out: the cases that need what only POSIX has (a child process
# forked to hold a file, rlimits, FIFOs, /dev/full, symbolic links, an
# argument longer than a Windows command line), and the share mode of a
# native process, which Wine does not see.
set(QUORIL_WINE_ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
# One Wine server for the whole run, with the prefix's services booted
# before any test (their output away from the tests'): a server that exits
# when its last client leaves races the client that starts next, which then
# fails with "recvmsg: Connection reset by peer".
add_test(NAME windows_wine_start
  COMMAND sh -c "{ mkdir -p \"$WINEPREFIX\" && wineserver -p && wine wineboot; } </dev/null >/dev/null 2>&1")
add_test(NAME windows_wine_stop COMMAND sh -c "wineserver -k || true")
set_tests_properties(windows_wine_start PROPERTIES ENVIRONMENT "${QUORIL_WINE_ENVIRONMENT}" FIXTURES_SETUP wine)
set_tests_properties(windows_wine_stop PROPERTIES ENVIRONMENT "${QUORIL_WINE_ENVIRONMENT}" FIXTURES_CLEANUP wine)
set_tests_properties(windows_scenario PROPERTIES FIXTURES_REQUIRED wine)
set(QUORIL_WINE_CLI_TESTS
  "cli_change_test|*" "cli_check_test|*" "cli_codepage_test|*" "cli_demo_test|*"
  "cli_export_test|*" "cli_import_test|*" "cli_index_test|*" "cli_key_order_test|*"
  "cli_exit_codes_test|-ExitCodesTest.ReadsShareWithAProgramThatHasTheTableOpen:FailedWritesTest.*"
  "cli_index_commands_test|-IndexCommandsTest.IndexRefusesAFileOpenInAnotherProcess:IndexCommandsTest.IndexReplacesOnlyAnIndexFileAndNeverThroughALink:IndexCommandsTest.ARebuildOnAFullDiskLeavesTheIndexAsItWas")
foreach(entry ${QUORIL_WINE_CLI_TESTS})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 program)
  list(GET parts 1 filter)
  add_test(NAME windows_${program}
    COMMAND bash ${CMAKE_SOURCE_DIR}/windows/wine_cli_tests.sh ${CMAKE_SOURCE_DIR}
            $<TARGET_FILE:quoril_cli> ${program} ${filter})
  set_tests_properties(windows_${program} PROPERTIES ENVIRONMENT "${QUORIL_WINE_ENVIRONMENT}"
    SKIP_RETURN_CODE 77 DEPENDS windows_scenario FIXTURES_REQUIRED wine)
endforeach()

# Sharing across the builds (windows/sharing_test.sh): Wine and native
# writers and readers on one table and its two indexes for 4 seconds, then
# the locks of each build holding off the other's writer.
add_test(NAME windows_sharing
  COMMAND bash ${CMAKE_SOURCE_DIR}/windows/sharing_test.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE:quoril_cli> 4)
set_tests_properties(windows_sharing PROPERTIES ENVIRONMENT "${QUORIL_WINE_ENVIRONMENT}"
  SKIP_RETURN_CODE 77 DEPENDS windows_scenario FIXTURES_REQUIRED wine TIMEOUT 120)

# Exclusive opens seen across the builds (windows/exclusive_test.sh), with a
# Windows program that locks bytes as the legacy programs do.
add_executable(quoril_lock_probe windows/lock_probe.cpp)
add_test(NAME windows_exclusive
  COMMAND bash ${CMAKE_SOURCE_DIR}/windows/exclusive_test.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE:quoril_cli>
          $<TARGET_FILE:quoril_lock_probe>)
set_tests_properties(windows_exclusive PROPERTIES ENVIRONMENT "${QUORIL_WINE_ENVIRONMENT}"
  SKIP_RETURN_CODE 77 DEPENDS windows_scenario FIXTURES_REQUIRED wine TIMEOUT 120)

# Locks through a Samba share (windows/samba_test.sh): a private smbd on
# 127.0.0.1 and smbclient's locks against the native tool on the served
# folder; skipped where Samba is not installed.
add_test(NAME windows_samba COMMAND bash ${CMAKE_SOURCE_DIR}/windows/samba_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(windows_samba PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
