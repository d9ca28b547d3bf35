"""The SQLite extension against native SQLite and the tool's export, on one
generated table (make bench runs it after quoril-bench):

  seeks   SELECT AMOUNT FROM t WHERE KEY = ? for every target in turn,
          through the extension (the KEY index file) and through a native
          SQLite table with an index on KEY, in the same Python loop
  scan    SELECT count(*), sum(AMOUNT) over every record, through the
          extension, and the tool's `quoril export` of the table (CSV to
          /dev/null), the way to the same figures without SQL
Both through the table opened shared (the default: every move asks the
index's lock and change counter, as beside the legacy programs) and with
exclusive=1.

Usage: extension_bench.py BUILD_DIR [--records N] [--seeks N]
Times are wall-clock; the files live in a temporary folder, removed at the
end. The native table is made from the extension's rows (CREATE TABLE ...
AS SELECT), so both sides hold the same data."""
import argparse
import ctypes
import ctypes.util
import json
import os
import random
import sqlite3
import subprocess
import sys
import tempfile
import time


def enable_loading(conn):
    """Extension loading on conn, also on a Python built without
    enable_load_extension (whose connection object begins with SQLite's
    handle after the object header)."""
    if hasattr(conn, "enable_load_extension"):
        conn.enable_load_extension(True)
        return
    library = ctypes.CDLL(ctypes.util.find_library("sqlite3"))
    library.sqlite3_enable_load_extension.argtypes = [ctypes.c_void_p, ctypes.c_int]
    handle = ctypes.c_void_p.from_address(id(conn) + sys.getsizeof(object())).value
    if library.sqlite3_enable_load_extension(handle, 1) != 0:
        raise RuntimeError("cannot enable extension loading")


def timed(fn):
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def make_table(quoril, folder, records, rng):
    keys = [f"K{n:09d}" for n in rng.sample(range(10 * records), records)]
    data = os.path.join(folder, "bench.jsonl")
    with open(data, "w") as out:
        for i, key in enumerate(keys):
            out.write(json.dumps({"KEY": key, "NAME": f"name {i % 9973}", "AMOUNT": (i % 100000) / 100}) + "\n")
    subprocess.run([quoril, "import", data, "bench.dbf", "--fields", "KEY:C:10,NAME:C:20,AMOUNT:N:12:2"],
                   cwd=folder, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([quoril, "index", "bench.dbf", "bykey.ntx", "--key", "KEY"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    os.remove(data)
    return keys


def seeks(conn, table, targets):
    total = 0.0
    for key in targets:
        row = conn.execute(f"SELECT AMOUNT FROM {table} WHERE KEY = ?", (key,)).fetchone()
        if row is None:
            raise RuntimeError(f"{table}: {key} not found")
        total += row[0]
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--records", type=int, default=1_000_000)
    parser.add_argument("--seeks", type=int, default=100_000)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    quoril = os.path.join(build, "quoril")
    rng = random.Random(1)
    with tempfile.TemporaryDirectory(prefix="quoril-sqlite-bench-") as folder:
        keys = make_table(quoril, folder, args.records, rng)
        targets = [rng.choice(keys) for _ in range(args.seeks)]
        conn = sqlite3.connect(os.path.join(folder, "native.sqlite"), isolation_level=None)
        enable_loading(conn)
        conn.execute("SELECT load_extension(?)", (os.path.join(build, "quoril_sqlite"),))
        conn.execute("PRAGMA cache_size = -65536")
        conn.execute(f"CREATE VIRTUAL TABLE ext USING quoril(file='bench.dbf', indexes='bykey.ntx')")
        conn.execute("CREATE TABLE native AS SELECT KEY, NAME, AMOUNT FROM ext")
        conn.execute("CREATE INDEX native_key ON native(KEY)")
        plan = " ".join(r[3] for r in conn.execute("EXPLAIN QUERY PLAN SELECT AMOUNT FROM ext WHERE KEY = ?", ("x",)))
        if "bykey.ntx" not in plan:
            raise RuntimeError(f"the seek does not use the index: {plan}")

        ext_seek, a = timed(lambda: seeks(conn, "ext", targets))
        native_seek, b = timed(lambda: seeks(conn, "native", targets))
        if abs(a - b) > 1e-6 * max(1.0, abs(a)):
            raise RuntimeError("the two sides found different records")
        scan = "SELECT count(*), sum(AMOUNT) FROM {}"
        ext_scan, c = timed(lambda: conn.execute(scan.format("ext")).fetchone())
        native_scan, d = timed(lambda: conn.execute(scan.format("native")).fetchone())
        if c[0] != args.records or d[0] != args.records or abs(c[1] - d[1]) > 1e-6 * max(1.0, abs(d[1])):
            raise RuntimeError(f"the scans gave {c} and {d}")
        # The same through a table held alone: no lock or change counter to ask per move.
        conn.execute("DROP TABLE ext")
        conn.execute("CREATE VIRTUAL TABLE ext USING quoril(file='bench.dbf', indexes='bykey.ntx', exclusive=1)")
        alone_seek, e = timed(lambda: seeks(conn, "ext", targets))
        alone_scan, f = timed(lambda: conn.execute(scan.format("ext")).fetchone())
        if abs(a - e) > 1e-6 * max(1.0, abs(a)) or f != c:
            raise RuntimeError("the exclusive table answered otherwise")
        conn.execute("DROP TABLE ext")  # the export opens the table shared
        with open(os.devnull, "w") as null:
            export, _ = timed(lambda: subprocess.run([quoril, "export", "bench.dbf"], cwd=folder, check=True,
                                                     stdout=null))
        conn.close()

    print(f"\nSQLite extension: {args.records:,} records, {args.seeks:,} seeks (Python's sqlite3, wall-clock)")
    print(f"{'':52} {'extension':>10} {'other':>10} {'ratio':>7}")
    rows = [
        ("WHERE KEY = ? seeks, shared, against native SQLite", ext_seek, native_seek, "goal: within 2x"),
        ("WHERE KEY = ? seeks, exclusive=1, against native", alone_seek, native_seek, "goal: within 2x"),
        ("count(*), sum(AMOUNT), shared, against native", ext_scan, native_scan, ""),
        ("count(*), sum(AMOUNT), shared, against export", ext_scan, export, "goal: faster"),
        ("count(*), sum(AMOUNT), exclusive=1, against export", alone_scan, export, "goal: faster"),
    ]
    for what, ours, other, goal in rows:
        print(f"{what:52} {ours:9.2f}s {other:9.2f}s {ours / other:6.2f}x  {goal}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
