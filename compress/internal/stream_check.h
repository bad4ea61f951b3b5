// Where the two raw inflaters this library uses may disagree, and the check
// that a deflate stream keeps clear of those places (internal to the
// compression library).
//
// libdeflate decodes whole streams about twice as fast as zlib, but it takes
// a few streams that zlib refuses:
//   - a dynamic block header declaring more than 286 literal/length codes or
//     more than 30 distance codes;
//   - an incomplete Huffman code (one codeword of length 1, or none at all)
//     whose unused codeword the data then uses: libdeflate decodes it as the
//     code's one symbol, zlib reports an invalid code;
//   - an incomplete code-length code (the same, for the code that codes the
//     code lengths);
//   - in a fixed-code block, the literal/length symbols 286 and 287 and the
//     distance symbols 30 and 31.
// zlib's deflate never writes any of these (every code it builds is complete
// and has at least two codewords), so they come only from damaged or foreign
// data.  On every other stream the two agree: the same bytes, or both fail.
#pragma once

#include <cstdint>

namespace mapgrid::compress {

// true when every block of the raw deflate stream at `stream` (`length`
// bytes), up to and including its final block, is one on which zlib and
// libdeflate agree (see above): stored blocks, fixed-code blocks without the
// symbols listed above, and dynamic blocks whose header zlib accepts and
// whose three codes are complete.  false when that cannot be shown (also for
// a stream that is cut short or damaged in a way the check sees).
//
// Only the block headers are read, except in blocks that are not the last:
// there the check decodes the symbols (without writing any output) to find
// where the next block starts, and in fixed-code blocks, whose symbols it
// looks at.  A stream from zlib's deflate is one dynamic or fixed final block
// up to about 16,000 symbols, so the check usually reads a few hundred bits.
bool DecodersAgreeOn(const unsigned char* stream, uint32_t length);

}  // namespace mapgrid::compress
