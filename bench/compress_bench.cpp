// Speed of the compression library against plain zlib on the same data.
//
// Data: grid-like structured records and running text (see
// compress/testing/sample_data.h), as blocks of 64 KiB and 1 MiB.  Every
// figure is MB/s of uncompressed data.
//
//   UnCompress_Separate  Comp_UnCompress into a separate buffer
//   UnCompress_InPlace   Comp_UnCompress with the frame in the tail of the
//                        output buffer; each iteration first copies the
//                        frame there, as a grid reader reads it there
//   Zlib_Inflate         plain raw inflate of the same frames' payload into
//                        a separate buffer (one reused stream, reset per
//                        block, one call)
//   Compress             Comp_Compress
//   Zlib_Deflate         plain raw deflate at level 6 (one reused stream,
//                        reset per block, one call)
//
// Arguments: kind (0 records, 1 text), block size in bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compress/compress.h"
#include "compress/testing/sample_data.h"

namespace {

using mapgrid::test::SampleData;
using mapgrid::test::SampleKind;

struct Sample {
  std::string data;
  std::string frame;
};

const Sample& GetSample(const benchmark::State& state) {
  static std::map<std::pair<int64_t, int64_t>, Sample> samples;
  const auto key = std::make_pair(state.range(0), state.range(1));
  auto found = samples.find(key);
  if (found == samples.end()) {
    Sample sample;
    const SampleKind kind = key.first == 0 ? SampleKind::Records : SampleKind::Text;
    sample.data = SampleData(kind, static_cast<size_t>(key.second));
    sample.frame.resize(sample.data.size() + sample.data.size() / 64 + 64);
    const int length = Comp_Compress(
        sample.frame.data(), static_cast<uint32_t>(sample.frame.size()),
        reinterpret_cast<const unsigned char*>(sample.data.data()),
        static_cast<uint32_t>(sample.data.size()));
    sample.frame.resize(length > 0 ? static_cast<size_t>(length) : 0);
    found = samples.emplace(key, std::move(sample)).first;
  }
  return found->second;
}

void Describe(benchmark::State& state, const Sample& sample) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sample.data.size()));
  state.SetLabel(std::string(state.range(0) == 0 ? "records" : "text") + ", ratio " +
                 std::to_string(100 * sample.frame.size() / sample.data.size()) + "%");
}

void UnCompress_Separate(benchmark::State& state) {
  const Sample& sample = GetSample(state);
  std::vector<char> out(sample.data.size());
  const auto* in = reinterpret_cast<const unsigned char*>(sample.frame.data());
  for (auto _ : state) {
    const int result = Comp_UnCompress(out.data(), static_cast<uint32_t>(out.size()), in,
                                       static_cast<uint32_t>(sample.frame.size()), false);
    if (result != 0) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  Describe(state, sample);
}

void UnCompress_InPlace(benchmark::State& state) {
  const Sample& sample = GetSample(state);
  std::vector<char> buffer(sample.data.size());
  char* tail = buffer.data() + buffer.size() - sample.frame.size();
  for (auto _ : state) {
    std::memcpy(tail, sample.frame.data(), sample.frame.size());
    const int result =
        Comp_UnCompress(buffer.data(), static_cast<uint32_t>(buffer.size()),
                        reinterpret_cast<const unsigned char*>(tail),
                        static_cast<uint32_t>(sample.frame.size()), true);
    if (result != 0) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(buffer.data());
  }
  if (std::memcmp(buffer.data(), sample.data.data(), buffer.size()) != 0)
    state.SkipWithError("in-place decoding gave other bytes");
  Describe(state, sample);
}

void Zlib_Inflate(benchmark::State& state) {
  const Sample& sample = GetSample(state);
  std::vector<char> out(sample.data.size());
  z_stream stream{};
  inflateInit2(&stream, -15);
  for (auto _ : state) {
    inflateReset(&stream);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sample.frame.data() + 6));
    stream.avail_in = static_cast<uInt>(sample.frame.size() - 6);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&stream);
  Describe(state, sample);
}

void Compress(benchmark::State& state) {
  const Sample& sample = GetSample(state);
  std::vector<char> out(sample.frame.size() + 64);
  const auto* in = reinterpret_cast<const unsigned char*>(sample.data.data());
  for (auto _ : state) {
    const int length = Comp_Compress(out.data(), static_cast<uint32_t>(out.size()), in,
                                     static_cast<uint32_t>(sample.data.size()));
    if (length <= 0) state.SkipWithError("compression failed");
    benchmark::DoNotOptimize(out.data());
  }
  Describe(state, sample);
}

void Zlib_Deflate(benchmark::State& state) {
  const Sample& sample = GetSample(state);
  std::vector<char> out(sample.frame.size() + 64);
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  for (auto _ : state) {
    deflateReset(&stream);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sample.data.data()));
    stream.avail_in = static_cast<uInt>(sample.data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + 6);
    stream.avail_out = static_cast<uInt>(out.size() - 6);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  deflateEnd(&stream);
  Describe(state, sample);
}

const std::vector<std::vector<int64_t>> kCases = {{0, 1}, {65536, 1048576}};

BENCHMARK(UnCompress_Separate)->ArgsProduct(kCases);
BENCHMARK(UnCompress_InPlace)->ArgsProduct(kCases);
BENCHMARK(Zlib_Inflate)->ArgsProduct(kCases);
BENCHMARK(Compress)->ArgsProduct(kCases);
BENCHMARK(Zlib_Deflate)->ArgsProduct(kCases);

}  // namespace
