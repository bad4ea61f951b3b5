// The chunk hashes of a manifest's large files: written, read back, and a
// manifest without them (or with broken ones) read as the format says.
#include "install/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mapgrid::install {
namespace {

using ::testing::HasSubstr;

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

constexpr uint32_t kChunk = 65536;

Manifest Sample() {
  std::vector<unsigned char> cix(3 * kChunk + 16);
  for (size_t i = 0; i < cix.size(); ++i) cix[i] = static_cast<unsigned char>(i * 7);
  Manifest manifest;
  manifest.dataVersion = "2026.12";
  manifest.published = "2026-01-04T19:38:00Z";
  ManifestFile index{"40000000.cix", cix.size(), Sha256Of(cix.data(), cix.size())};
  index.chunkSize = kChunk;
  index.chunks = ChunkHashesOf(cix.data(), cix.size(), kChunk);
  manifest.files = {{"40000000.cgd", 10, {}}, index, {"40000000.fsh", 32, {}}};
  manifest.levels = {{0x40000000, 2, "40000000.fsh", "40000000.cgd"}};
  return manifest;
}

TEST(ManifestChunks, WrittenAndReadBackWithTheFilesWithoutThemUnchanged) {
  const Manifest sample = Sample();
  ASSERT_EQ(sample.files[1].chunks.size(), 4u);
  const std::string text = EncodeManifest(sample);
  EXPECT_EQ(text.find("chunkSize"), text.rfind("chunkSize"));  // the .cix alone
  Manifest read;
  ASSERT_TRUE(DecodeManifest(Bytes(text), "v/manifest.json", read).ok());
  EXPECT_EQ(read.files[1].chunkSize, kChunk);
  EXPECT_EQ(read.files[1].chunks, sample.files[1].chunks);
  EXPECT_TRUE(read.files[0].chunks.empty());
  EXPECT_EQ(read.files[0].chunkSize, 0u);
  EXPECT_EQ(EncodeManifest(read), text);

  EXPECT_TRUE(WantsChunkHashes("40000000.rgn", kChunkHashesAbove + 1));
  EXPECT_FALSE(WantsChunkHashes("40000000.rgn", kChunkHashesAbove));
  EXPECT_FALSE(WantsChunkHashes("40000000.CGD", 100u << 20));
}

// Publish's chunks: small for a small file, larger as a file grows, so that
// no file lists more than kMostChunks of them.
TEST(ManifestChunks, AFilesChunksGrowWithItSoThatItHasAFewThousandAtMost) {
  const struct {
    uint64_t size;
    uint32_t chunk;
  } cases[] = {
      {kChunkHashesAbove + 1, kSmallestChunk},
      {uint64_t{kSmallestChunk} * kMostChunks, kSmallestChunk},
      {uint64_t{kSmallestChunk} * kMostChunks + 1, 2 * kSmallestChunk},
      {960'000'000, 256 * 1024},
      {uint64_t{1} << 50, 16u << 20},  // the largest chunk read
  };
  for (const auto& c : cases) EXPECT_EQ(ChunkSizeFor(c.size), c.chunk) << c.size;
}

TEST(ManifestChunks, BrokenChunkListsAreRefusedNamingTheFile) {
  const std::string text = EncodeManifest(Sample());
  const std::string chunks = "\"chunkSize\": 65536";
  struct Case {
    std::string from, to, message;
  } cases[] = {
      {chunks, "\"chunkSize\": 1000", "need a \"chunkSize\" (a power of two"},
      {chunks, "\"chunkSize\": 131072", "are 4, not the 2 of its 196624 bytes"},
      {"\"chunks\": [\n        \"", "\"chunks\": [\n        \"zz", "hold something that is not a SHA-256"},
      {chunks + ",", "", "need a \"chunkSize\""},
  };
  for (const Case& c : cases) {
    std::string broken = text;
    const size_t at = broken.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    broken.replace(at, c.from.size(), c.to);
    Manifest read;
    const Status status = DecodeManifest(Bytes(broken), "v/manifest.json", read);
    EXPECT_FALSE(status.ok()) << c.to;
    EXPECT_THAT(status.text(), HasSubstr("'v/manifest.json' is not a valid published manifest: the chunk hashes of "
                                         "'40000000.cix' " + c.message))
        << c.to;
  }
}

}  // namespace
}  // namespace mapgrid::install
