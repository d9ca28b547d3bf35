#!/usr/bin/env python3
"""Fault run over damaged index files (not part of `make test`).

Builds a table of names and an index on it with the quoril tool, then makes
damaged copies of the index (mutants: a few bytes of a tree page or of the
header's first words overwritten, chosen from a seed) and runs info, list,
list --reverse, count, seek, seek --soft and update --index over each one.
Every read's answer is compared with what the sound index answers.

Counts, per run:
  crashes    a signal, or an exit code outside 0..3 (sanitizer reports
             included: their exit codes are set outside that range)
  hangs      a command still running after the timeout
  wrong/0    a read that exited 0 with another answer than the sound index
  wrong/1    a read that exited 1 (not found) where the sound index finds
  refused    reads and updates that exited 3; an update that exited 3
             must leave both files as they were, unless its message says
             that the table holds the change and the index does not (a
             record whose entry is missing); else it counts as wrong/0
  updates    updates that went through (exit 0), and of those the ones
             after which `check` still finds the index damaged (the damage
             lay where the update did not look)

Usage: scripts/fault-run.py QUORIL_BINARY [--mutants N] [--seed S]
                            [--records N] [--timeout SECONDS] [--keep DIR]
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

PAGE = 1024


def run(binary, args, cwd, timeout):
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "exitcode=99:" + env.get("ASAN_OPTIONS", "")
    env["UBSAN_OPTIONS"] = "halt_on_error=1:exitcode=98:" + env.get("UBSAN_OPTIONS", "")
    try:
        p = subprocess.run([binary] + args, cwd=cwd, capture_output=True, timeout=timeout, env=env)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return None, b"", b""


def names(n, rng):
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    return ["".join(rng.choice(letters) for _ in range(8)) for _ in range(n)]


def mutate(image, rng):
    """One mutant: bytes of a tree page (most), or a header word."""
    data = bytearray(image)
    pages = len(data) // PAGE
    if rng.random() < 0.15:
        field = rng.choice([4, 8, 12, 14, 18, 20])  # root, free list, lengths, max keys, half page
        width = 4 if field in (4, 8) else 2
        value = rng.choice([0, 1, PAGE - 1, PAGE, len(data), len(data) + PAGE, rng.getrandbits(8 * width)])
        data[field:field + width] = (value % (1 << (8 * width))).to_bytes(width, "little")
        return bytes(data)
    page = rng.randrange(1, pages)
    count = rng.choice([1, 2, 4])
    if rng.random() < 0.5:
        offset = rng.randrange(0, 2 + 2 * 51)  # count word and offset table
    else:
        offset = rng.randrange(0, PAGE - count)
    for i in range(count):
        data[page * PAGE + offset + i] = rng.getrandbits(8)
    return bytes(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("quoril")
    ap.add_argument("--mutants", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--records", type=int, default=2000)
    ap.add_argument("--timeout", type=float, default=30.0)
    ap.add_argument("--keep", help="directory to keep the mutants that gave a wrong answer, a crash or a hang in")
    a = ap.parse_args()
    binary = os.path.abspath(a.quoril)
    rng = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="quoril-fault-")
    try:
        all_names = names(a.records, rng)
        with open(os.path.join(work, "in.csv"), "w") as f:
            f.write("NAME\n" + "\n".join(all_names) + "\n")
        for args in (["import", "in.csv", "t.dbf", "--fields", "NAME:C:10"],
                     ["index", "t.dbf", "i.ntx", "--key", "NAME", "--quiet"]):
            code, _, err = run(binary, args, work, a.timeout)
            if code != 0:
                sys.exit("setup failed: " + err.decode(errors="replace"))
        table = open(os.path.join(work, "t.dbf"), "rb").read()
        sound = open(os.path.join(work, "i.ntx"), "rb").read()
        probe = sorted(all_names)[len(all_names) // 3]
        reads = [["list", "t.dbf", "--index", "i.ntx"],
                 ["list", "t.dbf", "--index", "i.ntx", "--reverse"],
                 ["count", "t.dbf", "--index", "i.ntx"],
                 ["seek", "t.dbf", "--index", "i.ntx", probe],
                 ["seek", "t.dbf", "--index", "i.ntx", probe[:3], "--soft"],
                 ["seek", "t.dbf", "--index", "i.ntx", probe, "--keyno"]]
        expected = [run(binary, r, work, a.timeout)[:2] for r in reads]
        counts = dict.fromkeys(["crashes", "hangs", "wrong/0", "wrong/1", "refused reads", "right reads",
                                "updates", "updates through", "through, damage left", "refused updates",
                                "failed after the record, said so"], 0)

        def note_odd(code, what, m):
            if code is None:
                counts["hangs"] += 1
            elif code < 0 or code > 3:
                counts["crashes"] += 1
            else:
                return False
            print(f"mutant {m}: {what} {'hang' if code is None else 'exit ' + str(code)}")
            return True

        for m in range(a.mutants):
            mutant = mutate(sound, rng)
            bad = False
            for r, (want_code, want_out) in zip(reads, expected):
                with open(os.path.join(work, "i.ntx"), "wb") as f:
                    f.write(mutant)
                code, out, _ = run(binary, r, work, a.timeout)
                if note_odd(code, " ".join(r), m):
                    bad = True
                elif code == 3:
                    counts["refused reads"] += 1
                elif (code, out) == (want_code, want_out):
                    counts["right reads"] += 1
                elif code in (0, 1):
                    counts["wrong/%d" % code] += 1
                    bad = True
                    print(f"mutant {m}: {' '.join(r)} wrong answer, exit {code}")
            for args in (["info", "i.ntx"],):
                code, _, _ = run(binary, args, work, a.timeout)
                bad = note_odd(code, "info", m) or bad
            with open(os.path.join(work, "i.ntx"), "wb") as f:
                f.write(mutant)
            recno = str(1 + rng.randrange(a.records))
            counts["updates"] += 1
            code, _, err = run(binary, ["update", "t.dbf", "--recno", recno, "--index", "i.ntx",
                                        "NAME=" + names(1, rng)[0]], work, a.timeout)
            if note_odd(code, "update", m):
                bad = True
            elif code == 3:
                now = open(os.path.join(work, "t.dbf"), "rb").read(), open(os.path.join(work, "i.ntx"), "rb").read()
                if b"holds the change" in err:
                    counts["failed after the record, said so"] += 1
                else:
                    counts["refused updates"] += 1
                if now != (table, mutant) and b"holds the change" not in err:
                    counts["wrong/0"] += 1  # a refused change that changed a file
                    bad = True
                    print(f"mutant {m}: refused update changed a file")
            elif code == 0:
                counts["updates through"] += 1
                code, _, _ = run(binary, ["check", "t.dbf", "i.ntx"], work, a.timeout)
                if code != 0:
                    counts["through, damage left"] += 1
            if bad and a.keep:
                os.makedirs(a.keep, exist_ok=True)
                open(os.path.join(a.keep, f"mutant{m}.ntx"), "wb").write(mutant)
            with open(os.path.join(work, "t.dbf"), "wb") as f:
                f.write(table)
        print(f"{a.mutants} mutants of a {a.records}-key index (seed {a.seed}):")
        for k, v in counts.items():
            print(f"  {k:22} {v}")
        return 1 if counts["crashes"] or counts["hangs"] or counts["wrong/0"] else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
