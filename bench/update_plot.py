#!/usr/bin/python3
"""Draws docs/update_savings.png from the figures update_bench.py wrote: per
share of grids changed, the update's wall time and bytes fetched over those of
a fresh install of the new version (the ratio of each round's pair, median),
bytes as nginx's access log counts them: every body byte (whole files and
chunks included) and the frame bytes alone (the stores' range requests).
The targets (0.25x of the time, 0.1x of the bytes) are drawn as dotted
lines.

Usage: update_plot.py UPDATE_BENCH.json OUTPUT.png
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the back end is chosen)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        figures = json.load(f)
    results = figures["results"]
    changes = [r["change"] for r in results]
    fig, ax = plt.subplots(figsize=(7, 4.5))
    ax.plot(changes, [r["timeRatio"] for r in results], marker="o", linewidth=2.5, label="wall time")
    ax.plot(changes, [r["logBytesRatio"] for r in results], marker="s", label="bytes sent (nginx log)")
    ax.plot(changes, [r["frameBytesRatio"] for r in results], marker="^", linestyle="--",
            label="frame bytes sent (nginx log)")
    ax.axhline(1.0, color="gray", linewidth=0.8)
    ax.axhline(0.25, color="C0", linewidth=0.8, linestyle=":", label="target: time 0.25x")
    ax.axhline(0.1, color="C1", linewidth=0.8, linestyle=":", label="target: bytes 0.1x")
    ax.set_xscale("log")
    ax.set_xticks(changes)
    ax.set_xticklabels([f"{c} %" for c in changes])
    ax.set_ylim(0, 1.05)
    ax.set_xlabel("grids changed between the two versions")
    ax.set_ylabel("update / fresh install of the new version")
    ax.set_title(f"gridtool update against a fresh install: {figures['regions']}, --scale {figures['scale']},\n"
                 f"nginx on 127.0.0.1, limit_rate {figures['rateLimit']}, {figures['cores']} cores", fontsize=10)
    ax.grid(True, alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(sys.argv[2], dpi=100)


if __name__ == "__main__":
    main()
