#!/usr/bin/env python3
"""Checks of bench/scaling.py (which runs to skip, the processor lists) and of
bench/simulate.py (its vectorised draws, its bytes without repeats, the repeat
model).

  python3 bench/test_scaling.py
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scaling  # noqa: E402
import scaling_repeats  # noqa: E402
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


class RepeatProjection(unittest.TestCase):
    def test_records_of_at_most_the_record_size(self):
        for mbp, record_mbp, expected in ((100, 250, 1), (250, 250, 1), (251, 250, 2), (500, 250, 2),
                                          (1000, 250, 4), (1000, 300, 4)):
            self.assertEqual(scaling_repeats.records_for(mbp, record_mbp), expected, (mbp, record_mbp))

    def test_wall_follows_the_pair_memory_its_records(self):
        tool = scaling_repeats.TOOLS[0]
        runs = [dict(tool=tool, mbp=100, records=1, wall=10.0, rss_mb=1000.0),
                dict(tool=tool, mbp=200, records=1, wall=40.0, rss_mb=2000.0),
                dict(tool="lastz", mbp=200, records=1, wall=1e6, rss_mb=1e6),
                dict(tool=tool, mbp=400, records=1)]  # skipped: no figures
        pair = dict(mbp=500, records=2)
        # wall: exponent 2 from 100 and 200 Mbp; memory: records of 250 Mbp, exponent 1
        self.assertAlmostEqual(scaling_repeats.projected(runs, tool, pair, "wall"), 40.0 * 2.5 ** 2)
        self.assertAlmostEqual(scaling_repeats.projected(runs, tool, pair, "rss_mb"), 2000.0 * 1.25)
        one = [runs[0]]
        self.assertAlmostEqual(scaling_repeats.projected(one, tool, pair, "wall"), 10.0 * 25)
        self.assertAlmostEqual(scaling_repeats.projected(one, tool, pair, "rss_mb"), 1000.0 * 2.5)
        self.assertEqual(scaling_repeats.projected([], tool, pair, "wall"), 0.0)


class FinishedRuns(unittest.TestCase):
    TIMING = ("\tUser time (seconds): 8.50\n\tSystem time (seconds): 3.13\n"
              "\tElapsed (wall clock) time (h:mm:ss or m:ss): 0:10.16\n"
              "\tMaximum resident set size (kbytes): 696080\n\tExit status: %d\n")

    def test_only_runs_that_ended_by_themselves_with_status_0_are_reused(self):
        tool, pair = scaling_repeats.TOOLS[0], dict(name="rep2m")
        cases = [
            ("finished", "", 0, True, True),
            ("killed by the kernel: GNU time still says status 0", "Command terminated by signal 9\n", 0, True,
             False),
            ("failed", "Command exited with non-zero status 1\n", 1, True, False),
            ("no output kept", "", 0, False, False),
        ]
        for what, first_line, status, with_output, expected in cases:
            with tempfile.TemporaryDirectory() as d:
                tag = os.path.join(d, scaling.peers.tag_of(tool, pair["name"]))
                with open(tag + ".time", "w") as f:
                    f.write(first_line + "\tCommand being timed: \"velk\"\n" + self.TIMING % status)
                if with_output:
                    open(tag + ".raw", "w").close()
                self.assertEqual(scaling_repeats.finished(tool, pair, d), expected, what)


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


def simulated(directory, *options):
    """Runs simulate.py into directory; returns its prefix."""
    prefix = os.path.join(directory, "pair")
    subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "simulate.py"), prefix]
                   + list(options), check=True)
    return prefix


def read_fasta(path):
    records, name = {}, None
    with open(path, "rb") as f:
        for line in f:
            if line.startswith(b">"):
                name = line[1:].strip().decode()
                records[name] = []
            else:
                records[name].append(line.strip())
    return {n: b"".join(parts) for n, parts in records.items()}


def lines(path):
    with open(path) as f:
        return f.read().splitlines()


def lowercase_share(sequence):
    return sum(sequence.count(c) for c in b"acgt") / max(1, len(sequence))


class WithoutRepeats(unittest.TestCase):
    def test_bytes_as_before_the_repeat_model(self):
        # Digests of the files this command wrote before the repeat model
        # existed: other benches and CI rely on those bases.
        expected = {"query.fa": "9476c8cdcb1956973aa56581a60a0f5b", "subject.fa": "0249b45fedf360c5e1b7dfac5e471e14",
                    "truth.tsv": "9c9b7f9f19672cecf7736c1d022f7fd3"}
        with tempfile.TemporaryDirectory() as d:
            prefix = simulated(d, "--length", "20000", "--homologies", "3", "--records", "2", "--seed", "7",
                               "--min-len", "500", "--max-len", "900")
            for suffix, digest in expected.items():
                with open(prefix + "." + suffix, "rb") as f:
                    self.assertEqual(hashlib.md5(f.read()).hexdigest(), digest, suffix)
            self.assertFalse(os.path.exists(prefix + ".query.repeats.bed"))


@unittest.skipIf(simulate.np is None, "numpy missing: the repeat model needs it")
class RepeatModel(unittest.TestCase):
    def test_mutation_rates_and_case(self):
        # (substitution %, indels per thousand): without indels the length
        # stays and every substitution changes its base; indels come half as
        # deletions, half as insertions.
        base = simulate.random_sequence(simulate.Lcg(4), 200000).encode()
        for subst, indel in ((0, 0), (5, 0), (30, 0), (20, 20)):
            for case in (base, base.lower()):
                copy = simulate.mutate_fast(simulate.Lcg(9), case, subst, indel)
                self.assertEqual(copy.isupper(), case.isupper(), (subst, indel))
                self.assertEqual(set(copy.upper()) - set(b"ACGT"), set())
                if indel == 0:
                    self.assertEqual(len(copy), len(case))
                    changed = sum(a != b for a, b in zip(copy, case)) / len(case)
                    self.assertAlmostEqual(changed, subst / 100, delta=0.005, msg=(subst, indel))
                else:
                    self.assertAlmostEqual(len(copy) / len(case), 1.0, delta=0.002)
        self.assertEqual(simulate.mutate_fast(simulate.Lcg(1), b"", 10, 10), b"")

    def test_repeats_cover_the_share_asked_and_travel_with_the_homologies(self):
        with tempfile.TemporaryDirectory() as d:
            prefix = simulated(d, "--length", "3000000", "--homologies", "150", "--subst", "20", "--records", "2",
                               "--repeats", "40", "--seed", "3")
            query, subject = read_fasta(prefix + ".query.fa"), read_fasta(prefix + ".subject.fa")
            for records, side in ((query, "query"), (subject, "subject")):
                whole = b"".join(records.values())
                self.assertAlmostEqual(lowercase_share(whole), 0.40, delta=0.05, msg=side)
                runs = [line.split("\t") for line in lines(prefix + ".%s.repeats.bed" % side)]
                self.assertEqual(sum(int(e) - int(s) for _, s, e in runs), sum(whole.count(c) for c in b"acgt"))
                for name, start, end in runs:
                    run = records[name][int(start):int(end)]
                    self.assertTrue(run.islower() and len(run) == int(end) - int(start), (side, name, start))
                    self.assertTrue(records[name][int(end):int(end) + 1].isupper() or int(end) == len(records[name]))
                lengths = sorted(int(e) - int(s) for _, s, e in runs)
                # Copies of 300 to 6,000 bases, a few touching ones merged.
                self.assertGreaterEqual(lengths[len(lengths) // 20], 280, side)
                self.assertLessEqual(lengths[-len(lengths) // 20], 6000, side)
            # The planted regions carry the subject's repeats, and only them.
            planted = source = 0
            for line in lines(prefix + ".truth.tsv")[1:]:
                q, qs, qe, s, ss, se, _ = line.split()
                planted += sum(query[q][int(qs):int(qe)].count(c) for c in b"acgt")
                source += sum(subject[s][int(ss):int(se)].count(c) for c in b"acgt")
            self.assertGreater(source, 0)
            self.assertAlmostEqual(planted / source, 1.0, delta=0.02)

    def test_bad_repeat_options(self):
        for options in (["--repeats", "95"], ["--repeats", "40", "--repeat-families", "0"],
                        ["--repeats", "40", "--repeat-min", "700", "--repeat-max", "600"]):
            with tempfile.TemporaryDirectory() as d:
                run = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                   "simulate.py"), os.path.join(d, "p")] + options,
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 1, options)
                self.assertIn("simulate.py:", run.stderr)


if __name__ == "__main__":
    unittest.main()
