#!/usr/bin/env python3
"""Checks of the benchmark scorer on hand-made regions and hits, and of the
processor-time table on a hand-made record set.

  python3 bench/peers/test_score.py
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import score  # noqa: E402
import cpu_table  # noqa: E402

# One planted region of 1000 query bases, 0-based exclusive: query 1000-2000
# against subject 5000-6000, on the strand given.
TRUTH = "query\tq_start\tq_end\tsubject\ts_start\ts_end\tstrand\nq\t1000\t2000\ts\t5000\t6000\t%s\n"


def hit(qs, qe, ss, se, evalue="0"):
    return "q\ts\t90.0\t1000\t10\t0\t%d\t%d\t%d\t%d\t%s\t100\n" % (qs, qe, ss, se, evalue)


class ScoreTest(unittest.TestCase):
    def run_case(self, strand, hits):
        with tempfile.TemporaryDirectory() as d:
            t, h = os.path.join(d, "truth.tsv"), os.path.join(d, "hits.tsv")
            with open(t, "w") as f:
                f.write(TRUTH % strand)
            with open(h, "w") as f:
                f.write("# header line\n" + "".join(hits))
            return score.score(score.read_truth(t), score.read_hits(h))

    def test_cases(self):
        cases = [
            # (what, planted strand, hits, sensitivity, false positives)
            ("forward hit on the region", "+", [hit(1001, 2000, 5001, 6000)], 1.0, 0),
            ("half the region", "+", [hit(1001, 1500, 5001, 5500)], 0.5, 0),
            ("overlapping hits count each base once", "+",
             [hit(1001, 1600, 5001, 5600), hit(1401, 2000, 5401, 6000)], 1.0, 0),
            ("diagonal 100 bases off: not found, not a false positive", "+",
             [hit(1001, 2000, 5101, 6100)], 0.0, 0),
            ("diagonal 40 bases off is within the tolerance", "+", [hit(1001, 2000, 5041, 6040)], 1.0, 0),
            ("reverse region, subject range high to low (BLAST)", "-", [hit(1001, 2000, 6000, 5001)], 1.0, 0),
            ("reverse region, query range high to low (maf-convert)", "-", [hit(2000, 1001, 5001, 6000)], 1.0, 0),
            ("forward hit on a reverse region", "-", [hit(1001, 2000, 5001, 6000)], 0.0, 0),
            ("reverse hit on a forward region", "+", [hit(1001, 2000, 6000, 5001)], 0.0, 0),
            ("hit beyond the region with E 1e-5 is a false positive", "+",
             [hit(3001, 3500, 5001, 5500, "1e-5")], 0.0, 1),
            ("hit beyond the region with E 0.01 is not counted", "+", [hit(3001, 3500, 5001, 5500, "0.01")], 0.0, 0),
            ("a hit without E-value counts as significant", "+", [hit(3001, 3500, 5001, 5500, "NA")], 0.0, 1),
            ("query on the region, subject elsewhere", "+", [hit(1001, 1500, 8001, 8500, "1e-9")], 0.0, 1),
        ]
        for what, strand, hits, sensitivity, fp in cases:
            with self.subTest(what):
                got_sensitivity, got_fp = self.run_case(strand, hits)
                self.assertAlmostEqual(got_sensitivity, sensitivity, places=3)
                self.assertEqual(got_fp, fp)


def record(tool, set_name, cpu, runs=3):
    return dict(tool=tool, set=set_name, cpu=cpu, runs=[{}] * runs)


class CpuTableTest(unittest.TestCase):
    PEERS = ["blastn -task blastn", "blastn -task dc-megablast", "blastn -task megablast", "lastz", "lastal",
             "minimap2 -x asm20"]
    SETS = [dict(name=n) for n in ("kleb-pair", "kleb-self", "sim25", "sim30")]
    # Four processors: --threads 4 is every processor.
    THREADS = [
        record("velk -d 2 --threads 1", "kleb-pair", 10.0, runs=1),
        record("velk -d 2 --threads 2", "kleb-pair", 12.0),
        record("velk -d 2 --threads 4", "kleb-pair", 16.0),
        record("taskset -c 0,1 velk -d 2", "kleb-pair", 50.0),
        record("velk -d 2 --threads 1", "sim25", 1.0),
        record("velk -d 2 --threads 4", "sim25", 3.0),
        record("velk -d 2 --threads 4", "sim30", 5.0),
    ]
    # Each peer's figure on kleb-pair is distinct, so that a peer in the wrong column shows; the
    # default velk run (every processor too) must not stand in for a thread run.
    MAIN = [record(t, "kleb-pair", 20.0 + i) for i, t in enumerate(PEERS)] + \
        [record(t, "sim25", 0.5) for t in PEERS if t != "lastz"] + \
        [record(t, "kleb-self", 7.0) for t in PEERS] + \
        [record("velk -d 2", "kleb-pair", 99.0), record("velk -d 2", "sim30", 98.0)]

    def table(self, repeats):
        text = cpu_table.lines(self.SETS, self.THREADS, self.MAIN, 4, repeats)
        cells = [[c.strip() for c in line.strip("|").split("|")] for line in text]
        return cells[0], cells[1], {row[0]: row[1:] for row in cells[2:]}

    def test_columns_and_rows(self):
        head, rule, rows = self.table(3)
        self.assertEqual(head, ["set", "velk 1", "velk 2", "velk 4 (all)", "blastn", "dc-megablast", "megablast",
                                "lastz", "lastal", "minimap2 -x asm20", "velk all / 1"])
        self.assertEqual(len(rule), len(head))
        cases = [
            # (set, its cells after the name)
            ("kleb-pair: a single run of three asked for is marked; all / 1 is 16 / 10",
             "kleb-pair", ["10.00*", "12.00", "16.00", "20.00", "21.00", "22.00", "23.00", "24.00", "25.00", "1.60"]),
            ("sim25: no --threads 2 run, no lastz run", "sim25",
             ["1.00", "-", "3.00", "0.50", "0.50", "0.50", "-", "0.50", "0.50", "3.00"]),
            ("sim30: no one-thread run, so no ratio", "sim30", ["-", "-", "5.00"] + ["-"] * 6 + ["-"]),
        ]
        for what, name, want in cases:
            with self.subTest(what):
                self.assertEqual(rows.get(name), want)
        self.assertNotIn("kleb-self", rows, "a set without thread runs has no row")
        self.assertEqual(list(rows), ["kleb-pair", "sim25", "sim30"], "rows in the order of the sets")

    def test_single_run_not_marked_when_one_was_asked_for(self):
        _, _, rows = self.table(1)
        self.assertEqual(rows["kleb-pair"][0], "10.00")

    def test_no_thread_runs_no_table(self):
        self.assertEqual(cpu_table.lines(self.SETS, [], self.MAIN, 4, 3), [])


if __name__ == "__main__":
    unittest.main()
