// Frame helpers for the compression tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "compress/frame.h"

namespace mapgrid::test {

inline const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// A frame of `data` made by Comp_Compress (empty when it failed).
inline std::string CompressToFrame(const std::string& data) {
  std::string frame(data.size() + data.size() / 64 + 64, '\0');
  const int length = Comp_Compress(frame.data(), static_cast<uint32_t>(frame.size()), Bytes(data),
                                   static_cast<uint32_t>(data.size()));
  EXPECT_GT(length, 0);
  frame.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return frame;
}

// The outcome of one decoding: the result code and the output buffer.
struct Decoded {
  int result;
  std::string out;
};

// Decodes `frame` into a fresh heap buffer of exactly outLen bytes (filled
// with `fill` first), so that the sanitizers see any write past it.
inline Decoded DecodeSeparately(const std::string& frame, size_t outLen, char fill = '\x55') {
  std::unique_ptr<char[]> out(new char[outLen ? outLen : 1]);
  std::memset(out.get(), fill, outLen);
  const std::unique_ptr<unsigned char[]> in(new unsigned char[frame.size()]);
  std::memcpy(in.get(), frame.data(), frame.size());
  const int result = Comp_UnCompress(out.get(), static_cast<uint32_t>(outLen), in.get(),
                                     static_cast<uint32_t>(frame.size()), false);
  return {result, std::string(out.get(), outLen)};
}

// Decodes `frame` in place: it is copied to the end of a heap buffer of
// exactly bufferLen bytes (at least the frame's length), which is the output.
inline Decoded DecodeInPlace(const std::string& frame, size_t bufferLen) {
  EXPECT_GE(bufferLen, frame.size());
  std::unique_ptr<char[]> buffer(new char[bufferLen ? bufferLen : 1]);
  std::memset(buffer.get(), '\x55', bufferLen);
  char* in = buffer.get() + bufferLen - frame.size();
  std::memcpy(in, frame.data(), frame.size());
  const int result = Comp_UnCompress(buffer.get(), static_cast<uint32_t>(bufferLen),
                                     reinterpret_cast<const unsigned char*>(in),
                                     static_cast<uint32_t>(frame.size()), true);
  return {result, std::string(buffer.get(), bufferLen)};
}

}  // namespace mapgrid::test
