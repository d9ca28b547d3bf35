# Sourced by the Windows build's test scripts: finds the native build of the
# same checkout that the tests compare quoril.exe with or run beside it.
#   NATIVE_DIR  build-asan/ (what `make test` builds) or else build/, of the
#               source tree given as $1; the scripts skip (exit 77, which
#               ctest reports as skipped) when neither holds the tool
#   WINE_TOOL   a folder holding `quoril`, a script that runs quoril.exe
#               under Wine, for programs that start $QUORIL_BIN/quoril
# Wine runs quietly, in the build's own prefix ($WINEPREFIX from ctest).
QUORIL_SKIP=77

quoril_find_native() {
  local source=$1
  NATIVE_DIR=""
  for dir in "$source/build-asan" "$source/build"; do
    if [ -x "$dir/quoril" ]; then
      NATIVE_DIR=$dir
      return 0
    fi
  done
  echo "skipped: no native quoril in $source/build-asan or $source/build (run make test first)"
  exit $QUORIL_SKIP
}

# $1: quoril.exe; $2: the folder to make.
quoril_make_wine_tool() {
  WINE_TOOL=$2
  mkdir -p "$WINE_TOOL"
  printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$1" >"$WINE_TOOL/quoril"
  chmod +x "$WINE_TOOL/quoril"
}
