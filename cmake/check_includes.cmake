# Checks every #include "dir/..." of the source folders against the layer
# rule of cmake/layers.cmake and fails, naming each offending line, when a
# file includes a folder or header its unit may not see.
# Usage: cmake -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P cmake/check_includes.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# True in ${out} when header `target` may be included from unit `unit`.
function(quoril_include_allowed unit target out)
  # A bare name is a header beside the including file (the public headers
  # include each other so, which also holds where they are installed).
  if(NOT target MATCHES "/")
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^[^/]+" top "${target}")
  if(target IN_LIST QUORIL_PRIVATE_HEADERS AND NOT top STREQUAL unit)
    set(${out} FALSE PARENT_SCOPE)
    return()
  endif()
  foreach(entry ${QUORIL_ALLOWED_${unit}})
    if(target STREQUAL entry OR top STREQUAL entry)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

set(violations "")
foreach(unit ${QUORIL_UNITS})
  file(GLOB_RECURSE files ${SOURCE_DIR}/${unit}/*.h ${SOURCE_DIR}/${unit}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
      quoril_include_allowed(${unit} "${target}" ok)
      if(NOT ok)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
        string(REPLACE ";" " " seen "${QUORIL_ALLOWED_${unit}}")
        string(APPEND violations "  ${rel}: #include \"${target}\" (${unit}/ may include: ${seen})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes across the layer rule (cmake/layers.cmake):\n${violations}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
