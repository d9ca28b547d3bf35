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
# The API uses the runtime and the driver's exported interface, and reads
# index files on its own through the file format's header and page layouts
# and verifier (they hold no driver state and call no driver method).
set(QUORIL_ALLOWED_api abi host api ntxfile/header.h ntxfile/page.h ntxfile/verify.h)
# The tool uses the API only.
set(QUORIL_ALLOWED_cli cli api)
# The SQLite extension uses the API only.
set(QUORIL_ALLOWED_sqlite sqlite api)

set(QUORIL_UNITS abi ${QUORIL_DRIVER_LAYERS} host api cli sqlite)

# Headers private to their own folder, even for units that may see the folder.
# The table driver's state of an area is the runtime's own: the API reaches
# it through host/runtime_facade.h. (The API's own file reads and index
# replacement use the operating-system layer's file calls, host/platform.h,
# so that they build on both platforms.)
set(QUORIL_PRIVATE_HEADERS host/internal.h api/internal.h host/table_driver/table_area.h)
