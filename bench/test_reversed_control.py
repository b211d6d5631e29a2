#!/usr/bin/env python3
"""Checks of bench/reversed_control.py: the reversed subject and the count of
noise.

  python3 bench/test_reversed_control.py
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reversed_control  # noqa: E402


class Reversed(unittest.TestCase):
    def test_records_reversed_not_complemented(self):
        with tempfile.TemporaryDirectory() as d:
            src, dst = os.path.join(d, "in.fa"), os.path.join(d, "out.fa")
            with open(src, "w") as f:
                f.write(">a first\nAACG\nTT\n>b\n" + "ACGT" * 30 + "G\n")
            reversed_control.write_reversed(src, dst)
            with open(dst) as f:
                lines = f.read().split("\n")
            self.assertEqual(lines[0], ">a first")
            self.assertEqual(lines[1], "TTGCAA")
            self.assertEqual(lines[2], ">b")
            b = "".join(lines[3:])
            self.assertEqual(b, ("G" + "TGCA" * 30))
            self.assertTrue(all(len(x) <= 80 for x in lines[3:]))


class Noise(unittest.TestCase):
    def test_alignments_and_bases_below_the_cut(self):
        # (query, low, high, evalue): 0-based, exclusive ends.
        cases = [
            ("nothing", [], (0, 0)),
            ("at the cut is not noise", [("q", 0, 100, 1e-3)], (0, 0)),
            ("overlaps counted once", [("q", 0, 100, 1e-5), ("q", 50, 150, 1e-9)], (2, 150)),
            ("nested", [("q", 0, 100, 1e-5), ("q", 10, 20, 1e-5)], (2, 100)),
            ("records apart", [("q", 0, 100, 1e-5), ("r", 0, 100, 1e-5)], (2, 200)),
            ("touching", [("q", 0, 100, 1e-5), ("q", 100, 110, 1e-5)], (2, 110)),
        ]
        for what, hits, expected in cases:
            self.assertEqual(reversed_control.noise(hits), expected, what)

    def test_tabular_lines_on_either_strand(self):
        with tempfile.NamedTemporaryFile("w", suffix=".tsv", delete=False) as f:
            f.write("# Fields: ...\n")
            f.write("q\ts\t90\t100\t10\t0\t1\t100\t500\t401\t1e-20\t100\n")
            f.write("q\ts\t90\t100\t10\t0\t300\t201\t1\t100\t0.5\t30\n")
        try:
            self.assertEqual(reversed_control.read_tab(f.name), [("q", 0, 100, 1e-20), ("q", 200, 300, 0.5)])
        finally:
            os.unlink(f.name)


if __name__ == "__main__":
    unittest.main()
