#!/usr/bin/env python3
"""Fault run: damaged copies of a table, its memo file and its index, each run
through the tool's reading, changing and repairing commands.

Usage: scripts/fault_run.py QUORIL [--mutants N] [--seed S] [--timeout SECONDS]
                            [--records N] [--keep DIR]

A sound table of generated names with a memo field and a name index is made
first, and the answers of the reading commands over it are kept. Each mutant
is a fresh copy of the three files with a few bytes of one file overwritten
(a page of the index, a field of a header, a record, a memo block) or the
file cut short. Every command then runs over its own copy of the mutant:

  info, list, list --reverse, count, seek --soft  a reading command must give
                      the sound files' answer or fail (exit 1 or 3); for a
                      damaged index, exit 0 with another answer is a wrong
                      answer (a damaged table or memo file changes what is
                      there to read, so only crashes and hangs count there)
  update --index      exit 0 must leave an index that check finds sound and
                      holds the change; a failure must leave every file as it
                      was, byte for byte
  check --repair      exit 0 must leave files that check finds sound; no
                      record that the damage did not touch may be lost or
                      changed

Prints one row per file kind and command: runs, crashes (a signal), hangs
(past the timeout), wrong answers with exit 0, failed changes that left a
file changed, and repairs that lost data. Exits 1 when any of the last four
columns is not 0. Not part of `make test`: a few hundred mutants take
minutes.
"""

import argparse
import csv
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

FILES = {"index": "nd.ntx", "table": "t.dbf", "memo": "t.dbt"}
READS = {
    "info": lambda: ["info", "nd.ntx"],
    "list": lambda: ["list", "t.dbf", "--index", "nd.ntx", "--fields", "NAME,CITY"],
    "list --reverse": lambda: ["list", "t.dbf", "--index", "nd.ntx", "--reverse", "--fields", "NAME,CITY"],
    "count": lambda: ["count", "t.dbf", "--index", "nd.ntx"],
    "seek --soft": lambda: ["seek", "t.dbf", "--index", "nd.ntx", "--soft", "M", "--fields", "NAME"],
}
COLUMNS = ["runs", "crashes", "hangs", "wrong with exit 0", "failed change left files changed",
           "repairs that lost data"]


class Tool:
    def __init__(self, path, timeout):
        self.path = os.path.abspath(path)
        self.timeout = timeout

    def run(self, args, cwd):
        """(exit code or 'hang', stdout) of one run; a signal is a negative code."""
        try:
            done = subprocess.run([self.path] + args, cwd=cwd, capture_output=True, timeout=self.timeout)
        except subprocess.TimeoutExpired:
            return "hang", b""
        return done.returncode, done.stdout


def make_sound_files(tool, folder, records, rng):
    rows = io.StringIO()
    writer = csv.writer(rows)
    writer.writerow(["NAME", "CITY", "AMOUNT", "NOTES"])
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    for i in range(records):
        name = "".join(rng.choice(letters) for _ in range(rng.randint(3, 10)))
        writer.writerow([name, rng.choice(["Lyon", "Oslo", "Porto", "Graz"]), f"{rng.randint(0, 99999) / 100:.2f}",
                         f"note {i} " * rng.randint(0, 40)])
    with open(os.path.join(folder, "rows.csv"), "w") as f:
        f.write(rows.getvalue())
    for args in (["import", "rows.csv", "t.dbf", "--fields", "NAME:C:10,CITY:C:12,AMOUNT:N:8:2,NOTES:M"],
                 ["index", "t.dbf", "nd.ntx", "--key", "NAME"]):
        code, _ = tool.run(args, folder)
        if code != 0:
            sys.exit(f"fault run: could not make the sound files ({' '.join(args)}: exit {code})")
    os.remove(os.path.join(folder, "rows.csv"))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def mutate(kind, data, rng):
    """The damaged bytes of one file, and (start, end) of the bytes changed."""
    data = bytearray(data)
    if rng.random() < 0.1:
        cut = rng.randrange(0, len(data))
        return bytes(data[:cut]), (cut, len(data))
    if kind == "table" and rng.random() < 0.5:
        start = rng.randrange(0, min(len(data), 64))  # the header and the first descriptors
    elif kind == "index" and rng.random() < 0.3:
        start = rng.randrange(0, 24)  # the header's fields
    else:
        start = rng.randrange(0, len(data))
    width = rng.choice([1, 2, 4])
    for i in range(start, min(start + width, len(data))):
        data[i] = rng.choice([0x00, 0xFF, rng.randrange(256)])
    return bytes(data), (start, start + width)


def records_of(table_bytes):
    """The sound table's records as (offset, bytes), from its own header."""
    header = int.from_bytes(table_bytes[8:10], "little")
    size = int.from_bytes(table_bytes[10:12], "little")
    count = int.from_bytes(table_bytes[4:8], "little")
    return [(header + i * size, table_bytes[header + i * size:header + (i + 1) * size]) for i in range(count)]


def records_without_memo_fields(table_bytes, records):
    """The records cut into the runs of bytes between memo fields (a repair may
    blank a reference into a damaged memo file), as (offset, bytes)."""
    header = int.from_bytes(table_bytes[8:10], "little")
    runs, start, at = [], 1, 1
    for d in range(32, header - 1, 32):
        if table_bytes[d] == 0x0D:
            break
        width = table_bytes[d + 16]
        if chr(table_bytes[d + 11]) == "M":
            runs.append((start, at))
            start = at + width
        at += width
    runs.append((start, at))
    return [(offset + a, record[a:b]) for offset, record in records for a, b in runs if b > a]


def untouched_records(sound_table, kind, changed):
    """The records of the sound table that a mutant of this kind left as they were."""
    records = records_of(sound_table)
    if kind == "memo":
        return [r for r in records_without_memo_fields(sound_table, records)]
    if kind != "table":
        return records
    start, end = changed
    header = records[0][0] if records else len(sound_table)
    if start < header:
        return []  # a damaged header may make any record unreadable; nothing is owed
    return [r for r in records if r[0] + len(r[1]) <= start or r[0] >= end]


def copy_case(sound, mutant_kind, mutant_bytes, folder):
    os.makedirs(folder, exist_ok=True)
    for kind, name in FILES.items():
        data = mutant_bytes if kind == mutant_kind else sound[kind]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def snapshot(folder):
    return {name: read_bytes(os.path.join(folder, name)) for name in FILES.values()
            if os.path.exists(os.path.join(folder, name))}


def is_crash(code):
    return code != "hang" and (code < 0 or code > 3)


class Tally:
    def __init__(self):
        self.rows = {}
        self.examples = []

    def add(self, kind, command, column, detail=None):
        row = self.rows.setdefault((kind, command), dict.fromkeys(COLUMNS, 0))
        row[column] += 1
        if detail and column != "runs" and len(self.examples) < 30:
            self.examples.append(f"{kind} / {command} / {column}: {detail}")

    def print(self):
        print(f"{'file':<7} {'command':<16} " + " ".join(f"{c:>10}" for c in ["runs", "crashes", "hangs", "wrong0",
                                                                            "halfchange", "lostdata"]))
        for (kind, command), row in sorted(self.rows.items()):
            print(f"{kind:<7} {command:<16} " + " ".join(f"{row[c]:>10}" for c in COLUMNS))
        for example in self.examples:
            print("  " + example)

    def bad(self):
        return sum(row[c] for row in self.rows.values() for c in COLUMNS[1:])


def run_reads(tool, case, kind, reference, tally, label):
    for command, args in READS.items():
        code, out = tool.run(args(), case)
        tally.add(kind, command, "runs")
        if code == "hang":
            tally.add(kind, command, "hangs", label)
        elif is_crash(code):
            tally.add(kind, command, "crashes", f"{label} exit {code}")
        elif kind == "index" and command != "info" and code == 0 and out != reference[command][1]:
            tally.add(kind, command, "wrong with exit 0", label)


def findings(tool, case):
    """The number of problems check finds in the table and the index, or None when it cannot say."""
    code, out = tool.run(["check", "t.dbf", "nd.ntx", "--json"], case)
    if code not in (0, 1):
        return None
    try:
        report = json.loads(out)
    except ValueError:
        return None
    return sum(c.get("count", 0) for f in report.get("files", []) for c in f.get("counts", []))


def run_update(tool, case, kind, tally, label):
    before = snapshot(case)
    problems_before = findings(tool, case)
    code, _ = tool.run(["update", "t.dbf", "--index", "nd.ntx", "--recno", "7", "NAME=ZZFAULT"], case)
    tally.add(kind, "update --index", "runs")
    if code == "hang":
        tally.add(kind, "update --index", "hangs", label)
    elif is_crash(code):
        tally.add(kind, "update --index", "crashes", f"{label} exit {code}")
    elif code == 0:
        # A change through a damaged index may succeed when it met no damage: it
        # must then be findable and must not add to the damage check finds.
        problems_after = findings(tool, case)
        found, out = tool.run(["seek", "t.dbf", "--index", "nd.ntx", "ZZFAULT", "--fields", "NAME"], case)
        worse = problems_before is not None and (problems_after is None or problems_after > problems_before)
        if kind == "index" and (worse or found != 0 or b"ZZFAULT" not in out):
            tally.add(kind, "update --index", "wrong with exit 0",
                      f"{label} (problems {problems_before} -> {problems_after}, seek exit {found})")
    elif snapshot(case) != before:
        changed = [n for n, b in snapshot(case).items() if before.get(n) != b]
        tally.add(kind, "update --index", "failed change left files changed", f"{label} exit {code}: {changed}")


def run_repair(tool, case, kind, owed, tally, label):
    code, _ = tool.run(["check", "--repair", "t.dbf", "nd.ntx"], case)
    tally.add(kind, "check --repair", "runs")
    if code == "hang":
        tally.add(kind, "check --repair", "hangs", label)
        return
    if is_crash(code):
        tally.add(kind, "check --repair", "crashes", f"{label} exit {code}")
        return
    if code == 0:
        again, _ = tool.run(["check", "t.dbf", "nd.ntx"], case)
        if again != 0:
            tally.add(kind, "check --repair", "wrong with exit 0", f"{label} (check afterwards exit {again})")
    table = read_bytes(os.path.join(case, "t.dbf"))
    lost = [offset for offset, record in owed if table[offset:offset + len(record)] != record]
    if lost:
        tally.add(kind, "check --repair", "repairs that lost data", f"{label} exit {code}: {len(lost)} records")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("quoril")
    parser.add_argument("--mutants", type=int, default=300)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--records", type=int, default=2000)
    parser.add_argument("--keep", help="keep the mutants that went wrong in this folder")
    options = parser.parse_args()
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    print(f"fault run: seed {seed}, {options.mutants} mutants, {options.records} records")
    rng = random.Random(seed)
    tool = Tool(options.quoril, options.timeout)
    tally = Tally()
    with tempfile.TemporaryDirectory(prefix="quoril-fault-") as work:
        sound_folder = os.path.join(work, "sound")
        os.makedirs(sound_folder)
        make_sound_files(tool, sound_folder, options.records, rng)
        sound = {kind: read_bytes(os.path.join(sound_folder, name)) for kind, name in FILES.items()}
        reference = {command: tool.run(args(), sound_folder) for command, args in READS.items()}
        for n in range(options.mutants):
            kind = rng.choice(list(FILES))
            damaged, changed = mutate(kind, sound[kind], rng)
            label = f"mutant {n} ({kind} bytes {changed[0]}..{changed[1]})"
            before = tally.bad()
            for step in ("reads", "update", "repair"):
                case = os.path.join(work, f"m{n}-{step}")
                copy_case(sound, kind, damaged, case)
                if step == "reads":
                    run_reads(tool, case, kind, reference, tally, label)
                elif step == "update":
                    run_update(tool, case, kind, tally, label)
                else:
                    run_repair(tool, case, kind, untouched_records(sound["table"], kind, changed), tally, label)
            if tally.bad() != before and options.keep:
                keep = os.path.join(options.keep, f"m{n}")
                copy_case(sound, kind, damaged, keep)
            for step in ("reads", "update", "repair"):
                shutil.rmtree(os.path.join(work, f"m{n}-{step}"))
    tally.print()
    return 1 if tally.bad() else 0


if __name__ == "__main__":
    sys.exit(main())
