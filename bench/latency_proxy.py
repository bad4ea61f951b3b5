#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that adds a fixed delay to every request, for
the remote benchmark's latency table.

    latency_proxy.py UPSTREAM_PORT DELAY_MS [LOG]

With LOG, every request is written to that file as it goes out, one line
each: the seconds since the proxy started, the connection's number, the
method, the path and the Range header ("-" when none); the waves of an
install are the groups of lines one delay apart.

Prints "PORT <n>" on its first line once it listens, and serves until it
is ended.

What a link of round-trip time D costs, on 127.0.0.1:
  - a new connection: one D (the handshake) before its first request can
    go out;
  - every request: D, between the bytes the client sends and their arrival
    at the server.  Bytes keep their order on a connection, and bytes that
    are sent while earlier ones are still on their way are not held up by
    them (several requests on one connection, or multiplexed, travel
    together).
The answers come back at once: the delay of a round trip is charged on the
way out.
"""

import asyncio
import sys

UPSTREAM = int(sys.argv[1])
DELAY = [float(sys.argv[2]) / 1000.0]
LOG = open(sys.argv[3], "a", buffering=1) if len(sys.argv) > 3 else None
CONNECTIONS = [0]
STARTED = [0.0]


def log_requests(pending, data, connection, now):
    """Appends `data` to the connection's unparsed bytes and logs each whole
    request head in them (GET and HEAD have no body)."""
    pending += data
    while True:
        end = pending.find(b"\r\n\r\n")
        if end < 0:
            return pending
        head, pending = pending[:end].decode("latin-1").split("\r\n"), pending[end + 4:]
        parts = head[0].split(" ")
        ranged = "-"
        for line in head[1:]:
            if line.lower().startswith("range:"):
                ranged = line.split(":", 1)[1].strip()
        LOG.write("%.4f %d %s %s %s\n" % (now - STARTED[0], connection, parts[0], parts[1] if len(parts) > 1 else "",
                                          ranged))


async def pump_out(reader, writer, delay, start, connection):
    """Client to server: each chunk delivered `delay` after it was read (and
    not before the handshake's delay has passed)."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()
    pending = b""

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    task = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            if LOG:
                pending = log_requests(pending, data, connection, loop.time())
            queue.put_nowait((max(loop.time(), start + delay) + delay, data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((0, None))
    try:
        await task
    except (ConnectionError, OSError):
        pass


async def pump_back(reader, writer):
    try:
        while True:
            data = await reader.read(262144)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    try:
        writer.close()
    except (ConnectionError, OSError):
        pass


async def handle(client_reader, client_writer):
    delay = DELAY[0]
    start = asyncio.get_running_loop().time()
    CONNECTIONS[0] += 1
    connection = CONNECTIONS[0]
    if LOG:
        LOG.write("%.4f %d CONNECT - -\n" % (start - STARTED[0], connection))
    try:
        up_reader, up_writer = await asyncio.open_connection("127.0.0.1", UPSTREAM)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump_out(client_reader, up_writer, delay, start, connection), pump_back(up_reader, client_writer))


async def main():
    STARTED[0] = asyncio.get_running_loop().time()
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
