# The tests: one binary per tests/**/NAME_test.cpp, each linking the one
# library; the layer rule's own check; the installed package built against.
# Tests see the whole source tree: they test every layer from outside.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(quoril_test_support STATIC ${TEST_SUPPORT})
target_include_directories(quoril_test_support PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quoril_test_support PUBLIC quoril_static GTest::gtest GTest::gmock)

file(GLOB_RECURSE TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
foreach(src ${TEST_SOURCES})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${src})
  string(REPLACE "/" "_" name ${rel})
  string(REPLACE ".cpp" "" name ${name})
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE quoril_test_support GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUORIL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUORIL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QUORIL_BIN=${CMAKE_BINARY_DIR}")
  # Tests that read QUORIL_LONG run a second time with their full counts,
  # labelled "long" (left out of `make test`; `ctest -L long` runs them).
  file(READ ${src} content)
  if(content MATCHES "QUORIL_LONG")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "long."
      PROPERTIES LABELS long ENVIRONMENT "QUORIL_LONG=1;QUORIL_BIN=${CMAKE_BINARY_DIR}")
  endif()
endforeach()

# The tool's message helpers, tested on their own rather than through the binary.
target_sources(cli_messages_test PRIVATE ${CMAKE_SOURCE_DIR}/cli/errors.cpp)
# The browse screen's model is tested on its own, without a terminal.
target_sources(cli_browse_test PRIVATE ${CMAKE_SOURCE_DIR}/cli/browse_model.cpp)
# The files of alter's structure change, tested with failures put in their way.
target_sources(cli_alter_files_test PRIVATE ${CMAKE_SOURCE_DIR}/cli/alter_files.cpp)
target_link_libraries(cli_alter_files_test PRIVATE fmt::fmt)
# The CSV reader, tested on its own through blocks of every small size.
target_sources(cli_csv_test PRIVATE ${CMAKE_SOURCE_DIR}/cli/csv.cpp)
target_link_libraries(cli_csv_test PRIVATE fmt::fmt)
# The spool of an import's checked rows, on its own.
target_sources(cli_import_spool_test PRIVATE ${CMAKE_SOURCE_DIR}/cli/import_spool.cpp ${CMAKE_SOURCE_DIR}/cli/errors.cpp)
target_link_libraries(cli_import_spool_test PRIVATE fmt::fmt)

# The layer check itself: a small tree with one include across the rule
# must be refused, with the offending file named.
add_test(NAME layers.refuses_upward_include
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/tests/tools/upward_include
          -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake)
set_tests_properties(layers.refuses_upward_include PROPERTIES
  PASS_REGULAR_EXPRESSION "ntxfile/header_reader.h: #include \"orders/open_order.h\"")
# ... and a file of api/ that includes the runtime past its façade, while
# an exempt one may.
add_test(NAME layers.refuses_api_past_facade
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/tests/tools/facade_include
          -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake)
set_tests_properties(layers.refuses_api_past_facade PROPERTIES
  PASS_REGULAR_EXPRESSION "api/records.cpp: #include \"host/dbf/table.h\""
  FAIL_REGULAR_EXPRESSION "index_check|runtime_facade.h\" \\(")

# The installed package: install into a temporary prefix, then build and
# run examples/ against it through find_package and through pkg-config.
add_test(NAME install.example
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tools/install_example.sh
          ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/examples ${CMAKE_CXX_COMPILER})
set_tests_properties(install.example PROPERTIES LABELS install)
# The same from a fresh copy of the source through `make install`: a whole
# Release build of its own, so it runs with the long tests only.
add_test(NAME install.fresh_copy
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tools/install_example.sh --fresh ${CMAKE_SOURCE_DIR} ${CMAKE_CXX_COMPILER})
set_tests_properties(install.fresh_copy PROPERTIES LABELS "install;long" TIMEOUT 1800)

# What the shared library exports: namespace quoril and the driver's C entry
# points only (cmake/library_surface.cmake).
add_test(NAME library.exports
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tools/check_library_exports.sh
          $<TARGET_FILE:quoril_shared> ${CMAKE_SOURCE_DIR}/abi/exports.h)
# ... and a narrow façade header that includes a runtime header it does not
# pass.
add_test(NAME layers.refuses_wide_narrow_facade
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/tests/tools/narrow_facade
          -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake)
set_tests_properties(layers.refuses_wide_narrow_facade PROPERTIES
  PASS_REGULAR_EXPRESSION "host/facade_values.h: #include \"host/items.h\""
  FAIL_REGULAR_EXPRESSION "host/dates.h\" \\(")
