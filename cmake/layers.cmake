# The layer rule: which source folders (or single headers) the files of each
# unit may include with #include "dir/...". A unit is a top-level source
# folder. Read by CMakeLists.txt (one include view per unit, so that a wrong
# include does not compile) and by cmake/check_includes.cmake (which names
# the offending line). docs/ARCHITECTURE.md explains the order.
#
# The driver, lowest layer first: each layer sees the layers below it.
set(QUORIL_DRIVER_LAYERS base ntxfile tree keys navigate orders create frame)

set(QUORIL_ALLOWED_abi abi)
set(below abi)
foreach(layer ${QUORIL_DRIVER_LAYERS})
  list(APPEND below ${layer})
  set(QUORIL_ALLOWED_${layer} ${below})
endforeach()
unset(below)

# The runtime sees only the shared records and the driver's exported
# interface (both in abi/).
set(QUORIL_ALLOWED_host abi host)
# The API uses the runtime (through its façade, below) and the driver's
# exported interface, and reads index files on its own through the file
# format's header and page layouts and verifier (they hold no driver state
# and call no driver method).
set(QUORIL_ALLOWED_api abi host api ntxfile/header.h ntxfile/page.h ntxfile/verify.h)
# Of host/, the files of api/ include the façade headers only, each of
# which says what of the runtime it passes (they include the runtime's
# headers of what they pass as it stands, which is why the include view of
# api/ holds host/ whole). The exempt files (by name, without extension: the table and
# index checks, and the table's repair) still include the runtime's own headers.
set(QUORIL_FACADE_api host)
set(QUORIL_FACADE_HEADERS_api host/runtime_facade.h host/facade_errors.h host/facade_files.h
    host/facade_settings.h host/facade_values.h host/facade_check.h host/facade_areas.h)
set(QUORIL_FACADE_EXEMPT_api index_check table_check table_repair)
# The narrow façade headers declare calls and records of their own; of the
# runtime they include only the headers whose records they pass as they
# stand (QUORIL_FACADE_PASSES_<header>; none when empty). The other façade
# header (host/facade_check.h) passes whole runtime headers.
set(QUORIL_NARROW_FACADES_api host/facade_areas.h host/facade_errors.h host/facade_files.h
    host/facade_settings.h host/facade_values.h host/runtime_facade.h)
set(QUORIL_FACADE_PASSES_host/facade_areas.h host/table_driver/methods.h)
set(QUORIL_FACADE_PASSES_host/facade_errors.h host/errors.h)
set(QUORIL_FACADE_PASSES_host/facade_values.h host/dates.h)
# The tool uses the API only.
set(QUORIL_ALLOWED_cli cli api)
# The SQLite extension uses the API only.
set(QUORIL_ALLOWED_sqlite sqlite api)

set(QUORIL_UNITS abi ${QUORIL_DRIVER_LAYERS} host api cli sqlite)

# Headers private to their own folder, even for units that may see the folder.
# The table driver's state of an area is the runtime's own: the API reaches
# it through host/facade_areas.h (and host/runtime_facade.h), and its own
# file reads and index replacement through host/facade_files.h.
set(QUORIL_PRIVATE_HEADERS host/internal.h api/internal.h host/table_driver/table_area.h)
