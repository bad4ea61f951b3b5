#!/usr/bin/env python3
"""A static file server on 127.0.0.1 that misbehaves by rule, for the tests
of the remote source.

    fault_server.py ROOT RULES.json

Serves the files of ROOT over HTTP/1.1 with keep-alive, single byte ranges,
ETag, Last-Modified and If-Range, as a web server does; prints "PORT <n>"
on its first line once it listens.  GET /__stats answers the GET requests
counted per file, as JSON.

RULES.json is a list of rules; a rule applies to the GET requests of its
file ("path", a name in ROOT, or "*" for every file) numbered from "after"
(0 for the first GET of that file, the default) for "times" requests (1 by
default, -1 for all that follow).  Kinds:

  drop      headers and half the body, then the connection is closed
  status    answers "status" (503, 429, 404, ...), with Retry-After: 0
  short     a 206 for the range asked whose body (and Content-Length) is
            half of it
  norange   ignores the Range header: 200 with the whole file
  etag      from that request on the file has another ETag (its bytes stay)
  slow      waits "delay" seconds before it answers
  redirect  302 to "location"
  larger    a 206 for the range asked and one byte more
  endless   a 200 without Content-Length whose body never ends
  trickle   the answer as it should be, its body sent a byte every
            "delay" seconds (0.05 by default)
"""

import email.utils
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.realpath(sys.argv[1])
with open(sys.argv[2]) as f:
    RULES = json.load(f)
LOCK = threading.Lock()
COUNTS = {}      # file -> GET requests so far
CHANGED = set()  # files whose ETag has changed


def rule_for(name, index):
    for rule in RULES:
        if rule.get("path", "*") not in ("*", name):
            continue
        after = rule.get("after", 0)
        times = rule.get("times", 1)
        if rule["kind"] == "etag":
            if index >= after:
                CHANGED.add(name)
            continue
        if index >= after and (times < 0 or index < after + times):
            return rule
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def file_of(self):
        name = self.path.split("?", 1)[0].lstrip("/")
        path = os.path.realpath(os.path.join(ROOT, name))
        if not path.startswith(ROOT + os.sep) or not os.path.isfile(path):
            return name, None
        return name, path

    def validators(self, name, path):
        st = os.stat(path)
        etag = '"%x-%x%s"' % (int(st.st_mtime), st.st_size, "-changed" if name in CHANGED else "")
        return etag, email.utils.formatdate(int(st.st_mtime), usegmt=True), st.st_size

    def plain(self, status, text, extra=()):
        body = text.encode()
        self.send_response(status)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.answer(count=False)

    def do_GET(self):
        if self.path == "/__stats":
            with LOCK:
                self.plain(200, json.dumps({"requests": COUNTS}))
            return
        self.answer(count=True)

    def answer(self, count):
        name, path = self.file_of()
        rule = None
        with LOCK:
            if count:
                index = COUNTS.get(name, 0)
                COUNTS[name] = index + 1
                rule = rule_for(name, index)
        kind = rule["kind"] if rule else None
        if kind == "slow":
            time.sleep(rule.get("delay", 5))
        if kind == "status":
            self.plain(rule["status"], "fault\n", [("Retry-After", "0")])
            return
        if kind == "redirect":
            self.plain(302, "moved\n", [("Location", rule["location"])])
            return
        if kind == "endless" and self.command != "HEAD":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            chunk = b"\0" * 65536
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                return
        if path is None:
            self.plain(404, "not found\n")
            return
        etag, modified, size = self.validators(name, path)
        first, last = 0, size - 1
        partial = False
        wanted = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        if wanted and kind != "norange" and (if_range is None or if_range in (etag, modified)):
            spec = wanted.strip()
            if spec.startswith("bytes=") and "," not in spec:
                a, _, b = spec[6:].partition("-")
                if a:
                    first, last = int(a), min(int(b), size - 1) if b else size - 1
                else:
                    first, last = max(0, size - int(b)), size - 1
                if first > last or first >= size:
                    self.plain(416, "range\n", [("Content-Range", "bytes */%d" % size)])
                    return
                partial = True
        if partial and kind == "larger":
            if last + 1 < size:
                last += 1
            elif first > 0:
                first -= 1
        with open(path, "rb") as f:
            f.seek(first)
            body = f.read(last - first + 1)
        sent = body
        if kind == "short" and partial:
            sent = body[: len(body) // 2]
        self.send_response(206 if partial else 200)
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", modified)
        self.send_header("Accept-Ranges", "bytes")
        if partial:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        self.send_header("Content-Length", str(len(body) if kind == "drop" else len(sent)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if kind == "drop":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if kind == "trickle":
            try:
                for i in range(len(sent)):
                    self.wfile.write(sent[i:i + 1])
                    self.wfile.flush()
                    time.sleep(rule.get("delay", 0.05))
            except OSError:
                self.close_connection = True
            return
        self.wfile.write(sent)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # Behind a proxy that opens a connection per request, the default
    # backlog of 5 drops connections, and each dropped one costs a second
    # before it is tried again: a stall the rules did not ask for.
    request_queue_size = 128

    def handle_error(self, request, client_address):
        pass  # a client that hung up (after a timeout, a refused answer)


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
