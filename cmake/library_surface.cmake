# What libquoril.so shows to the programs that load it: the C++ API (the
# names of namespace quoril that the public headers mark QUORIL_API,
# api/export.h) and the driver's C entry points (the functions abi/exports.h
# declares), nothing else. The runtime and the API are compiled with hidden
# visibility; the driver's layers keep the default one, since the entry
# points carry no mark of their own (their objects also make the Windows
# DLL, which exports by windows/quoril.def), and the link's export list
# keeps only the entry points of them global.
# Tests: library.exports (tests/tools/check_library_exports.sh).
set_target_properties(quoril_host quoril_api PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The export list, built from the declarations of abi/exports.h.
file(STRINGS ${CMAKE_SOURCE_DIR}/abi/exports.h QUORIL_ENTRY_LINES
  REGEX "^[A-Za-z0-9_]+ DTX_API [A-Za-z0-9_]+\\(")
set(QUORIL_ENTRY_NAMES "")
foreach(line ${QUORIL_ENTRY_LINES})
  string(REGEX REPLACE "^[A-Za-z0-9_]+ DTX_API ([A-Za-z0-9_]+)\\(.*" "\\1" name "${line}")
  string(APPEND QUORIL_ENTRY_NAMES "    ${name};\n")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/abi/exports.h)
set(QUORIL_EXPORT_MAP ${CMAKE_BINARY_DIR}/libquoril.map)
file(CONFIGURE OUTPUT ${QUORIL_EXPORT_MAP} CONTENT "{
  global:
    extern \"C++\" {
      quoril::*;
      typeinfo?for?quoril::*;
      typeinfo?name?for?quoril::*;
      vtable?for?quoril::*;
    };
@QUORIL_ENTRY_NAMES@  local:
    *;
};
" @ONLY)
target_link_options(quoril_shared PRIVATE -Wl,--version-script=${QUORIL_EXPORT_MAP})
set_target_properties(quoril_shared PROPERTIES LINK_DEPENDS ${QUORIL_EXPORT_MAP})
