#!/usr/bin/env python3
"""Checks of bench/coverage_gaps.py on hand-made outputs: one lastz alignment
per case, each on a diagonal of its own, with the velk hits and the dump lines
that should decide its category.

  python3 bench/test_coverage_gaps.py
"""
import os
import random
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import coverage_gaps  # noqa: E402

COMPLEMENT = str.maketrans("ACGT", "TGCA")
LOG = """* Parameters
  seed[0]: pattern = "###-#@-##@##", weight = 18 bits, span = 12 bases
  seed[1]: pattern = "###--#-#--#-###", weight = 18 bits, span = 15 bases
* Statistical parameters
  rho    = 135
  delta  = 6
  # single hit       =   f:        7   r:        3   total:       10 
  # chains built     =   f:        2   r:        1   total:        3 
  # single hit       =   f:        1   r:        0   total:        1 
"""


def identical(rng, n):
    s = "".join(rng.choice("ACGT") for _ in range(n))
    return s, s


def every_second_transversion(rng, n):
    a, _ = identical(rng, n)
    b = "".join(("C" if x in "AG" else "A") if i % 2 else x for i, x in enumerate(a))
    return a, b


class CoverageGapsTest(unittest.TestCase):
    def test_each_stretch_gets_the_category_of_its_evidence(self):
        rng = random.Random(5)
        # Case k: lastz aligns first-sequence bases 100k .. 100k + 99 with second-
        # sequence bases 1000k .. 1000k + 99; velk's hits and dump lines are given
        # as (first start, end, second start, end) on that stretch's strand.
        cases = [
            # category, strand, reported (E < cut), reported (E >= cut), dump lines
            ("E-value", "+", [], [(0, 100, 0, 100)], []),
            ("filtered", "+", [], [], ["grouped\t0\t0\t0\t100\t200\t1000\t1100\t90"]),
            ("entropy", "+", [], [], ["candidate\t0\t0\t0\t200\t300\t2000\t2100\t90\t50\tentropy\t3\t3\t142"]),
            ("not grouped", "+", [(300, 330, 3000, 3030), (370, 400, 3070, 3100)], [], []),
            ("window", "+", [(400, 450, 4000, 4050)], [],
             ["candidate\t0\t0\t0\t400\t450\t4000\t4050\t90\t50\tma\t4\t142\t142"]),
            ("X-drop", "+", [(500, 550, 5000, 5050)], [],
             ["candidate\t0\t0\t0\t500\t550\t5000\t5050\t90\t50\tma\t4\t10\t142"]),
            ("below threshold", "+", [], [], ["chain\t0\t0\t0\t600:620:6000:6020"]),
            ("lone seed hits", "+", [], [], []),
            ("no seed hit", "+", [], [], []),
            # reverse strand: the forward start of the hit is its strand end, so the
            # right extension's reach decides
            ("window", "-", [(950, 1000, 9000, 9050)], [],
             ["candidate\t0\t1\t0\t950\t1000\t9000\t9050\t90\t50\tma\t5\t142\t142"]),
        ]
        lastz, velk, dump = [], [], []
        for k, (category, strand, good, poor, lines) in enumerate(cases):
            make = every_second_transversion if category == "no seed hit" else identical
            t1, t2 = make(rng, 100)
            if strand == "-":
                t2 = t2.translate(COMPLEMENT)
            lastz.append("h\t%d\t%d\tc\t%s\t%d\t%d\t9000\t%s\t%s\n" % (
                100 * k, 100 * k + 100, strand, 1000 * k, 1000 * k + 100, t1, t2))
            for hits, evalue in ((good, "1e-20"), (poor, "0.5")):
                for qs, qe, ss, se in hits:
                    s_from, s_to = (ss + 1, se) if strand == "+" else (se, ss + 1)
                    # velk names the record by its whole header, blanks as "_"
                    velk.append("h_first\tc\t90\t50\t5\t0\t%d\t%d\t%d\t%d\t%s\t80\n" % (qs + 1, qe, s_from, s_to, evalue))
            dump += [line + "\n" for line in lines]

        with tempfile.TemporaryDirectory() as d:
            paths = {}
            for name, text in (("q.fa", ">h first\nACGT\n"), ("s.fa", ">c\nACGT\n"),
                               ("lastz.tsv", "#name1\tzstart1\n" + "".join(lastz)),
                               ("velk.tsv", "# Fields: ...\n" + "".join(velk)),
                               ("dump.tsv", "".join(dump)), ("velk.err", LOG)):
                paths[name] = os.path.join(d, name)
                with open(paths[name], "w") as f:
                    f.write(text)
            r = coverage_gaps.analyse(paths["q.fa"], paths["s.fa"], paths["lastz.tsv"], paths["velk.tsv"],
                                      paths["dump.tsv"], paths["velk.err"], 1e-3)

        self.assertEqual(r["counters"]["single hit"], 11)
        self.assertEqual((r["rho"], r["delta"]), (135, 6))
        self.assertEqual(r["lastz"], 100 * len(cases))
        expected = []
        for k, (category, strand, good, _, _) in enumerate(cases):
            bases = 100 - sum(qe - qs for qs, qe, _, _ in good)
            expected.append((category, bases))
        self.assertEqual(sorted(r["stretches"]), sorted(expected))
        self.assertEqual(r["missed"], sum(b for _, b in expected))
        self.assertEqual(r["velk"], sum(qe - qs for _, _, good, _, _ in cases for qs, qe, _, _ in good))

    def test_seed_hits_follow_velk_strand_order(self):
        # velk reads a reverse-strand alignment's columns backwards: the joker of
        # this seed covers the mismatch forwards but not backwards.
        forward = ("h", 0, 4, "c", "+", 0, 4, 1, "AAAA", "ACAA")
        reverse = ("h", 0, 4, "c", "-", 0, 4, 1, "AAAA", "ACAA")
        self.assertEqual(coverage_gaps.seed_hit_positions(forward, ["#-##"]), {0, 1, 2, 3})
        self.assertEqual(coverage_gaps.seed_hit_positions(reverse, ["#-##"]), set())
        # "@" takes a transition (A with G) and refuses a transversion (A with C).
        self.assertEqual(coverage_gaps.seed_hit_positions(("h", 0, 2, "c", "+", 0, 2, 1, "AA", "AG"), ["#@"]), {0, 1})
        self.assertEqual(coverage_gaps.seed_hit_positions(("h", 0, 2, "c", "+", 0, 2, 1, "AA", "AC"), ["#@"]), set())

if __name__ == "__main__":
    unittest.main()
