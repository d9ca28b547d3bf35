# What `cmake --install` puts under the prefix:
#   bin/quoril                         the tool (linked with libquoril.a:
#                                      it needs no library of its own)
#   share/man/man1/quoril.1            its manual page, every command's help
#   share/bash-completion/completions/quoril
#                                      its bash completion
#   include/quoril/quoril.h            the C++ API (#include <quoril/quoril.h>)
#   include/quoril/index_report.h      reading an index file on its own
#   include/quoril/index_check.h       checking indexes and a table for damage
#   include/quoril/export.h            the mark of what the shared library exports
#   lib/libquoril.a, lib/libquoril.so  driver, host and API in one library
#   lib/quoril_sqlite.so               the SQLite extension (cmake/sqlite.cmake)
#   lib/cmake/quoril/                  find_package(quoril): quoril::quoril
#                                      (shared), quoril::quoril_static
#   lib/pkgconfig/quoril.pc            pkg-config --cflags --libs quoril;
#                                      --static adds what a program linked
#                                      with libquoril.a needs beside it: the
#                                      sort's threads (-pthread)
# A program linked with libquoril.so through either finds it where it was
# installed without LD_LIBRARY_PATH: both add the library's folder to the
# program's run path (-Wl,-rpath), the package as seen from where it lies,
# so a moved prefix still works for programs linked after the move.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS quoril_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
include(cmake/manpage.cmake)
target_link_options(quoril_shared INTERFACE
  "$<INSTALL_INTERFACE:LINKER:-rpath,$<INSTALL_PREFIX>/${CMAKE_INSTALL_LIBDIR}>")
install(TARGETS quoril_static quoril_shared EXPORT quorilTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES api/quoril.h api/index_report.h api/index_check.h api/export.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quoril)

set(QUORIL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quoril)
install(EXPORT quorilTargets NAMESPACE quoril:: DESTINATION ${QUORIL_CMAKE_DIR})
configure_package_config_file(cmake/quorilConfig.cmake.in
  ${CMAKE_BINARY_DIR}/quorilConfig.cmake INSTALL_DESTINATION ${QUORIL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/quorilConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/quorilConfig.cmake ${CMAKE_BINARY_DIR}/quorilConfigVersion.cmake
  DESTINATION ${QUORIL_CMAKE_DIR})

if(QUORIL_SANITIZE)
  string(REPLACE ";" " " QUORIL_PC_LINK_FLAGS "${QUORIL_SANITIZE_FLAGS}")
else()
  set(QUORIL_PC_LINK_FLAGS "")
endif()
# The file finds its prefix from where it lies, so the package can be
# installed under any prefix (cmake --install --prefix) and moved.
file(RELATIVE_PATH QUORIL_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
configure_file(cmake/quoril.pc.in ${CMAKE_BINARY_DIR}/quoril.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quoril.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
