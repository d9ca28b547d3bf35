#!/bin/bash
# Sharing across the two builds: quoril.exe under Wine and the native tool
# of the same checkout on one table and its two indexes at once. Wine's
# byte-range locks are POSIX locks on the same file, so the lock protocol of
# the formats is the one both builds take.
#  1. Two writers of each build append and update for SECONDS seconds while
#     a reader of each build seeks and counts; afterwards check (of both
#     builds) finds every file sound, and every change a writer reported
#     done is in the table and in both indexes, in key order.
#  2. An index lock held by one build makes the other's writer wait for its
#     --lock-timeout and fail with exit 3, with no file changed; both ways.
# The index byname.ntx follows the many-readers protocol (header flag 0x20),
# bynum.ntx the one-process protocol.
# Usage: sharing_test.sh SOURCE_DIR QUORIL_EXE [SECONDS]
# Skipped (exit 77) when no native tool is built.
set -u
source "$(dirname "$0")/native_tool.sh"
source_dir=$1 exe=$2 seconds=${3:-5}
quoril_find_native "$source_dir"
native=$NATIVE_DIR/quoril
scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait; rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

tool_of() {  # native | wine
  if [ "$1" = native ]; then echo "$native"; else echo "wine $exe"; fi
}

indexes=byname.ntx,bynum.ntx
"$native" create t.dbf --fields NAME:C:12,N:N:8 >/dev/null || exit 1
"$native" index t.dbf byname.ntx --key NAME >/dev/null || exit 1
"$native" index t.dbf bynum.ntx --key N >/dev/null || exit 1
# The many-readers protocol for byname.ntx: flag 0x20 in the header's flags.
flags=$(od -An -tu1 -N1 byname.ntx | tr -d ' ')
printf "\\$(printf %o $((flags | 0x20)))" | dd of=byname.ntx bs=1 count=1 conv=notrunc status=none || exit 1

# writer BUILD NAME: appends NAME_i with N = base + i until the time is up,
# and every third time changes the N of its record before to N + 500000;
# writes each change that exited 0 as "NAME_i,N" to done.NAME, the exit
# codes of the others to failed.NAME.
writer() {
  local tool base=$3 i=0 end=$((SECONDS + seconds))
  tool=$(tool_of "$1")
  while [ $SECONDS -lt $end ]; do
    i=$((i + 1))
    if $tool --shared append t.dbf --index $indexes NAME="$2_$i" N=$((base + i)) >/dev/null 2>>err.$2; then
      echo "$2_$i,$((base + i))" >>done.$2
    else
      echo "append $?" >>failed.$2
    fi
    if [ $((i % 3)) -eq 0 ] && grep -q "^$2_$((i - 1)),$((base + i - 1))\$" done.$2 2>/dev/null; then
      if $tool --shared update t.dbf --index $indexes --where "N = $((base + i - 1))" \
          N=$((base + i - 1 + 500000)) >/dev/null 2>>err.$2; then
        sed -i "s/^$2_$((i - 1)),.*/$2_$((i - 1)),$((base + i - 1 + 500000))/" done.$2
      else
        echo "update $?" >>failed.$2
      fi
    fi
  done
}

# reader BUILD NAME: seeks and counts until the time is up; an exit other
# than 0 (found) or 1 (not there yet) is written to failed.NAME.
reader() {
  local tool n=0 end=$((SECONDS + seconds))
  tool=$(tool_of "$1")
  while [ $SECONDS -lt $end ]; do
    n=$((n + 1))
    $tool seek t.dbf --index $indexes "w1_$n" >/dev/null 2>>err.$2
    [ $? -le 1 ] || echo "seek $?" >>failed.$2
    $tool count t.dbf --index bynum.ntx,byname.ntx >/dev/null 2>>err.$2 || echo "count $?" >>failed.$2
    echo "$n" >reads.$2
  done
}

writer wine w1 100000 & writer wine w2 200000 &
writer native n1 300000 & writer native n2 400000 &
reader native rn & reader wine rw &
wait

for name in w1 w2 n1 n2 rn rw; do
  if [ -s failed.$name ]; then
    fail "$name: $(sort failed.$name | uniq -c | tr '\n' ' ') $(head -c 300 err.$name)"
  fi
done
for tool in native wine; do
  out=$($(tool_of $tool) check t.dbf byname.ntx bynum.ntx 2>&1) || fail "$tool check: $out"
done
cat done.* >expected 2>/dev/null
"$native" list t.dbf --index byname.ntx --fields NAME,N --deleted hide | tail -n +2 | cut -d, -f2- >byname.csv
"$native" list t.dbf --index bynum.ntx --fields NAME,N --deleted hide | tail -n +2 | cut -d, -f2- >bynum.csv
for list in byname bynum; do
  missing=$(sort expected | comm -23 - <(sort $list.csv) | head -3)
  [ -z "$missing" ] || fail "changes reported done but not found through $list.ntx: $missing"
  [ "$(wc -l <$list.csv)" -eq "$(wc -l <expected)" ] || fail "$list.ntx lists $(wc -l <$list.csv) records, the writers made $(wc -l <expected)"
done
sort -c -t, -k1,1 byname.csv 2>/dev/null || fail "byname.ntx does not list its names in order"
sort -c -t, -k2,2n bynum.csv 2>/dev/null || fail "bynum.ntx does not list its numbers in order"
updated=$(cut -d, -f2 expected | awk '$1 >= 600000' | wc -l)
[ "$updated" -gt 0 ] || fail "no update was reported done"
echo "changes: $(wc -l <expected) records ($(cat done.w* 2>/dev/null | wc -l) by Wine, $(cat done.n* 2>/dev/null | wc -l) native), $updated of them updated, reads: $(cat reads.rn 2>/dev/null || echo 0) native, $(cat reads.rw 2>/dev/null || echo 0) Wine"

# holds BUILD: the other build's writer waits for the lock held by BUILD,
# gives up with exit 3 and changes nothing.
holds() {
  local holder waiter
  holder=$(tool_of "$1")
  waiter=$(tool_of "$2")
  rm -f locked.out
  $holder lock t.dbf byname.ntx --write --hold 8 >locked.out 2>&1 &
  local lock=$!
  for _ in $(seq 100); do
    grep -q locked locked.out 2>/dev/null && break
    sleep 0.1
  done
  if ! grep -q locked locked.out; then
    fail "$1 lock: $(cat locked.out)"
    kill $lock
    return
  fi
  local before after start code
  before=$(md5sum t.dbf byname.ntx bynum.ntx)
  start=$(date +%s%N)
  $waiter --shared --lock-timeout 1500 append t.dbf --index $indexes NAME=blocked N=1 >/dev/null 2>waited.err
  code=$?
  local waited=$((($(date +%s%N) - start) / 1000000))
  after=$(md5sum t.dbf byname.ntx bynum.ntx)
  [ $code -eq 3 ] || fail "$2 writer beside a $1 lock exited $code: $(cat waited.err)"
  [ $waited -ge 1500 ] || fail "$2 writer gave up after $waited ms, before its lock timeout"
  [ "$before" = "$after" ] || fail "$2 writer that timed out changed a file"
  echo "a $2 writer waited $waited ms for a $1 lock and gave up: $(cat waited.err)"
  kill $lock 2>/dev/null
  wait $lock 2>/dev/null
}
holds wine native
holds native wine

[ $failures -eq 0 ] || exit 1
echo "sharing across the builds: sound"
