#!/usr/bin/env python3
"""Where velk spends its processor time, per stage, from perf samples.

velk is sampled with `perf record -e cpu-clock -g` (a software clock, so it
works where the machine exposes no hardware counters) on a build with frame
pointers. Each sample is charged to the innermost frame that is one of
velk's own functions, so time in malloc, memset or the kernel (page faults)
goes to the velk function that asked for it. A function's stage is the source
file it is defined in, found with `nm` on the object files of velk_lib;
inlined code counts for the function it was inlined into.

  profile_stages.py VELK OBJDIR QUERY [SUBJECT]   prints the stage table
"""
import collections
import os
import re
import subprocess
import sys

# Stage of each source file (path below src/ without extension); functions
# listed in SYMBOL_STAGES override their file's stage.
FILE_STAGES = [
    (r"^seed/key_list$", "index (key lists)"),
    # the resolution side of the hand-off: the chains' walk and their resolution
    (r"^seed/chain_handoff$", "extension (banded score, chains to MAs)"),
    (r"^seed/", "scan (seed hits, chains)"),
    (r"^extend/", "extension (banded score, chains to MAs)"),
    (r"^traceback/", "traceback (columns, statistics)"),
    (r"^post/(grouping|grouping_window|avl_tree)$", "grouping"),
    (r"^post/filtering$", "filtering"),
    (r"^post/sorting$", "sorting and merging"),
    (r"^output/", "output"),
    (r"^sequence/", "input and reverse complement"),
    (r"^(stats|driver|core)/|^main$", "set-up (statistics, driver)"),
]
SYMBOL_STAGES = {}
OTHER = "outside velk (libc, kernel, unattributed)"


def base_name(demangled):
    """Function name without its parameter list, as perf prints it."""
    s = demangled.replace("(anonymous namespace)", "\0")
    depth, cut = 0, len(s)
    for i, ch in enumerate(s):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0:
            cut = i
            break
    return s[:cut].replace("\0", "(anonymous namespace)").strip()


def symbol_stages(objdir):
    stages = {}
    src = os.path.join(objdir, "src")
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith(".cpp.o"):
                continue
            rel = os.path.relpath(os.path.join(root, f), src)[: -len(".cpp.o")]
            stage = next((s for pat, s in FILE_STAGES if re.search(pat, rel)), None)
            if stage is None:
                continue
            out = subprocess.run(["nm", "-C", "--defined-only", os.path.join(root, f)],
                                 capture_output=True, text=True, check=True).stdout
            for line in out.splitlines():
                parts = line.split(" ", 2)
                if len(parts) == 3 and parts[1] in "TtWw":
                    stages.setdefault(base_name(parts[2]), stage)
    stages.update(SYMBOL_STAGES)
    return stages


def parse_samples(script_text):
    """Yield the list of function names of each sample, innermost first."""
    frames = []
    for line in script_text.splitlines():
        if not line.strip():
            if frames:
                yield frames
            frames = []
        elif line.startswith("\t") or line.startswith(" "):
            parts = line.strip().split(None, 1)
            if len(parts) == 2:
                frames.append(re.sub(r"\+0x[0-9a-f]+$", "", parts[1]))
    if frames:
        yield frames


def attribute(samples, stages):
    per_stage, per_symbol = collections.Counter(), collections.Counter()
    total = 0
    for frames in samples:
        total += 1
        per_symbol[frames[0]] += 1
        stage = next((stages[f] for f in frames if f in stages), OTHER)
        per_stage[stage] += 1
    return total, per_stage, per_symbol


def profile(velk, sets, workdir, objdir, frequency=249):
    os.makedirs(workdir, exist_ok=True)
    stages = symbol_stages(objdir)
    result = []
    for d in sets:
        data = os.path.join(workdir, d["name"] + ".perf")
        files = [d["query"]] if d.get("self") else [d["query"], d["subject"]]
        with open(os.devnull, "w") as null:
            subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", str(frequency), "-g", "-o", data,
                            velk, "-d", "2"] + files, stdout=null, stderr=null, check=True)
        text = subprocess.run(["perf", "script", "-i", data, "-F", "tid,ip,sym"], capture_output=True,
                              text=True, check=True).stdout
        total, per_stage, per_symbol = attribute(parse_samples(text), stages)
        os.remove(data)
        result.append(dict(set=d["name"], samples=total,
                           stages=dict((s, 100.0 * n / total) for s, n in per_stage.most_common()),
                           top=[(s, 100.0 * n / total) for s, n in per_symbol.most_common(8)]))
    method = ("`perf record -e cpu-clock -F %d -g` of `velk -d 2` built Release with `-fno-omit-frame-pointer` "
              "(build-peers-prof); each sample is charged to the innermost velk function on its call chain "
              "(so malloc, memset and page faults count for their caller), and a function to the stage of "
              "the source file defining it (inlined code counts for its caller; the scan's extension "
              "hand-off loop counts as extension). Percentages are of all processor time of the run, all "
              "threads together." % frequency)
    return dict(method=method, sets=result)


def main():
    velk, objdir = sys.argv[1], sys.argv[2]
    files = sys.argv[3:]
    d = dict(name="cli", query=files[0], subject=files[-1], self=len(files) == 1)
    p = profile(velk, [d], "/tmp/velk-profile-%d" % os.getpid(), objdir)
    for s, v in p["sets"][0]["stages"].items():
        print("%6.1f%%  %s" % (v, s))
    for s, v in p["sets"][0]["top"]:
        print("%6.1f%%  %s (self)" % (v, s))


if __name__ == "__main__":
    main()
