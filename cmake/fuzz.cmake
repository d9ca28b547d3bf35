# The fuzz targets: one fuzz/NAME_fuzz.cpp each, defining
# LLVMFuzzerTestOneInput, sharing fuzz/fuzz_support.cpp.
#
# QUORIL_FUZZ=ON (make fuzz, in build-fuzz/, with clang and
# QUORIL_SANITIZE=ON): each target is linked with libFuzzer as NAME_fuzz,
# the libraries are instrumented for coverage, and make_seeds writes the
# seed corpora from valid files. fuzz/run.sh runs them.
#
# Otherwise, with the tests: each target is linked with fuzz/replay_main.cpp
# as NAME_replay, and every saved input under tests/fuzz_regressions/NAME/
# is one CTest test (fuzz_regression.NAME.FILE) that replays it. An input
# listed in tests/fuzz_regressions/disabled.txt ("NAME/FILE reason") is
# registered disabled, with its reason kept beside it in that file.
option(QUORIL_FUZZ "Build the fuzz targets with libFuzzer (needs clang and QUORIL_SANITIZE)" OFF)

file(GLOB QUORIL_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
set(QUORIL_FUZZ_SUPPORT ${CMAKE_SOURCE_DIR}/fuzz/fuzz_support.cpp)

if(QUORIL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT QUORIL_SANITIZE)
    message(FATAL_ERROR "QUORIL_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++) and QUORIL_SANITIZE=ON")
  endif()
  # Coverage feedback from everything the inputs reach.
  set(instrumented quoril_host quoril_api)
  foreach(layer ${QUORIL_DRIVER_LAYERS})
    get_target_property(kind quoril_${layer} TYPE)
    if(kind STREQUAL "OBJECT_LIBRARY")
      list(APPEND instrumented quoril_${layer})
    endif()
  endforeach()
  foreach(target ${instrumented})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()

  add_library(quoril_fuzz_support STATIC ${QUORIL_FUZZ_SUPPORT})
  target_include_directories(quoril_fuzz_support PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(quoril_fuzz_support PUBLIC quoril_static)
  foreach(src ${QUORIL_FUZZ_TARGETS})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE quoril_fuzz_support)
    # A target may pass over inputs of a fault that is known and saved as a
    # disabled regression input, so that fuzzing finds the others meanwhile.
    target_compile_definitions(${name} PRIVATE QUORIL_PASS_KNOWN_FAULTS)
  endforeach()
  add_executable(make_seeds ${CMAKE_SOURCE_DIR}/fuzz/make_seeds.cpp)
  target_link_libraries(make_seeds PRIVATE quoril_fuzz_support)
  # What fuzz/run.sh needs, without the tool.
  add_custom_target(quoril_fuzz_targets)
  foreach(src ${QUORIL_FUZZ_TARGETS})
    get_filename_component(name ${src} NAME_WE)
    add_dependencies(quoril_fuzz_targets ${name})
  endforeach()
  add_dependencies(quoril_fuzz_targets make_seeds)
elseif(QUORIL_BUILD_TESTS)
  add_library(quoril_fuzz_replay STATIC ${QUORIL_FUZZ_SUPPORT} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_include_directories(quoril_fuzz_replay PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(quoril_fuzz_replay PUBLIC quoril_static)

  set(regressions ${CMAKE_SOURCE_DIR}/tests/fuzz_regressions)
  set(disabled "")
  if(EXISTS ${regressions}/disabled.txt)
    file(STRINGS ${regressions}/disabled.txt lines REGEX "^[^#]")
    foreach(line ${lines})
      string(REGEX REPLACE " .*" "" input "${line}")
      list(APPEND disabled ${input})
    endforeach()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${regressions}/disabled.txt)

  foreach(src ${QUORIL_FUZZ_TARGETS})
    get_filename_component(target ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${target})
    add_executable(${name}_replay ${src})
    target_link_libraries(${name}_replay PRIVATE quoril_fuzz_replay)
    file(GLOB inputs CONFIGURE_DEPENDS ${regressions}/${name}/*)
    foreach(input ${inputs})
      get_filename_component(file ${input} NAME)
      add_test(NAME fuzz_regression.${name}.${file} COMMAND ${name}_replay ${input})
      set_tests_properties(fuzz_regression.${name}.${file} PROPERTIES LABELS fuzz_regression)
      if("${name}/${file}" IN_LIST disabled)
        set_tests_properties(fuzz_regression.${name}.${file} PROPERTIES DISABLED TRUE)
      endif()
    endforeach()
  endforeach()
endif()
