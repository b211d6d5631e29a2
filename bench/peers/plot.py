#!/usr/bin/env python3
"""The benchmark plots: sensitivity by substitution rate, wall time by set, velk by thread count."""
import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def tools_in_order(records):
    out = []
    for r in records:
        if r["tool"] not in out:
            out.append(r["tool"])
    return out


def plot_all(records, sets, outdir):
    tools = tools_in_order(records)
    by = {(r["tool"], r["set"]): r for r in records}
    sims = [d for d in sets if d.get("rate")]

    # Left the whole range, right a close-up of the top, where most tools meet.
    fig, axes = plt.subplots(1, 2, figsize=(9.6, 4.2), dpi=90)
    markers = "os^vDPX*<>"
    for ax, low in zip(axes, (0.0, 0.95)):
        for i, t in enumerate(tools):
            pts = [(d["rate"], by[(t, d["name"])]["sensitivity"]) for d in sims
                   if (t, d["name"]) in by and by[(t, d["name"])].get("sensitivity") is not None]
            if pts:
                ax.plot([p[0] for p in pts], [p[1] for p in pts], marker=markers[i % len(markers)],
                        label=t, alpha=0.85)
        ax.set_xlabel("substitution rate (%)")
        ax.set_xticks([d["rate"] for d in sims])
        ax.set_ylim(low, 1.0 + (1.0 - low) * 0.02)
        ax.grid(alpha=0.3)
    axes[0].set_ylabel("sensitivity (planted bases found)")
    axes[1].set_title("close-up", fontsize=9)
    axes[0].legend(fontsize=7, loc="lower left")
    fig.tight_layout()
    fig.savefig(os.path.join(outdir, "sensitivity.png"))
    plt.close(fig)

    names = [d["name"] for d in sets]
    width = 0.8 / max(1, len(tools))
    fig, ax = plt.subplots(figsize=(8.0, 4.2), dpi=90)
    for i, t in enumerate(tools):
        xs, ys = [], []
        for j, n in enumerate(names):
            if (t, n) in by:
                xs.append(j + (i - (len(tools) - 1) / 2) * width)
                ys.append(by[(t, n)]["wall"])
        ax.bar(xs, ys, width=width, label=t)
    ax.set_xticks(range(len(names)))
    ax.set_xticklabels(names)
    ax.set_yscale("log")
    ax.set_ylabel("wall time (s, log scale)")
    ax.grid(alpha=0.3, axis="y")
    ax.legend(fontsize=7, ncol=2)
    fig.tight_layout()
    fig.savefig(os.path.join(outdir, "walltime.png"))
    plt.close(fig)


def plot_threads(records, outdir):
    """Speed-up and peak memory of the --threads runs (the taskset run as a mark)."""
    runs = [r for r in records if "--threads" in r["tool"]]
    if not runs:
        return
    counts = [int(r["tool"].split("--threads")[1].split()[0]) for r in runs]
    one = next((r["wall"] for c, r in zip(counts, runs) if c == 1), runs[0]["wall"])
    fig, (left, right) = plt.subplots(1, 2, figsize=(9.6, 4.0), dpi=90)
    left.plot(counts, [one / r["wall"] for r in runs], marker="o", label="velk -d 2")
    left.plot(counts, counts, linestyle=":", color="grey", label="linear")
    for r in records:
        if r["tool"].startswith("taskset"):
            left.plot([2], [one / r["wall"]], marker="s", linestyle="", label="taskset -c 0,1")
    left.set_xlabel("--threads")
    left.set_ylabel("speed-up over --threads 1 (wall)")
    left.set_xticks(counts)
    left.grid(alpha=0.3)
    left.legend(fontsize=8)
    right.plot(counts, [r["rss_mb"] for r in runs], marker="o")
    right.set_xlabel("--threads")
    right.set_ylabel("peak RSS (MB)")
    right.set_xticks(counts)
    right.set_ylim(0, max(r["rss_mb"] for r in runs) * 1.15)
    right.grid(alpha=0.3)
    fig.suptitle("velk -d 2 on kleb-pair", fontsize=10)
    fig.tight_layout()
    fig.savefig(os.path.join(outdir, "threads.png"))
    plt.close(fig)
