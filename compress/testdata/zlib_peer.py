"""Raw deflate peer for the compression tests, on Python's zlib module.

  zlib_peer.py deflate SOURCE PREFIX
      Writes SOURCE as raw deflate streams (window bits -15, or -9 for a small
      window) at several levels, memory levels and strategies, one file per
      setting: PREFIX<name>.raw, and the names, one a line, to PREFIX.list.

  zlib_peer.py frames SOURCE TARGET
      Reads SOURCE as frames laid end to end (2-byte method 8, four reserved
      bytes, a raw deflate stream ending with its final block), writes the
      decoded bytes of all frames to TARGET and the decoded length of each
      frame, one a line, to TARGET.lengths.  Exits with 1 on anything else.
"""
import sys
import zlib

STRATEGIES = {
    "default": zlib.Z_DEFAULT_STRATEGY,
    "filtered": zlib.Z_FILTERED,
    "huffman": zlib.Z_HUFFMAN_ONLY,
    "rle": zlib.Z_RLE,
    "fixed": zlib.Z_FIXED,
}


def deflate(source, prefix):
    data = open(source, "rb").read()
    names = []
    for level in (0, 1, 6, 9):
        for strategy, code in STRATEGIES.items():
            for mem_level, wbits in ((8, -15), (1, -15), (9, -9)):
                name = "L%d-%s-m%d-w%d" % (level, strategy, mem_level, -wbits)
                engine = zlib.compressobj(level, zlib.DEFLATED, wbits, mem_level, code)
                # Fed in uneven slices with a sync flush between two of
                # them, so that streams hold more than one block.
                cut = len(data) // 3
                stream = engine.compress(data[:cut]) + engine.flush(zlib.Z_SYNC_FLUSH)
                stream += engine.compress(data[cut:]) + engine.flush()
                open(prefix + name + ".raw", "wb").write(stream)
                names.append(name)
    open(prefix + ".list", "w").write("\n".join(names) + "\n")


def frames(source, target):
    data = open(source, "rb").read()
    decoded, lengths = [], []
    while data:
        if len(data) < 6 or data[0] != 8 or data[1] != 0:
            sys.exit("not a deflated frame at %d bytes from the end" % len(data))
        engine = zlib.decompressobj(-15)
        out = engine.decompress(data[6:])
        if not engine.eof:
            sys.exit("a frame's stream does not end")
        decoded.append(out)
        lengths.append(str(len(out)))
        data = engine.unused_data
    open(target, "wb").write(b"".join(decoded))
    open(target + ".lengths", "w").write("\n".join(lengths) + ("\n" if lengths else ""))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "deflate":
        deflate(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "frames":
        frames(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
