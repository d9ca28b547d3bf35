"""Bad arguments, missing files and damaged files are SQLite errors with
words that say what is wrong, never a crash: through the sqlite3 shell
(which must end by itself with its error, not by a signal) and Python."""
import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sqlite_support import FolderTest, connect, make_table, shell  # noqa: E402

ROWS = [{"NAME": f"n{i:03}", "QTY": i} for i in range(300)]


class ErrorsTest(FolderTest):
    def setUp(self):
        super().setUp()
        make_table(self.dir, "t", "NAME:C:10,QTY:N:5", ROWS, indexes={"n.ntx": "NAME"})

    def assert_shell_error(self, sql, words):
        done = shell(sql, self.dir)
        self.assertEqual(done.returncode, 1, done.stderr)  # an error, not a signal
        self.assertIn(words, done.stderr)
        self.assertNotIn("Sanitizer", done.stderr)

    def test_bad_arguments_and_missing_files(self):
        cases = [
            ("file='t.dbf', indexs='n.ntx'", "did you mean indexes"),
            ("indexes='n.ntx'", "file='people.dbf'"),
            ("t.dbf", "NAME=VALUE"),
            ("file='t.dbf', shared=1, exclusive=1", "exclude each other"),
            ("file='t.dbf', shared=maybe", "give 1 or 0"),
            ("file='t.dbf', deleted='some'", "'show' or 'hide'"),
            ("file='t.dbf', encoding='klingon'", "klingon"),
            ("file='t.dbf', file='t.dbf'", "given twice"),
            ("file='nope.dbf'", "nope.dbf"),
            ("file='t.dbf', indexes='n.ntx,nope.ntx'", "nope.ntx"),
            ("file='n.ntx'", "n.ntx"),
            ("file='t.dbf', indexes='t.dbf'", "t.dbf"),
        ]
        for arguments, words in cases:
            with self.subTest(arguments=arguments):
                self.assert_shell_error(f"CREATE VIRTUAL TABLE x USING quoril({arguments});", words)

    def test_check_function_arguments(self):
        self.assert_shell_error("SELECT * FROM quoril_check();", "give the table first")
        self.assert_shell_error("SELECT * FROM quoril_check('nope.dbf');", "nope.dbf")
        conn = connect(self)
        rows = conn.execute("SELECT file, sound, kind FROM quoril_check(?, ?, ?)",
                            (self.path("t.dbf"), self.path("n.ntx"), self.path("none.ntx"))).fetchall()
        self.assertEqual([(os.path.basename(f), s, k) for f, s, k in rows],
                         [("t.dbf", 1, None), ("n.ntx", 1, None), ("none.ntx", 0, "CannotOpen")])

    def test_damaged_index_is_an_error_and_the_check_finds_it(self):
        with open(self.path("n.ntx"), "r+b") as f:
            f.seek(1024)
            f.write(bytes(range(256)) * 8)  # pages past the header hold garbage
        conn = connect(self)
        try:
            conn.execute(f"CREATE VIRTUAL TABLE t USING quoril(file='{self.path('t.dbf')}', "
                         f"indexes='{self.path('n.ntx')}')")
            for sql in ("SELECT count(*) FROM t WHERE NAME > 'n1'", "SELECT * FROM t WHERE NAME = 'n005'",
                        "SELECT NAME FROM t ORDER BY NAME"):
                with self.subTest(sql=sql):
                    try:
                        conn.execute(sql).fetchall()
                    except sqlite3.Error as e:
                        self.assertTrue(str(e))
        except sqlite3.Error as e:
            self.assertIn("n.ntx", str(e))
        found = conn.execute("SELECT sound FROM quoril_check(?, ?)",
                             (self.path("t.dbf"), self.path("n.ntx"))).fetchall()
        self.assertIn((0,), found)

    def test_damaged_table_is_an_error(self):
        with open(self.path("t.dbf"), "r+b") as f:
            f.truncate(40)
        self.assert_shell_error("CREATE VIRTUAL TABLE x USING quoril(file='t.dbf'); SELECT * FROM x;", "t.dbf")


if __name__ == "__main__":
    unittest.main()
