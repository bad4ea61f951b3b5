#!/usr/bin/python3
"""The bytes an install fetches of a level's files, modelled at planet scale.

A published file with chunk hashes is fetched by the chunks that hold the
entries of the selected grids, so its bytes are the number of distinct
chunks those entries lie in, times the file's chunk size: the smallest power
of two from 16 KiB that keeps the file within 4096 chunks, as publish cuts
them.  This counts them, and the manifest's bytes for the chunk hashes of a
level's five chunked files (76 bytes a chunk: a SHA-256 in hex, quoted and
indented; 12 more a chunk of the .rgn for its mask):

  --check DIR   for the sample application DIR/app/grids (a published
                sample's catalogue), the chunks of the finest level's .cix
                (entries i and i + 1 of each selected grid, 8 bytes each)
                and .fsh (32 bytes a grid) that a selection of REGION by
                name touches: to set beside index_bytes_bench.py's bytes;
  (default)     a level of 8192 x 4096 grids (33.5 million, dense: a grid
                everywhere) in catalogue order (depth first, quadrants in
                order: the bits of x and y interleaved), and a disc of a
                city's, a country's and a continent's number of grids in it.

It prints per selection the grids, the runs of consecutive grids, the
chunks and bytes of the .cix and .fsh, and what reading those files and the
level's .hsh and .rgn whole costs.

Usage: index_model.py [--check DIR [--region France]]
"""
import argparse
import math
import struct

SMALLEST_CHUNK, MOST_CHUNKS, LARGEST_CHUNK = 16384, 4096, 16 << 20
MANIFEST_PER_CHUNK, MANIFEST_PER_MASK = 76, 12
PER_GRID = {"qd": 4 / 3, "hsh": 16, "rgn": 4, "cix": 8, "fsh": 32}


def chunk_size(size):
    """The chunk size publish gives a file of `size` bytes."""
    chunk = SMALLEST_CHUNK
    while chunk < LARGEST_CHUNK and (size + chunk - 1) // chunk > MOST_CHUNKS:
        chunk *= 2
    return chunk


def manifest_bytes(n):
    """The manifest's bytes for the chunk hashes of a level of n grids."""
    total = 0
    for kind, per in PER_GRID.items():
        size = int(n * per) + (8 if kind == "cix" else 0)
        count = -(-size // chunk_size(size))
        total += count * (MANIFEST_PER_CHUNK + (MANIFEST_PER_MASK if kind == "rgn" else 0))
    return total


def chunks(selected, n):
    """The chunks of the .cix and .fsh that hold the selection's entries,
    and their bytes (a file's last chunk is short)."""
    cix_size, fsh_size = (n + 1) * 8, n * 32
    cix_chunk, fsh_chunk = chunk_size(cix_size), chunk_size(fsh_size)
    cix = set()
    fsh = set()
    for i in selected:
        cix.add(i * 8 // cix_chunk)
        cix.add((i + 1) * 8 // cix_chunk)
        fsh.add(i * 32 // fsh_chunk)
    # The closing entry, which gives the data file's length.
    cix.add(n * 8 // cix_chunk)

    def length(found, size, chunk):
        return sum(min(chunk, size - c * chunk) for c in found)
    return len(cix), len(fsh), length(cix, cix_size, cix_chunk) + length(fsh, fsh_size, fsh_chunk)


def runs(selected):
    return 1 + sum(1 for a, b in zip(selected, selected[1:]) if b != a + 1) if selected else 0


def interleave(x, y):
    code = 0
    for bit in range(13):
        code |= ((x >> bit) & 1) << (2 * bit) | ((y >> bit) & 1) << (2 * bit + 1)
    return code


def report(name, selected, n):
    cix, fsh, fetched = chunks(selected, n)
    whole = n * (PER_GRID["cix"] + PER_GRID["fsh"] + PER_GRID["hsh"] + PER_GRID["rgn"])
    print("%-10s %10d %8d %7d %7d %10d B %10.2f MB %12.0f MB" %
          (name, len(selected), runs(selected), cix, fsh, fetched, manifest_bytes(n) / 1e6, whole / 1e6))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check")
    parser.add_argument("--region", default="France")
    args = parser.parse_args()
    print("%-10s %10s %8s %7s %7s %13s %13s %15s" %
          ("selection", "grids", "runs", ".cix ch", ".fsh ch", "chunk bytes", "manifest", "whole files"))
    if args.check:
        grids = args.check + "/app/grids/"
        bit = next(int(line.split()[0]) for line in open(grids + "regions.txt") if line.split()[1:] == [args.region])
        words = open(grids + "40000000.rgn", "rb").read()
        n = len(words) // 4
        mask = struct.unpack("<%dI" % n, words)
        report(args.region, [i for i in range(n) if mask[i] >> bit & 1], n)
        return
    width, height = 8192, 4096
    n = width * height
    for name, count in (("city", 200), ("country", 110_000), ("continent", 2_000_000)):
        radius = math.sqrt(count / math.pi)
        cx, cy = width * 0.52, height * 0.71
        selected = sorted(interleave(x, y)
                          for y in range(int(cy - radius) - 1, int(cy + radius) + 2)
                          for x in range(int(cx - radius) - 1, int(cx + radius) + 2)
                          if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius)
        report(name, selected, n)


if __name__ == "__main__":
    main()
