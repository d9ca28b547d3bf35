# quoril-bench (bench/main/): QUORIL against SQLite's C library on the same
# generated tables, a plain program (make bench runs it). Built with the
# benchmarks, when SQLite's library is installed.
if(QUORIL_BUILD_BENCH AND SQLite3_FOUND)
  file(GLOB QUORIL_BENCH_MAIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/main/*.cpp)
  add_executable(quoril-bench ${QUORIL_BENCH_MAIN_SOURCES})
  target_include_directories(quoril-bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(quoril-bench PRIVATE quoril_static fmt::fmt SQLite::SQLite3)
endif()
