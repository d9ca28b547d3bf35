"""The virtual table's rows equal the tool's export: every field type, blank
values, several code pages, deleted records shown and hidden, through the
sqlite3 shell and through Python's sqlite3 module; and so do the quick
look's JSON records."""
import json
import os
import sqlite3
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sqlite_support import FolderTest, connect, export, make_table, quoril, shell_json  # noqa: E402

FIELDS = "NAME:C:12,QTY:N:6,PRICE:N:9:2,RATE:F:8:3,BORN:D,OK:L,NOTES:M"
COLUMNS = ["NAME", "QTY", "PRICE", "RATE", "BORN", "OK", "NOTES"]

# One table per code page, each with text only that code page holds.
CASES = [
    ("cp850", ["Müller", "Çava", "ßtraße"]),
    ("cp1252", ["Zoë", "Œuvre €5", "naïve"]),
    ("cp866", ["Жук", "Ёлка", "мир"]),
]


def rows_for(names):
    return [
        {"NAME": names[0], "QTY": 42, "PRICE": -12.5, "RATE": 0.125, "BORN": "1815-12-10", "OK": True,
         "NOTES": "a memo\nof two lines  "},
        {"NAME": names[1] + "  ", "QTY": -7, "PRICE": 0, "RATE": -3.5, "BORN": "2000-02-29", "OK": False,
         "NOTES": names[2]},
        {"NAME": "", "QTY": "", "PRICE": "", "RATE": "", "BORN": "", "OK": "", "NOTES": ""},
    ]


def expected(record):
    """What SQL gives for one exported record."""
    row = []
    for column in COLUMNS:
        value = record[column]
        row.append(int(value) if isinstance(value, bool) else value)
    return row


class ValuesTest(FolderTest):
    def check_equal(self, table, sql_rows, *export_options):
        want = [[r["RECNO"], *expected(r)] for r in export(self.dir, table, *export_options)]
        self.assertEqual(len(sql_rows), len(want))
        for got, exp in zip(sql_rows, want):
            self.assertEqual(len(got), len(exp))
            for g, e, column in zip(got, exp, ["RECNO", *COLUMNS]):
                if column in ("PRICE", "RATE") and e is not None:
                    self.assertIsInstance(g, float, column)
                    self.assertAlmostEqual(g, e, places=6, msg=column)
                else:
                    self.assertEqual(g, e, f"{table} {column}")
                    if column in ("QTY", "OK") and e is not None:
                        self.assertIsInstance(g, int, column)

    def test_every_type_and_code_page_as_export_gives_it(self):
        conn = connect(self)
        select = "SELECT _recno, " + ", ".join(COLUMNS) + " FROM {} ORDER BY _recno"
        for codepage, names in CASES:
            with self.subTest(codepage=codepage):
                table = f"t_{codepage}"
                make_table(self.dir, table, FIELDS, rows_for(names), codepage=codepage)
                file = self.path(table + ".dbf")
                conn.execute(f"CREATE VIRTUAL TABLE {table} USING quoril(file='{file}')")
                self.check_equal(table, conn.execute(select.format(table)).fetchall())
                shell_rows = shell_json(
                    f"CREATE VIRTUAL TABLE t USING quoril(file='{table}.dbf');\n" + select.format("t") + ";", self.dir)
                self.check_equal(table, [[r["_recno"], *(r[c] for c in COLUMNS)] for r in shell_rows])

    def test_quick_look_gives_the_records_as_export_does(self):
        make_table(self.dir, "t", FIELDS, rows_for(CASES[0][1]), codepage="cp850")
        conn = connect(self)
        rows = conn.execute("SELECT _recno, _deleted, record FROM quoril(?) ORDER BY _recno",
                            (self.path("t.dbf"),)).fetchall()
        want = export(self.dir, "t")
        self.assertEqual([(r, d) for r, d, _ in rows], [(w["RECNO"], 0) for w in want])
        for (_, _, record), exported in zip(rows, want):
            del exported["RECNO"], exported["DELETED"]  # the quick look has _deleted of its own
            self.assertEqual(json.loads(record), exported)
        # the second argument names the code page; the quick look takes no writes
        other = conn.execute("SELECT record FROM quoril(?, 'cp866') LIMIT 1", (self.path("t.dbf"),)).fetchone()
        self.assertNotIn("Müller", other[0])
        with self.assertRaises(sqlite3.Error):
            conn.execute("SELECT * FROM quoril")
        with self.assertRaisesRegex(sqlite3.Error, "read-only"):
            conn.execute("CREATE VIRTUAL TABLE q USING quoril")
            conn.execute("INSERT INTO q(record) VALUES ('{}')")

    def test_relative_paths_start_at_the_database_folder(self):
        make_table(self.dir, "it's", "NAME:C:8", [{"NAME": "x"}], indexes={"by name.ntx": "NAME"})
        os.mkdir(self.path("sub"))
        database = self.path("sub/reports.sqlite")
        conn = connect(self, database)
        conn.execute("""CREATE VIRTUAL TABLE t USING quoril(file='../it''s.dbf', indexes="../by name.ntx")""")
        conn.close()
        again = connect(self, database)  # SQLite connects the stored table anew, from another folder
        self.assertEqual(again.execute("SELECT NAME FROM t WHERE NAME = 'x'").fetchall(), [("x",)])

    def test_encoding_argument_wins_over_the_header(self):
        make_table(self.dir, "t", "NAME:C:8", [{"NAME": "Müller"}], codepage="cp850")
        conn = connect(self)
        conn.execute(f"CREATE VIRTUAL TABLE t USING quoril(file='{self.path('t.dbf')}', encoding='cp437')")
        # cp437 and cp850 share ü; the header is not read when the argument names the page
        self.assertEqual(conn.execute("SELECT NAME FROM t").fetchall(), [("Müller",)])
        conn.execute(f"CREATE VIRTUAL TABLE u USING quoril(file='{self.path('t.dbf')}', encoding='cp866')")
        self.assertNotEqual(conn.execute("SELECT NAME FROM u").fetchall(), [("Müller",)])

    def test_deleted_records_shown_or_hidden(self):
        make_table(self.dir, "t", FIELDS, rows_for(CASES[0][1]))
        quoril("delete", "t", "--where", "QTY = 42", cwd=self.dir)
        conn = connect(self)
        file = self.path("t.dbf")
        conn.execute(f"CREATE VIRTUAL TABLE shown USING quoril(file='{file}')")
        conn.execute(f"CREATE VIRTUAL TABLE hidden USING quoril(file='{file}', deleted='hide')")
        self.assertEqual(conn.execute("SELECT _recno, _deleted FROM shown").fetchall(), [(1, 1), (2, 0), (3, 0)])
        select = "SELECT _recno, " + ", ".join(COLUMNS) + " FROM hidden"
        self.check_equal("t", conn.execute(select).fetchall(), "--deleted", "hide")

    def test_number_too_wide_for_its_field_is_null_and_kept_by_an_update(self):
        make_table(self.dir, "t", "QTY:N:4,NAME:C:3", [{"QTY": 12, "NAME": "a"}])
        with open(self.path("t.dbf"), "r+b") as f:
            header = f.read(32)
            f.seek(int.from_bytes(header[8:10], "little") + 1)
            f.write(b"****")
        conn = connect(self)
        conn.execute(f"CREATE VIRTUAL TABLE t USING quoril(file='{self.path('t.dbf')}', exclusive=1)")
        self.assertEqual(conn.execute("SELECT QTY, NAME FROM t").fetchall(), [(None, "a")])
        conn.execute("UPDATE t SET NAME = 'b'")
        conn.execute("DROP TABLE t")
        with open(self.path("t.dbf"), "rb") as f:
            self.assertIn(b"****b", f.read())


if __name__ == "__main__":
    unittest.main()
