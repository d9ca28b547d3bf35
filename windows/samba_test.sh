#!/bin/bash
# Sharing through a Samba share: Debian's smbd, started here on 127.0.0.1 at
# a high port with a private configuration (its own state folders, `posix
# locking = yes`, oplocks and leases off), serves a folder in which the
# native tool works on a table and its index directly, while smbclient
# takes byte-range locks through the share (its POSIX lock command, over
# the SMB1 Unix extensions). Samba holds a client's lock as a POSIX lock on
# the server's file, which the native tool's locks conflict with:
#  1. a lock the client holds on the table's append lock byte makes a
#     native shared writer wait its --lock-timeout and fail with exit 3,
#     nothing changed;
#  2. an index lock the native tool holds keeps the client's lock on that
#     byte from being granted.
# Usage: samba_test.sh SOURCE_DIR
# Skipped (exit 77) when smbd, smbclient or the native tool is missing.
set -u
source "$(dirname "$0")/native_tool.sh"
quoril_find_native "$1"
native=$NATIVE_DIR/quoril
for program in smbd smbclient script; do
  if ! PATH=$PATH:/usr/sbin command -v $program >/dev/null; then
    echo "skipped: $program is not installed (scripts/install-deps.sh windows installs it)"
    exit $QUORIL_SKIP
  fi
done
scratch=$(mktemp -d)
port=$((20000 + $$ % 20000))
trap '[ -f "$scratch/smbd.pid" ] && kill "$(cat "$scratch/smbd.pid")" 2>/dev/null; rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
append_lock=3b9aca00  # 1000000000: a table's append lock, a one-process index's lock

mkdir -p share state/lock state/state state/cache state/private state/pid state/ncalrpc state/log
cat >smb.conf <<CONF
[global]
  smb ports = $port
  interfaces = 127.0.0.1
  bind interfaces only = yes
  lock directory = $scratch/state/lock
  state directory = $scratch/state/state
  cache directory = $scratch/state/cache
  private dir = $scratch/state/private
  pid directory = $scratch/state/pid
  ncalrpc dir = $scratch/state/ncalrpc
  log file = $scratch/state/log/%m.log
  server role = standalone server
  server min protocol = NT1
  unix extensions = yes
  map to guest = Bad User
  guest account = $(id -un)
  load printers = no
  disable spoolss = yes
  smb2 leases = no
[data]
  path = $scratch/share
  read only = no
  guest ok = yes
  posix locking = yes
  oplocks = no
  level2 oplocks = no
  veto oplock files = /*.dbf/*.dbt/*.ntx/
CONF
PATH=$PATH:/usr/sbin setsid smbd --foreground --no-process-group --configfile="$scratch/smb.conf" >smbd.log 2>&1 &
echo $! >smbd.pid
client() {
  smbclient //127.0.0.1/data -p $port -N -m NT1 --option='client min protocol=NT1' "$@"
}
for _ in $(seq 50); do
  client -c ls >/dev/null 2>&1 && break
  sleep 0.2
done
client -c ls >/dev/null 2>&1 || { echo "skipped: smbd did not serve the share: $(tail -3 smbd.log)"; exit $QUORIL_SKIP; }

cd share || exit 1
"$native" create t.dbf --fields NAME:C:10 >/dev/null || exit 1
"$native" index t.dbf byname.ntx --key NAME >/dev/null || exit 1
"$native" append t.dbf --index byname.ntx NAME=first >/dev/null || exit 1
cd .. || exit 1

# client_lock FILE HEXOFFSET SECONDS: through the share, opens FILE, locks
# one byte at HEXOFFSET and holds it SECONDS seconds; writes "held", or
# "not granted" when the lock is still waiting after 2 seconds (smbclient's
# lock waits for a lock held elsewhere), or the client's failure, to
# lock.FILE. smbclient talks to a terminal (script) so that its answers come
# line by line; the pwd after the lock answers once the lock call is done.
client_lock() {
  coproc SMB { script -qfc "smbclient //127.0.0.1/data -p $port -N -m NT1 --option='client min protocol=NT1'" /dev/null 2>&1; }
  local fnum="" line
  echo posix >&"${SMB[1]}"
  echo "posix_open $1 0666" >&"${SMB[1]}"
  while read -r -t 10 line <&"${SMB[0]}"; do
    case $line in *fnum*) fnum=$(printf %s "${line##* }" | tr -d '\r'); break ;; esac
  done
  echo "lock $fnum w $2 1" >&"${SMB[1]}"
  echo pwd >&"${SMB[1]}"
  local result="not granted"
  while read -r -t 2 line <&"${SMB[0]}"; do
    case $line in
      *NT_STATUS*|*failed*) result=$(printf %s "$line" | tr -d '\r') ;;
      *"Current directory"*) [ "$result" = "not granted" ] && result=held; break ;;
    esac
  done
  [ -n "$fnum" ] || result="the client could not open $1"
  echo "$result" >"lock.$1"
  sleep "$3"
  kill "$SMB_PID" 2>/dev/null  # a waiting lock call does not read its quit
  wait "$SMB_PID" 2>/dev/null
}

# 1. The client's lock stops a native shared writer.
client_lock t.dbf $append_lock 6 &
holder=$!
for _ in $(seq 100); do [ -s lock.t.dbf ] && break; sleep 0.1; done
if [ "$(cat lock.t.dbf 2>/dev/null)" != held ]; then
  fail "the client could not lock t.dbf through the share: $(cat lock.t.dbf 2>/dev/null)"
else
  before=$(md5sum share/t.dbf share/byname.ntx)
  (cd share && "$native" --shared --lock-timeout 1000 append t.dbf --index byname.ntx NAME=late >/dev/null 2>../late.err)
  code=$?
  [ $code -eq 3 ] || fail "a native writer beside the client's lock exited $code: $(cat late.err)"
  [ "$before" = "$(md5sum share/t.dbf share/byname.ntx)" ] || fail "the writer that gave up changed a file"
  echo "a lock taken through the share held off a native writer: $(cat late.err)"
fi
wait $holder

# 2. The native tool's index lock makes the client's lock fail.
(cd share && "$native" lock t.dbf byname.ntx --write --hold 6 >../locked.out 2>&1) &
holder=$!
for _ in $(seq 100); do grep -q locked locked.out 2>/dev/null && break; sleep 0.1; done
grep -q locked locked.out || fail "the native tool could not lock the index: $(cat locked.out)"
client_lock byname.ntx $append_lock 0
result=$(cat lock.byname.ntx)
[ "$result" != held ] || fail "the client locked a byte the native tool holds"
[ "$result" != "the client could not open byname.ntx" ] || fail "$result"
echo "the native tool's index lock kept the client's lock out: $result"
kill $holder 2>/dev/null
wait $holder

[ $failures -eq 0 ] || exit 1
echo "sharing through Samba: the locks cross both ways"
