#!/usr/bin/env bash
# Checks the export and import tables of quoril.dll:
#   1. the export table holds exactly the names windows/quoril.def lists;
#   2. every function abi/exports.h declares is in the list (the library
#      entry DtxLibMain excepted: DllMain calls it);
#   3. the library imports system libraries and the runtime's library only.
# Usage: check_exports.sh OBJDUMP quoril.dll quoril.def exports.h
set -euo pipefail
objdump=$1 dll=$2 def=$3 header=$4
failed=0

table=$("$objdump" -p "$dll")
exported=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
           sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)
listed=$(sed -n 's/^[[:space:]]*\([^;[:space:]][^[:space:]]*\) = .*/\1/p' "$def" | sort)
if [ "$exported" != "$listed" ]; then
  echo "export table and $def differ (< exported, > listed):"
  diff <(echo "$exported") <(echo "$listed") || true
  failed=1
fi

declared=$(sed -n 's/^[A-Za-z0-9_]* DTX_API \([A-Za-z0-9_]*\)(.*/\1/p' "$header" | grep -vx DtxLibMain | sort)
for name in $declared; do
  if ! grep -Eq "^(_?${name}(@[0-9]+)?)$" <<<"$listed"; then
    echo "$header declares $name, $def does not export it"
    failed=1
  fi
done

imported=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table" | tr 'A-Z' 'a-z' | sort -u)
for name in $imported; do
  case "$name" in
    kernel32.dll|msvcrt.dll|quoril_host.dll) ;;
    *) echo "quoril.dll imports $name"; failed=1 ;;
  esac
done
grep -qx quoril_host.dll <<<"$imported" || { echo "quoril.dll does not import the runtime"; failed=1; }

count=$(wc -l <<<"$exported")
if [ $failed -eq 0 ]; then echo "quoril.dll: $count exports as listed; imports: $(echo $imported)"; fi
exit $failed
