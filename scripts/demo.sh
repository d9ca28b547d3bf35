#!/usr/bin/env bash
# The demo: a table made from a sample embedded here, an index kept current
# while records are added and changed, and the index described and locked.
# Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
quoril="$build/quoril"
work="$build/demo"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

say() { printf '\n== %s\n' "$*"; }

# An empty index file on the key expression $2 of length $3: the header page
# and one empty root leaf, in the index file format.
empty_index() {
  local file=$1 expr=$2 len=$3
  local fit=$((1020 / (len + 10))) half max item k
  half=$(((fit - 1) / 2)); max=$((2 * half)); item=$((len + 8))
  le16() { printf "$(printf '\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)))"; }
  {
    le16 6; le16 1; le16 1024; le16 0; le16 0; le16 0
    le16 "$item"; le16 "$len"; le16 0; le16 "$max"; le16 "$half"
    printf '%s' "$expr"
    head -c $((1024 - 22 - ${#expr})) /dev/zero
    le16 0
    for ((k = 0; k <= max; k++)); do le16 $((2 * max + 4 + k * item)); done
    head -c $((1024 - 2 - 2 * (max + 1))) /dev/zero
  } > "$file"
}

cat > people.csv <<'CSV'
NAME,CITY,BORN,AMOUNT,ACTIVE
Müller,Zürich,1970-01-31,1250.50,T
Åberg,Malmö,1985-06-02,99.90,T
Dubois,Lyon,1962-11-11,-42.00,F
Nakamura,Osaka,1990-03-15,5000.00,T
Ólafsdóttir,Reykjavík,1978-08-08,310.25,F
CSV

say "import a CSV into a new table (text is UTF-8; the table stores CP1252)"
"$quoril" import people.csv people.dbf --fields "NAME:C:20,CITY:C:15,BORN:D,AMOUNT:N:10:2,ACTIVE:L"
"$quoril" stat people.dbf

say "an empty index on UPPER(NAME), then records added with it kept current"
empty_index byname.ntx "UPPER(NAME)" 20
for name in Zeller Abbott Lindqvist Øster Brandt Moreau; do
  "$quoril" append people.dbf --index byname.ntx NAME="$name" CITY=Demo AMOUNT=1 ACTIVE=T >/dev/null
done
"$quoril" update people.dbf --index byname.ntx --recno 7 NAME=Abbot-Smith
"$quoril" delete people.dbf --index byname.ntx --recno 8
"$quoril" info byname.ntx

say "the table as JSON Lines"
"$quoril" --deleted show export people.dbf --format jsonl --fields NAME,CITY,AMOUNT

say "hold the index's write lock (other programs sharing it wait meanwhile)"
"$quoril" lock people.dbf byname.ntx --write --hold 0.2

say "done: files in $work"
