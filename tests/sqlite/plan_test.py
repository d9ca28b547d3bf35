"""Query planning: the plan takes the index for each kind of constraint and
for ORDER BY where the index's order is SQL's, and the answers with the
index equal those without it and those of a plain model, over random tables
and random range queries."""
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sqlite_support import FolderTest, connect, make_table  # noqa: E402

FIELDS = "NAME:C:8,QTY:N:5,PRICE:N:7:2,BORN:D"
INDEXES = {"n.ntx": "NAME", "q.ntx": "QTY", "p.ntx": "PRICE", "b.ntx": "BORN"}
DESCENDING = {file: [key, "--descending"] for file, key in INDEXES.items()}
# QUORIL_SEED=N runs the model test with that seed alone.
SEEDS = [int(os.environ["QUORIL_SEED"])] if os.environ.get("QUORIL_SEED") else range(4)
# Letters around the code page's upper half, so that text bounds outside
# plain ASCII are met; all of them are the same bytes in CP1252 and ISO-8859-1.
LETTERS = "abcABZ é~ü"


def random_rows(rng, count):
    rows = []
    for _ in range(count):
        blank = rng.random() < 0.1
        rows.append({
            "NAME": "" if blank else "".join(rng.choice(LETTERS) for _ in range(rng.randint(1, 4))).strip(),
            "QTY": "" if blank else rng.randint(-50, 50),
            "PRICE": "" if blank else round(rng.uniform(-100, 100), 2),
            "BORN": "" if blank else f"{rng.randint(1990, 1999)}-{rng.randint(1, 12):02}-{rng.randint(1, 28):02}",
        })
    return rows


class PlanTest(FolderTest):
    def open(self, conn, name, indexes=True, **extra):
        args = [f"file='{self.path('t.dbf')}'"]
        if indexes:
            args.append("indexes='" + ",".join(self.path(i) for i in INDEXES) + "'")
        args += [f"{k}='{v}'" for k, v in extra.items()]
        conn.execute(f"CREATE VIRTUAL TABLE {name} USING quoril({', '.join(args)})")

    def plan(self, conn, sql, args=()):
        return " ".join(row[3] for row in conn.execute("EXPLAIN QUERY PLAN " + sql, args))

    def test_each_constraint_kind_takes_its_index(self):
        rows = random_rows(random.Random(1), 300)
        make_table(self.dir, "t", FIELDS, rows, indexes=INDEXES)
        conn = connect(self)
        self.open(conn, "t")
        cases = [
            ("NAME = 'ab'", "n.ntx NAME ="),
            ("QTY < 3", "q.ntx QTY <"),
            ("QTY <= 3", "q.ntx QTY <"),
            ("PRICE > 10", "p.ntx PRICE >"),
            ("PRICE >= 10", "p.ntx PRICE >"),
            ("BORN BETWEEN '1991-01-01' AND '1991-12-31'", "b.ntx BORN > BORN <"),
            ("QTY IN (1, 5, 7)", "q.ntx QTY ="),
            ("_recno = 7", "_recno ="),
            ("rowid = 7", "_recno ="),
        ]
        for where, words in cases:
            with self.subTest(where=where):
                self.assertIn(words, self.plan(conn, f"SELECT * FROM t WHERE {where}"))
        self.assertIn("record order", self.plan(conn, "SELECT * FROM t WHERE NAME LIKE 'a%'"))
        self.assertIn("record order", self.plan(conn, "SELECT * FROM t WHERE NAME = 'ab' COLLATE NOCASE"))

    def test_upper_and_compound_keys_serve_their_leading_field(self):
        make_table(self.dir, "t", FIELDS, random_rows(random.Random(4), 300),
                   indexes={"u.ntx": "UPPER(NAME)", "c.ntx": "NAME + DTOS(BORN)"})
        conn = connect(self)
        conn.execute(f"CREATE VIRTUAL TABLE t USING quoril(file='{self.path('t.dbf')}', "
                     f"indexes='{self.path('u.ntx')},{self.path('c.ntx')}', encoding='ISO-8859-1')")
        conn.execute("CREATE TABLE model AS SELECT _recno AS r, NAME FROM t")
        cases = [
            ("NAME = ? COLLATE NOCASE", "u.ntx NAME ="),
            ("NAME = ?", "NAME ="),
            ("NAME > ?", "c.ntx NAME >"),
            ("NAME BETWEEN ? AND 'b'", "c.ntx NAME > NAME <"),
        ]
        for where, words in cases:
            for value in ("AB", "ab", "a", "é", "Ab ", ""):
                with self.subTest(where=where, value=value):
                    self.assertIn(words, self.plan(conn, f"SELECT * FROM t WHERE {where}", (value,)))
                    got = conn.execute(f"SELECT _recno FROM t WHERE {where} ORDER BY 1", (value,)).fetchall()
                    want = conn.execute(f"SELECT r FROM model WHERE {where} ORDER BY 1", (value,)).fetchall()
                    self.assertEqual(got, want)
        plan = self.plan(conn, "SELECT * FROM t ORDER BY NAME")
        self.assertIn("c.ntx", plan)
        self.assertNotIn("TEMP B-TREE", plan)
        self.assertEqual(conn.execute("SELECT NAME FROM t ORDER BY NAME").fetchall(),
                         conn.execute("SELECT NAME FROM model ORDER BY NAME").fetchall())

    def test_order_by_is_consumed_only_where_the_orders_agree(self):
        make_table(self.dir, "t", FIELDS, random_rows(random.Random(2), 100), indexes=INDEXES)
        conn = connect(self)
        self.open(conn, "t")
        self.open(conn, "latin", encoding="ISO-8859-1")
        cases = [
            ("t", "BORN", True), ("t", "BORN DESC", True), ("latin", "NAME", True),
            ("t", "NAME", False),  # CP1252's byte order is not Unicode's
            ("t", "QTY", False),   # a blank number is NULL, but sorts as 0 in the index
            ("t", "_recno", True), ("t", "rowid", True), ("t", "_recno DESC", False),
        ]
        for table, order, consumed in cases:
            with self.subTest(table=table, order=order):
                plan = self.plan(conn, f"SELECT * FROM {table} ORDER BY {order}")
                self.assertEqual("TEMP B-TREE" not in plan, consumed, plan)

    def test_an_ordered_walk_stops_where_a_control_character_breaks_the_order(self):
        make_table(self.dir, "t", FIELDS, [{"NAME": "a"}, {"NAME": "a\tb"}, {"NAME": "b"}], indexes=INDEXES)
        conn = connect(self)
        self.open(conn, "t", encoding="ISO-8859-1")
        with self.assertRaisesRegex(Exception, "sorts otherwise"):
            conn.execute("SELECT NAME FROM t ORDER BY NAME").fetchall()
        self.assertEqual(conn.execute("SELECT NAME FROM t ORDER BY NAME || ''").fetchall(),
                         [("a",), ("a\tb",), ("b",)])

    def test_cursors_of_one_table_keep_their_places(self):
        # A self-join: two walks, by two indexes, interleave on the one open table.
        make_table(self.dir, "t", FIELDS, random_rows(random.Random(5), 400), indexes=INDEXES)
        conn = connect(self)
        self.open(conn, "t")
        conn.execute("CREATE TABLE model AS SELECT _recno AS r, * FROM t")
        for join in ("b.BORN = a.BORN WHERE a.QTY < 0", "b.QTY = a.QTY + 1 WHERE a.PRICE BETWEEN -50 AND 50",
                     "b.NAME = a.NAME WHERE a.BORN > '1995-01-01'"):
            with self.subTest(join=join):
                sql = "SELECT a.{r}, b.{r} FROM {t} a JOIN {t} b ON " + join + " ORDER BY 1, 2"
                plan = self.plan(conn, sql.format(r="_recno", t="t"))
                self.assertEqual(plan.count("ntx"), 2, plan)
                self.assertEqual(conn.execute(sql.format(r="_recno", t="t")).fetchall(),
                                 conn.execute(sql.format(r="r", t="model")).fetchall())

    def test_answers_with_and_without_index_agree_with_a_model(self):
        for seed in SEEDS:
            rng = random.Random(seed)
            for name in ["t.dbf", *INDEXES]:
                if os.path.exists(self.path(name)):
                    os.remove(self.path(name))
            rows = random_rows(rng, rng.randint(0, 250))
            make_table(self.dir, "t", FIELDS, rows, indexes=DESCENDING if seed % 2 else INDEXES)
            conn = connect(self)
            self.open(conn, "ix", encoding="ISO-8859-1")
            self.open(conn, "plain", indexes=False, encoding="ISO-8859-1")
            model = conn.execute("CREATE TABLE model AS SELECT _recno AS r, * FROM plain")
            for _ in range(60):
                column = rng.choice(["NAME", "QTY", "PRICE", "BORN"])
                values = [r[column] for r in rows if r[column] != ""] or ["a"]
                low, high = sorted([rng.choice(values), rng.choice(values)], key=str)
                if column in ("QTY", "PRICE"):
                    low, high = sorted([low, high])
                    if rng.random() < 0.3:
                        low = low - 0.5
                op = rng.choice(["=", "<", "<=", ">", ">=", "BETWEEN", "IN"])
                if op == "BETWEEN":
                    where, args = f"{column} BETWEEN ? AND ?", [low, high]
                elif op == "IN":
                    where, args = f"{column} IN (?, ?)", [low, high]
                else:
                    where, args = f"{column} {op} ?", [low]
                direction = rng.choice(["", " DESC"])
                order = f" ORDER BY {column}{direction}, _recno" if column != "NAME" else f" ORDER BY {column}{direction}"
                with self.subTest(seed=seed, where=where, args=args):
                    got = conn.execute(f"SELECT _recno, {column} FROM ix WHERE {where}{order}", args).fetchall()
                    plain = conn.execute(f"SELECT _recno, {column} FROM plain WHERE {where}{order}", args).fetchall()
                    want = conn.execute(
                        f"SELECT r, {column} FROM model WHERE {where}{order.replace('_recno', 'r')}", args).fetchall()
                    self.assertIn("ntx", self.plan(conn, f"SELECT * FROM ix WHERE {where}", args), where)
                    if column == "NAME":  # ties come in index order: compare the values in order, the rows as sets
                        self.assertEqual([v for _, v in got], [v for _, v in want])
                        self.assertEqual(sorted(got), sorted(want))
                        self.assertEqual(sorted(plain), sorted(want))
                    else:
                        self.assertEqual(got, want)
                        self.assertEqual(plain, want)
            del model
            conn.close()


if __name__ == "__main__":
    unittest.main()
