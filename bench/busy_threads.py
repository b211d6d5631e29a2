#!/usr/bin/env python3
"""A timeline of the cores one run keeps busy.

  busy_threads.py [--interval 0.5] [--out TIMELINE.tsv] -- COMMAND [ARG ...]

Starts COMMAND (its standard output thrown away, its standard error kept in
TIMELINE.tsv's companion .err when --out is given), reads the processor time
of each of its threads from /proc/PID/task/*/stat every interval, and prints
one row a sample: seconds since the start, cores busy over the interval
(processor time gained by all threads over the interval's wall time),
threads running at the sample, and the process's peak resident memory so
far. At the end: wall, processor time, processor time over wall, the share
of samples with at least 12 cores busy, and the peak memory.

Linux only; a machine shared with other work shows its contention as fewer
cores busy, so say what else ran beside any figure taken from it.
"""
import argparse
import os
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def thread_ticks(pid):
    """(processor ticks of all threads, threads running) of process pid."""
    total, running = 0, 0
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return None
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        # fields[0] is the state; utime and stime are the stat file's 14th
        # and 15th fields, the 12th and 13th after the name
        running += fields[0] == "R"
        total += int(fields[11]) + int(fields[12])
    return total, running


def peak_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--interval", type=float, default=0.5)
    parser.add_argument("--out", help="also write the timeline here (tab-separated)")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    a = parser.parse_args()
    command = a.command[1:] if a.command and a.command[0] == "--" else a.command
    if not command:
        parser.error("no command")
    err = open(a.out + ".err", "w") if a.out else subprocess.DEVNULL
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=err)
    rows, peak = [], 0
    last_ticks, last_time = 0, start
    while child.poll() is None:
        time.sleep(a.interval)
        sample = thread_ticks(child.pid)
        now = time.monotonic()
        kb = peak_kb(child.pid)
        if sample is None or kb is None:
            break
        ticks, running = sample
        peak = max(peak, kb)
        busy = (ticks - last_ticks) / TICKS / (now - last_time)
        rows.append((now - start, busy, running, kb))
        last_ticks, last_time = ticks, now
    child.wait()
    wall = time.monotonic() - start
    cpu = os.times().children_user + os.times().children_system
    lines = ["seconds\tcores_busy\tthreads_running\tpeak_kb"]
    lines += ["%.1f\t%.2f\t%d\t%d" % row for row in rows]
    if a.out:
        with open(a.out, "w") as f:
            f.write("\n".join(lines) + "\n")
    print("\n".join(lines))
    full = sum(1 for r in rows if r[1] >= 12.0)
    print("# exit %d; wall %.2f s, cpu %.2f s, cpu/wall %.2f, samples with >= 12 cores busy %d of %d, peak %.0f MB"
          % (child.returncode, wall, cpu, cpu / wall if wall > 0 else 0.0, full, len(rows), peak / 1024.0))
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
