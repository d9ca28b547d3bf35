"""Writes through SQL: INSERT, UPDATE and DELETE keep every index sound and
are what the tool then lists; a read-only table refuses them in words; a
refused INSERT appends nothing; writers in several processes, the tool's
--shared ones among them, lose nothing."""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sqlite_support import QUORIL, EXTENSION, FolderTest, connect, export, make_table, quoril, shell  # noqa: E402

FIELDS = "NAME:C:10,QTY:N:5,BORN:D,OK:L"
INDEXES = {"n.ntx": "NAME", "q.ntx": "QTY", "u.ntx": "UPPER(NAME)+STR(QTY,5)"}
ROWS = [{"NAME": "ada", "QTY": 3, "BORN": "1815-12-10", "OK": True},
        {"NAME": "grace", "QTY": 9, "BORN": "1906-12-09", "OK": False}]

# A writer process: its own connection, one INSERT per statement.
WRITER = """
import sqlite3, sys
sys.path.insert(0, {support!r})
from sqlite_support import _enable_loading
conn = sqlite3.connect(":memory:", isolation_level=None)
_enable_loading(conn)
conn.execute("SELECT load_extension(?)", ({extension!r},))
conn.execute("CREATE VIRTUAL TABLE t USING quoril(file='t.dbf', indexes='n.ntx,q.ntx,u.ntx', shared=1)")
for i in range({count}):
    conn.execute("INSERT INTO t(NAME, QTY) VALUES (?, ?)", ({tag!r} + str(i), i))
"""


class WritesTest(FolderTest):
    def setUp(self):
        super().setUp()
        make_table(self.dir, "t", FIELDS, ROWS, indexes=INDEXES)

    def assert_sound(self):
        done = quoril("check", "t.dbf", *INDEXES, "--json", cwd=self.dir, check=False)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(json.loads(done.stdout)["sound"])

    def test_insert_update_delete_keep_every_index_sound(self):
        for mode in ("shared=1", "exclusive=1"):
            with self.subTest(mode=mode):
                done = shell(f"""
CREATE VIRTUAL TABLE t USING quoril(file='t.dbf', indexes='n.ntx,q.ntx,u.ntx', {mode});
INSERT INTO t(NAME, QTY, BORN, OK) VALUES ('zoe', 1, '2000-02-29', 1), ('alan', NULL, NULL, NULL);
UPDATE t SET QTY = QTY + 10, NAME = upper(NAME) WHERE NAME = 'ada';
DELETE FROM t WHERE QTY = 9;
UPDATE t SET _deleted = 1 WHERE NAME = 'zoe';
SELECT changes();""", self.dir)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assert_sound()
                listed = quoril("--deleted", "show", "list", "t", "--index", "q.ntx", "--format", "json",
                                cwd=self.dir).stdout
                records = json.loads(listed)
                self.assertEqual([(r["NAME"], r["QTY"], r["DELETED"]) for r in records],
                                 [("alan", None, False), ("zoe", 1, True), ("grace", 9, True), ("ADA", 13, False)])
                self.assertEqual(export(self.dir, "t")[2]["BORN"], "2000-02-29")
                # the next round starts from the same table
                make_table(self.dir, "t2", FIELDS, ROWS)
                os.replace(self.path("t2.dbf"), self.path("t.dbf"))
                quoril("reindex", "t", *INDEXES, cwd=self.dir)

    def test_read_only_table_refuses_writes_in_words(self):
        conn = connect(self)
        conn.execute(f"CREATE VIRTUAL TABLE t USING quoril(file='{self.path('t.dbf')}')")
        for sql in ("INSERT INTO t(NAME) VALUES ('x')", "UPDATE t SET QTY = 1", "DELETE FROM t"):
            with self.subTest(sql=sql):
                with self.assertRaises(Exception) as caught:
                    conn.execute(sql)
                self.assertIn("shared=1", str(caught.exception))
                self.assertIn("exclusive=1", str(caught.exception))
        self.assertEqual(len(export(self.dir, "t")), 2)

    def test_refused_values_change_nothing(self):
        conn = connect(self)
        conn.execute(f"CREATE VIRTUAL TABLE t USING quoril(file='{self.path('t.dbf')}', "
                     f"indexes='{self.path('n.ntx')},{self.path('q.ntx')}', exclusive=1)")
        cases = [
            ("INSERT INTO t(NAME) VALUES ('much too long')", "longer than the field"),
            ("INSERT INTO t(QTY) VALUES (123456)", "wider than the field"),
            ("INSERT INTO t(BORN) VALUES ('2001-02-30')", "no date"),
            ("INSERT INTO t(QTY) VALUES ('many')", "no number"),
            ("INSERT INTO t(NAME) VALUES ('Жук')", "NAME"),
            ("INSERT INTO t(_recno, NAME) VALUES (9, 'x')", "record's number"),
            ("UPDATE t SET _recno = 5 WHERE _recno = 1", "cannot change"),
            ("UPDATE t SET BORN = 17 WHERE _recno = 1", "date"),
        ]
        for sql, words in cases:
            with self.subTest(sql=sql):
                with self.assertRaises(Exception) as caught:
                    conn.execute(sql)
                self.assertIn(words, str(caught.exception))
        conn.execute("DROP TABLE t")
        self.assertEqual([(r["NAME"], r["QTY"], r["BORN"]) for r in export(self.dir, "t")],
                         [("ada", 3, "1815-12-10"), ("grace", 9, "1906-12-09")])
        self.assert_sound()

    def test_shared_writers_in_several_processes_lose_nothing(self):
        support = os.path.dirname(os.path.abspath(__file__))
        count = 40
        procs = [subprocess.Popen([sys.executable, "-c", WRITER.format(support=support, extension=EXTENSION,
                                                                        count=count, tag=tag)],
                                  cwd=self.dir, stderr=subprocess.PIPE, text=True) for tag in ("p", "q")]
        tool = []
        for i in range(10):
            for tag in ("r", "s"):
                tool.append(subprocess.Popen([QUORIL, "--shared", "append", "t", f"NAME={tag}{i}", f"QTY={i}",
                                              "--index", ",".join(INDEXES)], cwd=self.dir,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))
            for p in tool[-2:]:
                p.wait()
        for p in procs + tool:
            _, err = p.communicate()
            self.assertEqual(p.returncode, 0, err)
        names = sorted(r["NAME"] for r in export(self.dir, "t"))
        want = sorted(["ada", "grace"] + [f"{t}{i}" for t in "pq" for i in range(count)]
                      + [f"{t}{i}" for t in "rs" for i in range(10)])
        self.assertEqual(names, want)
        self.assert_sound()


if __name__ == "__main__":
    unittest.main()
