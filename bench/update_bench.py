#!/usr/bin/python3
"""The update's benchmark: gridtool update against a fresh install of the new
version, side by side, from nginx limited to 10 MB/s per connection.

A sample world (--scale 32 unless told) is made and its version published
into one root per share changed; for each share P (1, 5 and 25 % unless told)
the next version (make-sample --next-version --change P) is published into
that root as its latest.  The application is installed once with France and
Germany from the old version's root by URL.  Then, per share and round, in
turn:

  update  a copy of the application, `gridtool update --app COPY --source
          ROOT_P --json` (the recorded selection, from the old version to the
          root's latest);
  fresh   a copy of the application with its grid directory emptied,
          `gridtool install --source ROOT_P --app COPY --regions
          France,Germany --json` (the new version with the same selection).

The copies are made before the clock starts; each command's wall time is
taken around it alone.  Bytes are counted from nginx's access log: every
body byte sent for the command's requests (whole files, chunks of the index
and frame-hash files, frames), and the frame bytes alone (the range requests
of the stores, .cgd).  The update's bytes of its last round are also given
per kind of file, to show what besides the frames it fetches.

Usage: update_bench.py [--bin DIR] [--scale N] [--changes 1,5,25]
                       [--rounds N (9)] [--work DIR] [--json FILE]
Prints a table (median of the rounds, the ratio taken round by round) and
writes the figures as JSON for update_plot.py.
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

REGIONS = "France,Germany"
NGINX = "/usr/sbin/nginx"


def run(args, **kw):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s%s" % (done.returncode, " ".join(args), done.stdout, done.stderr))
    return done.stdout


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nginx:
    """nginx in the foreground serving `root` on 127.0.0.1, every connection
    limited to 10 MB/s, logging each request's body bytes."""

    def __init__(self, root, dir):
        self.dir = dir
        self.log = os.path.join(dir, "access.log")
        self.port = free_port()
        conf = os.path.join(dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(
                "master_process off;\ndaemon off;\n"
                f"pid {dir}/nginx.pid;\nerror_log {dir}/error.log warn;\n"
                "events { worker_connections 256; }\n"
                "http {\n  default_type application/octet-stream;\n"
                "  log_format bench '$request_method $uri $status $body_bytes_sent \"$http_range\" $connection $msec $request_time';\n"
                f"  access_log {self.log} bench;\n"
                + "".join(f"  {t}_temp_path {dir}/{t};\n" for t in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
                + "  keepalive_requests 100000;\n"
                f"  server {{\n    listen 127.0.0.1:{self.port};\n    root {root};\n"
                "    limit_rate 10m;\n  }\n}\n")
        self.process = subprocess.Popen([NGINX, "-p", dir, "-e", f"{dir}/error.log", "-c", conf])
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        sys.exit("nginx did not start: " + open(f"{dir}/error.log").read())

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path}"

    def lines(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def stop(self):
        self.process.terminate()
        self.process.wait()


def log_bytes(lines):
    """Body bytes, all and those of the stores' range requests (frames), and
    requests."""
    total = frames = 0
    for line in lines:
        fields = line.split(" ")
        sent = int(fields[3])
        total += sent
        if fields[4] != '"-"' and fields[1].endswith(".cgd"):
            frames += sent
    return total, frames, len(lines)


def bytes_by_kind(lines):
    """Body bytes per file extension (.cgd, .fsh, ...; .json for the
    manifests and latest.json)."""
    kinds = {}
    for line in lines:
        fields = line.split(" ")
        kind = os.path.splitext(fields[1])[1] or fields[1]
        kinds[kind] = kinds.get(kind, 0) + int(fields[3])
    return kinds


def copy_app(app, to, empty_grids):
    if os.path.exists(to):
        shutil.rmtree(to)
    shutil.copytree(app, to, symlinks=True)
    cfg = os.path.join(to, "Data.cfg")
    with open(cfg) as f:
        text = f.read()
    with open(cfg, "w") as f:
        f.write(text.replace(app + "/", to + "/"))
    if empty_grids:
        shutil.rmtree(os.path.join(to, "grids"))
        os.mkdir(os.path.join(to, "grids"))


def timed(nginx, args):
    before = len(nginx.lines())
    start = time.monotonic()
    out = run(args)
    seconds = time.monotonic() - start
    lines = nginx.lines()[before:]
    total, frames, requests = log_bytes(lines)
    return seconds, json.loads(out), total, frames, requests, bytes_by_kind(lines)


def main():
    parser = argparse.ArgumentParser(description="gridtool update against a fresh install of the new version, "
                                     "from nginx at 10 MB/s per connection")
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"), help="where gridtool is")
    parser.add_argument("--scale", default="32", help="make-sample --scale of the sample world")
    parser.add_argument("--changes", default="1,5,25", help="the shares of grids changed, in percent")
    parser.add_argument("--rounds", type=int, default=9, help="update and fresh install pairs per share")
    parser.add_argument("--work", help="the working directory (kept; its sample and roots are reused)")
    parser.add_argument("--json", default="update_bench.json", help="where the figures go")
    opts = parser.parse_args()
    gridtool = os.path.join(os.path.abspath(opts.bin), "gridtool")
    changes = [int(c) for c in opts.changes.split(",")]
    work = opts.work or tempfile.mkdtemp(prefix="mapgrid-update-bench-")
    os.makedirs(work, exist_ok=True)
    www = os.path.join(work, "www")
    sample = os.path.join(work, "sample")

    print(f"== sample world (--scale {opts.scale}) and its next versions in {work}", flush=True)
    if not os.path.exists(os.path.join(sample, "source")):
        run([gridtool, "make-sample", sample, "--scale", opts.scale])
    os.makedirs(www, exist_ok=True)
    if not os.path.exists(os.path.join(www, "old", "latest.json")):
        run([gridtool, "publish", os.path.join(sample, "source"), os.path.join(www, "old")])
    for p in changes:
        root = os.path.join(www, f"v{p}")
        if os.path.exists(os.path.join(root, "latest.json")):
            continue
        nxt = os.path.join(work, f"next{p}")
        if os.path.exists(nxt):
            shutil.rmtree(nxt)
        run([gridtool, "make-sample", "--next-version", sample, nxt, "--change", str(p)])
        run([gridtool, "publish", os.path.join(sample, "source"), root])
        run([gridtool, "publish", os.path.join(nxt, "source"), root])

    ngdir = os.path.join(work, "nginx")
    shutil.rmtree(ngdir, ignore_errors=True)
    os.makedirs(ngdir)
    nginx = Nginx(www, ngdir)
    try:
        app = os.path.join(work, "app")
        shutil.rmtree(app, ignore_errors=True)
        os.makedirs(os.path.join(app, "grids"))
        with open(os.path.join(app, "Data.cfg"), "w") as f:
            f.write(f'[Directories]\n"LRGridDir"="{app}/grids"\n')
        print(f"== the application: {REGIONS} of the old version from {nginx.url('old')}", flush=True)
        run([gridtool, "install", "--source", nginx.url("old"), "--app", app, "--regions", REGIONS, "--yes"])

        results = []
        for p in changes:
            url = nginx.url(f"v{p}")
            rows = []
            for r in range(opts.rounds):
                copy_app(app, os.path.join(work, "updated"), False)
                u = timed(nginx, [gridtool, "update", "--app", os.path.join(work, "updated"), "--source", url, "--json"])
                copy_app(app, os.path.join(work, "fresh"), True)
                f = timed(nginx, [gridtool, "install", "--source", url, "--app", os.path.join(work, "fresh"),
                                  "--regions", REGIONS, "--yes", "--json"])
                rows.append({
                    "updateSeconds": u[0], "freshSeconds": f[0],
                    "updateFrameBytes": u[3], "freshFrameBytes": f[3],
                    "updateLogBytes": u[2], "freshLogBytes": f[2],
                    "updateRequests": u[4], "freshRequests": f[4],
                    "updateFiles": u[5],
                })
                print(f"  {p:>2} % round {r + 1}: update {u[0]:.2f} s, {u[2]:,} B; "
                      f"fresh {f[0]:.2f} s, {f[2]:,} B", flush=True)
            med = lambda key: statistics.median(row[key] for row in rows)
            ratio = lambda a, b: statistics.median(row[a] / row[b] for row in rows)
            results.append({
                "change": p, "rounds": rows,
                "updateSeconds": med("updateSeconds"), "freshSeconds": med("freshSeconds"),
                "timeRatio": ratio("updateSeconds", "freshSeconds"),
                "updateLogBytes": med("updateLogBytes"), "freshLogBytes": med("freshLogBytes"),
                "logBytesRatio": ratio("updateLogBytes", "freshLogBytes"),
                "updateFrameBytes": med("updateFrameBytes"), "freshFrameBytes": med("freshFrameBytes"),
                "frameBytesRatio": ratio("updateFrameBytes", "freshFrameBytes"),
                "updateFiles": rows[-1]["updateFiles"],
            })
    finally:
        nginx.stop()

    mb = 1e6
    print("\n| changed | update | fresh install | time ratio | sent (nginx log) update / fresh | bytes ratio "
          "| frame bytes (.cgd ranges) update / fresh | frame ratio |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|")
    for r in results:
        print(f"| {r['change']} % | {r['updateSeconds']:.3f} s | {r['freshSeconds']:.3f} s | {r['timeRatio']:.3f}x "
              f"| {r['updateLogBytes'] / mb:.2f} / {r['freshLogBytes'] / mb:.2f} MB | {r['logBytesRatio']:.3f}x "
              f"| {r['updateFrameBytes'] / mb:.2f} / {r['freshFrameBytes'] / mb:.2f} MB | {r['frameBytesRatio']:.3f}x |")
    print("\nthe update's bytes by kind of file (kB):")
    for r in results:
        kinds = sorted(r["updateFiles"].items(), key=lambda kv: -kv[1])
        print(f"  {r['change']:>2} %: " + ", ".join(f"{k} {v / 1e3:.0f}" for k, v in kinds))
    with open(opts.json, "w") as f:
        json.dump({"scale": opts.scale, "regions": REGIONS, "rateLimit": "10m per connection",
                   "cores": os.cpu_count(), "results": results}, f, indent=1)
    print(f"\nfigures written to {opts.json}")


if __name__ == "__main__":
    main()
