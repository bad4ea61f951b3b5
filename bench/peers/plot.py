#!/usr/bin/env python3
"""Draws the plots of a peers run from the JSON that `peers --json FILE` wrote.

  peers_read_latency.png  read latency against cache size (Zipf 0.9 stream):
                          mapgrid's grid net and the peers on one chart
  peers_install_rate.png  region install rate (MB/s of frames installed)
                          against the share of the level's grids selected:
                          mapgrid's region builder and the peers on one chart

Each plot names the machine the figures came from (processors as nproc counts
them, the CPU model of /proc/cpuinfo, the file system of the sample).

Usage: plot.py RESULTS.json OUTPUT_DIR
"""
import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the back end is chosen)

# One look per contender across both plots: mapgrid stands out, the floors
# are dashed.
STYLES = {
    "mapgrid": dict(color="tab:blue", marker="o", linewidth=2.5),
    "sqlite_page_cache": dict(color="tab:orange", marker="s"),
    "sqlite_best_lru": dict(color="tab:red", marker="^"),
    "pread_libdeflate_lru": dict(color="tab:gray", marker="v", linestyle="--"),
    "pread_zlib_lru": dict(color="tab:green", marker="x", linestyle="--"),
    "sqlite_full": dict(color="tab:red", marker="^"),
    "sqlite_full_in_place": dict(color="tab:purple", marker="D"),
    "sqlite_off": dict(color="tab:orange", marker="s", linestyle=":"),
    "floor": dict(color="tab:gray", marker="v", linestyle="--"),
    "floor_early_write_back": dict(color="tab:brown", marker="<", linestyle="--"),
    "floor_in_process": dict(color="tab:olive", marker=">", linestyle=":"),
}


def machine_line(results):
    m = results["machine"]
    line = "%d processors (nproc), %s, %s; SQLite %s, zlib %s, libdeflate %s" % (
        m["processors"], m["cpu_model"], m["file_system"], m["sqlite"], m["zlib"], m["libdeflate"])
    if results.get("label"):
        line += "\n" + results["label"]
    return line


def sample_line(results):
    s = results["sample"]
    return "sample level 40000000: %d grids, %.0f MB of frames" % (s["grids"], s["frame_bytes"] / 1e6)


def plot_read_latency(results, path):
    sweep = results["sweep"]
    fig, ax = plt.subplots(figsize=(9.5, 6.5))
    sizes = [p["cache_mib"] for p in sweep]
    for i, reader in enumerate(sweep[0]["readers"]):
        values = [p["readers"][i]["median_us"] for p in sweep]
        ax.plot(sizes, values, label=reader["label"], **STYLES.get(reader["key"], {}))
    ax.set_xscale("log", base=2)
    ax.set_ylim(bottom=0)
    ax.set_xticks(sizes)
    ax.set_xticklabels(["%g MiB\n%.0f %% hits" % (p["cache_mib"], 100 * p["reference_hit_rate"]) for p in sweep])
    ax.set_xlabel("cache size (hit rate of a plain LRU of blocks)")
    ax.set_ylabel("µs per read (median of rounds)")
    ax.set_title("Read latency against cache size, Zipf(0.9) reads\n" + sample_line(results), fontsize=11)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.16), ncol=2, frameon=False)
    fig.text(0.01, 0.01, machine_line(results), fontsize=7, color="dimgray", va="bottom")
    fig.tight_layout(rect=(0, 0.05, 1, 1))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def plot_install_rate(results, path):
    points = results["installs"]
    fig, ax = plt.subplots(figsize=(9.5, 6.5))
    shares = [100 * p["share"] for p in points]
    for i, installer in enumerate(points[0]["installers"]):
        rates = [p["frame_bytes"] / 1e6 / p["installers"][i]["median_s"] for p in points]
        ax.plot(shares, rates, label=installer["label"], **STYLES.get(installer["key"], {}))
    ax.set_xlabel("share of the level's grids selected (%)")
    ax.set_ylabel("MB/s of frames installed (median of rounds)")
    ax.set_ylim(bottom=0)
    ax.set_xlim(0, 100)
    ax.set_title("Region install rate against the selected share\n" + sample_line(results), fontsize=11)
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.16), ncol=2, frameon=False)
    fig.text(0.01, 0.01, machine_line(results), fontsize=7, color="dimgray", va="bottom")
    fig.tight_layout(rect=(0, 0.05, 1, 1))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        results = json.load(f)
    os.makedirs(argv[2], exist_ok=True)
    drawn = []
    if results["sweep"]:
        drawn.append(os.path.join(argv[2], "peers_read_latency.png"))
        plot_read_latency(results, drawn[-1])
    if results["installs"]:
        drawn.append(os.path.join(argv[2], "peers_install_rate.png"))
        plot_install_rate(results, drawn[-1])
    for path in drawn:
        print("wrote " + path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
