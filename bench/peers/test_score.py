#!/usr/bin/env python3
"""Checks of the benchmark scorer on hand-made regions and hits.

  python3 bench/peers/test_score.py
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import score  # noqa: E402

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


if __name__ == "__main__":
    unittest.main()
