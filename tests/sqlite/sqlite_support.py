"""What the extension's tests share: the programs under test (the quoril
tool, the sqlite3 shell, Python's sqlite3 module with the extension loaded),
tables made through the tool, and a fresh folder per test.

The build hands the paths over in QUORIL_BIN, QUORIL_SQLITE_EXTENSION and
QUORIL_SQLITE3 (cmake/sqlite.cmake)."""
import ctypes
import ctypes.util
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

BIN = os.environ["QUORIL_BIN"]
EXTENSION = os.environ["QUORIL_SQLITE_EXTENSION"]
SHELL = os.environ.get("QUORIL_SQLITE3", "sqlite3")
QUORIL = os.path.join(BIN, "quoril")


def quoril(*args, cwd, check=True):
    """Runs the tool; its output is returned (check: exit 0 required)."""
    done = subprocess.run([QUORIL, *args], cwd=cwd, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"quoril {' '.join(args)}: exit {done.returncode}\n{done.stderr}")
    return done


def shell(sql, cwd, database=":memory:"):
    """Runs sql through the sqlite3 shell with the extension loaded."""
    script = f".load {EXTENSION}\n{sql}\n"
    return subprocess.run([SHELL, "-bail", database], input=script, cwd=cwd, capture_output=True, text=True)


def shell_json(sql, cwd):
    """The rows of one query through the shell, as Python's json reads them."""
    done = shell(".mode json\n" + sql, cwd)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout) if done.stdout.strip() else []


def _enable_loading(conn):
    """Allows extension loading on conn. A Python built without
    --enable-loadable-sqlite-extensions lacks enable_load_extension; its
    connection object still begins with SQLite's handle (after the object
    header), so SQLite's own switch is called on that handle."""
    if hasattr(conn, "enable_load_extension"):
        conn.enable_load_extension(True)
        return
    library = ctypes.CDLL(ctypes.util.find_library("sqlite3"))
    library.sqlite3_enable_load_extension.argtypes = [ctypes.c_void_p, ctypes.c_int]
    handle = ctypes.c_void_p.from_address(id(conn) + sys.getsizeof(object())).value
    if library.sqlite3_enable_load_extension(handle, 1) != 0:
        raise AssertionError("cannot enable extension loading")


def connect(test, database=":memory:"):
    """A Python connection with the extension loaded, in autocommit mode."""
    conn = sqlite3.connect(database, isolation_level=None)
    _enable_loading(conn)
    conn.execute("SELECT load_extension(?)", (EXTENSION,))
    test.addCleanup(conn.close)
    return conn


def make_table(folder, name, fields, rows, codepage=None, indexes=None):
    """Creates folder/name from rows (dicts, JSON Lines through the tool's
    import) and index files {file: key} (or {file: [key, option, ...]})."""
    data = os.path.join(folder, name + ".jsonl")
    with open(data, "w", encoding="utf-8") as out:
        for row in rows:
            out.write(json.dumps(row, ensure_ascii=False) + "\n")
    options = ["--codepage", codepage] if codepage else []
    if rows:
        quoril(*options, "import", data, name, "--fields", fields, cwd=folder)
    else:
        quoril(*options, "create", name, "--fields", fields, cwd=folder)
    for index, key in (indexes or {}).items():
        key, *extra = [key] if isinstance(key, str) else key  # ["KEY", "--descending"]
        quoril(*options, "index", name, index, "--key", key, *extra, cwd=folder)


def export(folder, table, *options):
    """The tool's export of table as a list of dicts (JSON Lines)."""
    out = quoril(*options, "export", table, "--format", "jsonl", cwd=folder).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


class FolderTest(unittest.TestCase):
    """A test with its own temporary folder, self.dir."""

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="quoril-sqlite-")
        self.addCleanup(self._dir.cleanup)
        self.dir = self._dir.name

    def path(self, name):
        return os.path.join(self.dir, name)
