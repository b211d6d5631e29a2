#!/usr/bin/env python3
"""Checks of bench/scaling.py (which runs to skip, the processor lists) and of
the vectorised draws of bench/simulate.py.

  python3 bench/test_scaling.py
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scaling  # noqa: E402
import simulate  # noqa: E402


class Projection(unittest.TestCase):
    def test_projected_wall(self):
        cases = [
            ("nothing ran yet: run it", [], 50, 0.0),
            ("one size: chance hits grow with the square", [(10, 4.0)], 20, 16.0),
            ("two sizes: their own exponent (here 3)", [(1, 1.0), (2, 8.0)], 4, 64.0),
            ("from the largest size that ran", [(1, 1.0), (2, 8.0), (4, 64.0)], 8, 512.0),
            ("never faster than linear", [(10, 5.0), (20, 5.0)], 40, 10.0),
        ]
        for what, history, mbp, expected in cases:
            self.assertAlmostEqual(scaling.projected_wall(history, mbp), expected, places=6, msg=what)

    def test_cpu_list(self):
        self.assertEqual(scaling.cpu_list("0-6"), list(range(7)))
        self.assertEqual(scaling.cpu_list("3"), [3])
        self.assertEqual(scaling.cpu_list("0,2,4-5"), [0, 2, 4, 5])


class Draws(unittest.TestCase):
    @unittest.skipIf(simulate.np is None, "numpy missing: simulate.py uses its pure loop")
    def test_vectorised_draws_match_the_loop(self):
        # Lengths across the doubling steps' boundaries (1, a power of two, one
        # past it, an odd size), drawn one after another from one generator.
        for seed in (1, 25):
            fast, slow = simulate.Lcg(seed), simulate.Lcg(seed)
            for length in (1, 2, 64, 65, 1000, 4097):
                expected = "".join(simulate.BASES[slow.next(4)] for _ in range(length))
                self.assertEqual(simulate.random_sequence(fast, length), expected, (seed, length))
                self.assertEqual(fast.state, slow.state, (seed, length))
        self.assertEqual(simulate.random_sequence(simulate.Lcg(3), 0), "")


if __name__ == "__main__":
    unittest.main()
