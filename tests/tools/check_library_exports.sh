#!/usr/bin/env bash
# Checks what a built libquoril.so exports: the names of namespace quoril
# (with the type information and virtual tables of its classes) and the
# driver's C entry points, the functions abi/exports.h declares; nothing of
# the namespaces inside quoril (lower-case names: the runtime's host, expr
# and table, the API's detail), of the host services, of the driver's
# insides or of the C++ library. Fails naming every other defined symbol.
# Usage: check_library_exports.sh libquoril.so abi/exports.h
set -euo pipefail
library=$1 header=$2

entries=$(sed -n 's/^[A-Za-z0-9_]* DTX_API \([A-Za-z0-9_]*\)(.*/\1/p' "$header" | sort -u)
[ -n "$entries" ] || { echo "no entry points found in $header"; exit 1; }

symbols=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sed 's/@.*//' | sort -u)
total=$(wc -l <<<"$symbols")
others=$(grep -vxF -f <(echo "$entries") <<<"$symbols" | c++filt |
         grep -Ev '^((typeinfo|typeinfo name|vtable) for )?quoril::' || true)
inside=$(c++filt <<<"$symbols" | grep -E '^((typeinfo|typeinfo name|vtable) for )?quoril::[a-z_][a-z0-9_]*::' || true)
missing=$(grep -vxF -f <(echo "$symbols") <<<"$entries" || true)

failed=0
if [ -n "$others$inside" ]; then
  echo "$library exports symbols outside namespace quoril and the entry points:"
  printf '%s\n%s\n' "$others" "$inside" | sed '/^$/d; s/^/  /'
  failed=1
fi
if [ -n "$missing" ]; then
  echo "$library does not export entry points that $header declares:"
  sed 's/^/  /' <<<"$missing"
  failed=1
fi
if [ $failed -eq 0 ]; then echo "$library: $total exports, all of namespace quoril or entry points"; fi
exit $failed
