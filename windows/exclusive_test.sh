#!/bin/bash
# Exclusive opens seen across the builds, under Wine: Windows share modes
# and the Linux build's share-mode lock do not cross, so an exclusive open
# of either build also holds the byte-range locks that sharing programs
# take.
#  1. While a native quoril holds a table and its index open exclusive, a
#     Windows program's LockFileEx on a record lock byte of the table and
#     on the index's gate byte fails with ERROR_LOCK_VIOLATION (33); once
#     it has closed them, both locks are had.
#  2. A byte that a Windows program holds locked keeps a native exclusive
#     open out: exit 3, in the words of a file open elsewhere without
#     sharing, with nothing changed.
#  3. While quoril.exe holds the table open exclusive, a native shared
#     writer meets the held lock and gives up after its lock timeout.
# Usage: exclusive_test.sh SOURCE_DIR QUORIL_EXE LOCK_PROBE_EXE
# Skipped (exit 77) when no native tool is built.
set -u
source "$(dirname "$0")/native_tool.sh"
source_dir=$1 exe=$2 probe=$3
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

record_lock=1000000005  # the lock byte of record 5
gate=0xFFFFF7FC         # an index's gate byte (many-readers protocol)
"$native" create t.dbf --fields NAME:C:40 >/dev/null || exit 1
# Enough records that a listing fills a pipe and waits with the files open.
{ echo NAME; seq -f "name number %g of the table" 1 4000; } >rows.csv
"$native" import rows.csv t.dbf >/dev/null || exit 1
"$native" index t.dbf byname.ntx --key NAME >/dev/null || exit 1

# waits until file $1 holds the word $2 (at most 10 s)
await() {
  for _ in $(seq 100); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# 1. A native listing to a pipe that is not read holds both files open
#    exclusive until the reader goes.
mkfifo out.pipe
"$native" --exclusive list t.dbf --index byname.ntx >out.pipe 2>list.err &
lister=$!
exec 3<out.pipe
head -c 100 <&3 >/dev/null  # the listing has begun: both files are open
for file in t.dbf byname.ntx; do
  offset=$record_lock
  [ $file = byname.ntx ] && offset=$gate
  result=$(wine "$probe" try $file $offset | tr -d '\r')
  [ "$result" = "$offset 33" ] || fail "beside a native exclusive open of $file, LockFileEx at $offset gave: $result"
done
exec 3<&-
wait $lister
for file in t.dbf byname.ntx; do
  offset=$record_lock
  [ $file = byname.ntx ] && offset=$gate
  result=$(wine "$probe" try $file $offset | tr -d '\r')
  [ "$result" = "$offset 0" ] || fail "after the native exclusive open of $file, LockFileEx at $offset gave: $result"
done
echo "a native exclusive open kept a Windows program's LockFileEx out (ERROR_LOCK_VIOLATION)"

# 2. A Windows program's held lock keeps a native exclusive open out.
wine "$probe" hold t.dbf $record_lock 8 >held.out 2>&1 &
holder=$!
await held.out held || fail "the Windows program could not hold its lock: $(cat held.out)"
before=$(md5sum t.dbf byname.ntx)
"$native" --exclusive count t.dbf --index byname.ntx >/dev/null 2>refused.err
code=$?
[ $code -eq 3 ] || fail "a native exclusive open beside a Windows program's lock exited $code: $(cat refused.err)"
grep -q "open in another program" refused.err || fail "the refusal does not say why: $(cat refused.err)"
[ "$before" = "$(md5sum t.dbf byname.ntx)" ] || fail "the refused exclusive open changed a file"
echo "a Windows program's lock kept a native exclusive open out: $(cat refused.err)"
kill $holder 2>/dev/null
wait $holder 2>/dev/null

# 3. quoril.exe exclusive: a native shared writer meets the held lock.
wine "$exe" --exclusive list t.dbf --index byname.ntx >out.pipe 2>wine_list.err &
lister=$!
exec 3<out.pipe
head -c 100 <&3 >/dev/null
before=$(md5sum t.dbf byname.ntx)
"$native" --shared --lock-timeout 1000 append t.dbf --index byname.ntx NAME=late >/dev/null 2>late.err
code=$?
[ $code -eq 3 ] || fail "a native shared writer beside quoril.exe's exclusive open exited $code: $(cat late.err)"
[ "$before" = "$(md5sum t.dbf byname.ntx)" ] || fail "the writer that gave up changed a file"
echo "quoril.exe's exclusive open held off a native shared writer: $(cat late.err)"
exec 3<&-
wait $lister

[ $failures -eq 0 ] || exit 1
echo "exclusive opens across the builds: seen"
