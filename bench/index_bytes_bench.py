#!/usr/bin/python3
"""Index bytes of a France install against the database's size.

For each multiple M (1, 4 and 16 unless told) a sample world is made whose
finest level is grown to M x BASE grids (`gridtool make-sample --grids`,
131,072 unless told: the regions' grids stay the same, the grids outside
them multiply), published, and served by nginx on 127.0.0.1.  France is
installed from the published root by URL twice:

  fresh  into a copy of the sample's application with its grid directory
         emptied: the catalogue is brought, so the catalogue files (.qd,
         .hsh, .rgn, regions.txt, version.dat) are fetched whole;
  held   into a copy of the sample's application, which holds the
         catalogue byte for byte: none of those files is fetched.

The bytes are nginx's (every body byte sent, from its access log), by
class: catalogue files, the index files read by chunks (.cix and .fsh),
frames (.cgd) and the rest (latest.json, manifest.json).  Beside them, what
an install that reads the .cix, .fsh, .hsh and .rgn of every level whole
would fetch, from the files' sizes.  The held install is also timed through
latency_proxy.py with DELAY ms added to every request and without: its
sequential round trips are (t - t0) / DELAY (the median of 3 runs each).
With --waves, the requests of one more install through the proxy (held,
and fresh) are logged and listed by wave: requests that go out within half
a delay of the one before share a wave, and each wave waited for the one
before it.

Usage: index_bytes_bench.py [--bin DIR] [--base N] [--multiples 1,4,16]
                            [--delay MS] [--work DIR] [--json FILE] [--waves]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from update_bench import Nginx, copy_app, run  # noqa: E402

CATALOGUE = (".qd", ".hsh", ".rgn")
NAMED = ("regions.txt", "version.dat")


def kind(name):
    if name.endswith(CATALOGUE) or name in NAMED:
        return "catalogue"
    if name.endswith((".cix", ".fsh")):
        return "index"
    if name.endswith(".cgd"):
        return "frames"
    return "other"


def classify(lines):
    bytes = {"catalogue": 0, "index": 0, "frames": 0, "other": 0}
    requests = 0
    for line in lines:
        fields = line.split(" ")
        bytes[kind(fields[1].rsplit("/", 1)[-1])] += int(fields[3])
        requests += 1
    return bytes, requests


class Proxy:
    """latency_proxy.py in front of nginx's port."""

    def __init__(self, port, delay, log=None):
        here = os.path.dirname(os.path.abspath(__file__))
        self.process = subprocess.Popen([sys.executable, os.path.join(here, "latency_proxy.py"), str(port), str(delay)] +
                                        ([log] if log else []), stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])

    def stop(self):
        self.process.terminate()
        self.process.wait()


def waves(log, delay):
    """The requests of a latency_proxy.py log, grouped into waves: a request
    more than half a delay after the one before starts a new wave.  Each
    wave: its start (ms), its requests, and a summary of what they ask."""
    groups = []
    last = None
    for line in open(log):
        at, _, method, path, ranged = line.split(" ", 4)
        if method == "CONNECT":
            continue
        at = float(at)
        if last is None or at - last > delay / 2000.0:
            groups.append((at, []))
        groups[-1][1].append((method, path.rsplit("/", 1)[-1], ranged.strip()))
        last = at
    listed = []
    for at, requests in groups:
        names = {}
        for method, name, ranged in requests:
            key = name + ("" if method == "GET" else " " + method) + (" (ranges)" if ranged != "-" else "")
            names[key] = names.get(key, 0) + 1
        listed.append((1000 * (at - groups[0][0]), len(requests),
                       ", ".join(k + (" x%d" % n if n > 1 else "") for k, n in sorted(names.items()))))
    return listed


def logged_waves(gridtool, port, delay, root, app, copy_from, fresh, work):
    log = os.path.join(work, "proxy.log")
    if os.path.exists(log):
        os.remove(log)
    proxy = Proxy(port, delay, log)
    try:
        copy_app(copy_from, app, fresh)
        run([gridtool, "install", "--source", f"http://127.0.0.1:{proxy.port}/{root}", "--app", app, "--yes",
             "--regions", "France", "--json"])
    finally:
        proxy.stop()
    return waves(log, delay)


def install_seconds(gridtool, url, app, copy_from):
    times = []
    for _ in range(3):
        copy_app(copy_from, app, False)
        start = time.monotonic()
        run([gridtool, "install", "--source", url, "--app", app, "--yes", "--regions", "France", "--json"])
        times.append(time.monotonic() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    parser.add_argument("--base", type=int, default=131072)
    parser.add_argument("--multiples", default="1,4,16")
    parser.add_argument("--delay", type=int, default=50)
    parser.add_argument("--work")
    parser.add_argument("--json")
    parser.add_argument("--waves", action="store_true")
    args = parser.parse_args()
    gridtool = os.path.join(os.path.abspath(args.bin), "gridtool")
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="index-bytes-")
    www = os.path.join(work, "www")
    os.makedirs(www, exist_ok=True)
    made = []
    for multiple in [int(m) for m in args.multiples.split(",")]:
        sample = os.path.join(work, f"sample{multiple}")
        shutil.rmtree(sample, ignore_errors=True)
        shutil.rmtree(os.path.join(www, f"root{multiple}"), ignore_errors=True)
        run([gridtool, "make-sample", "--grids", str(multiple * args.base), sample])
        run([gridtool, "publish", sample + "/source", os.path.join(www, f"root{multiple}")])
        # The sample's source is not needed once published.
        shutil.rmtree(sample + "/source")
        made.append((multiple, sample))

    nginx = Nginx(www, work)
    rows = []
    try:
        for multiple, sample in made:
            root = os.path.join(www, f"root{multiple}")
            version = os.path.join(root, json.load(open(os.path.join(root, "latest.json")))["id"])
            files = {name: os.path.getsize(os.path.join(version, name)) for name in os.listdir(version)}
            finest = json.load(open(os.path.join(version, "manifest.json")))
            grids = sum(level["grids"] for level in finest["levels"])
            row = {"multiple": multiple, "grids": grids, "databaseBytes": sum(files.values()),
                   "wholeIndexBytes": sum(size for name, size in files.items()
                                          if name.endswith((".cix", ".fsh", ".hsh", ".rgn")))}
            for case in ("fresh", "held"):
                app = os.path.join(work, f"app-{case}")
                copy_app(sample + "/app", app, case == "fresh")
                before = len(nginx.lines())
                run([gridtool, "install", "--source", nginx.url(f"root{multiple}"), "--app", app, "--yes",
                     "--regions", "France", "--json"])
                row[case], row[case + "Requests"] = classify(nginx.lines()[before:])
            app = os.path.join(work, "app-timed")
            t0 = install_seconds(gridtool, nginx.url(f"root{multiple}"), app, sample + "/app")
            proxy = Proxy(nginx.port, args.delay)
            try:
                t = install_seconds(gridtool, f"http://127.0.0.1:{proxy.port}/root{multiple}", app, sample + "/app")
            finally:
                proxy.stop()
            row["roundTrips"] = (t - t0) / (args.delay / 1000.0)
            if args.waves:
                for case in ("held", "fresh"):
                    row[case + "Waves"] = logged_waves(gridtool, nginx.port, args.delay, f"root{multiple}", app,
                                                       sample + "/app", case == "fresh", work)
            rows.append(row)
    finally:
        nginx.stop()

    print("%9s %10s %12s %12s | %12s %12s %10s | %10s %10s" %
          ("grids", "database", "whole index", "fresh cat.", "fresh index", "held cat.", "held index",
           "frames", "requests") + "  round trips")
    for row in rows:
        print("%9d %8.1f MB %9.1f MB %9.1f MB | %9.1f KB %9.1f KB %7.1f KB | %7.1f KB %10d" %
              (row["grids"], row["databaseBytes"] / 1e6, row["wholeIndexBytes"] / 1e6,
               row["fresh"]["catalogue"] / 1e6, row["fresh"]["index"] / 1e3, row["held"]["catalogue"] / 1e3,
               row["held"]["index"] / 1e3, row["held"]["frames"] / 1e3, row["heldRequests"]) +
              "  %11.1f" % row["roundTrips"])
    for row in rows:
        for case in ("held", "fresh"):
            if case + "Waves" not in row:
                continue
            print("\n%d grids, %s: %d waves" % (row["grids"], case, len(row[case + "Waves"])))
            for at, count, what in row[case + "Waves"]:
                print("  %7.0f ms %4d  %s" % (at, count, what))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
