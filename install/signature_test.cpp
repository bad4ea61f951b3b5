// Keys and signatures in minisign's formats: a key pair and a signature
// made by the minisign program at test time verify here, and every damage
// of them is refused with a text that says what is wrong; what gridtool
// signs verifies with its own key and no other.
#include "install/signature.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/test_files.h"

extern char** environ;

namespace mapgrid::install {
namespace {

using ::testing::HasSubstr;
using test::ReadFile;
using test::WriteFile;

constexpr const char* kMinisign = "/usr/bin/minisign";

// Runs minisign with `args`, its input empty; its exit status.
int Minisign(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(kMinisign)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kMinisign, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The lines of a key or signature file.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(Signature, MinisignsKeyAndSignatureVerifyAndEveryDamageIsRefused) {
  if (::access(kMinisign, X_OK) != 0) GTEST_SKIP() << kMinisign << " is not installed";
  test::TempDir dir;
  const std::string pub = dir.File("m.pub"), sec = dir.File("m.sec"), file = dir.File("manifest.json");
  ASSERT_EQ(Minisign({"-G", "-W", "-p", pub, "-s", sec}), 0);
  const std::string message = "{\"format\": 1}\n";
  WriteFile(file, message);
  ASSERT_EQ(Minisign({"-S", "-s", sec, "-m", file, "-t", "timestamp:1\tfile:manifest.json"}), 0);
  const std::string signature = ReadFile(file + ".minisig");

  PublicKey key;
  ASSERT_TRUE(ReadPublicKey(pub, key).ok());
  EXPECT_EQ(Lines(ReadFile(pub))[0].find("untrusted comment: minisign public key " + KeyIdText(key.id)), 0u)
      << "the key id is shown as minisign shows it";
  SecretKey secret;
  ASSERT_TRUE(ReadSecretKey(sec, secret).ok());
  EXPECT_EQ(secret.id, key.id);
  EXPECT_TRUE(VerifyMessage(key, Bytes(message), signature, "sig").ok());

  // Each damage, the text it gives.
  std::vector<std::string> lines = Lines(signature);
  ASSERT_EQ(lines.size(), 4u);
  auto with = [&](size_t line, const std::string& text) {
    std::vector<std::string> changed = lines;
    changed[line] = text;
    return Joined(changed);
  };
  PublicKey other;
  SecretKey otherSecret;
  GenerateKeyPair(other, otherSecret);
  const struct {
    const char* what;
    const PublicKey& key;
    std::string message, signature;
  } cases[] = {
      {"another key", other, message, signature},
      {"another message", key, message + " ", signature},
      {"trusted comment altered", key, message, with(2, lines[2] + "x")},
      {"base64 cut short", key, message, with(1, lines[1].substr(0, lines[1].size() - 8))},
      {"global signature cut short", key, message, with(3, lines[3].substr(0, 20))},
      {"not a signature", key, message, "untrusted comment: x\nnot base64 at all\n"},
  };
  for (const auto& c : cases) {
    const Status status = VerifyMessage(c.key, Bytes(c.message), c.signature, "'the.minisig'");
    EXPECT_FALSE(status.ok()) << c.what;
    EXPECT_THAT(status.text(), HasSubstr("the.minisig")) << c.what;
    if (std::string(c.what) == "another key") {
      EXPECT_THAT(status.text(), HasSubstr(KeyIdText(key.id))) << "names the signer's key";
      EXPECT_THAT(status.text(), HasSubstr(KeyIdText(other.id))) << "names the trusted key";
    }
  }
}

// minisign prints the id as a number without leading zeros: an id whose
// last byte is below 0x10 has 15 digits (one key in 16 that it makes).
TEST(Signature, AKeyIdIsShownAsMinisignShowsIt) {
  const struct {
    KeyId id;
    const char* text;
  } cases[] = {
      {{0x80, 0xB4, 0xA5, 0x30, 0x71, 0x2E, 0x03, 0xD5}, "D5032E7130A5B480"},
      {{0x46, 0x38, 0x9F, 0xCB, 0x26, 0x4E, 0x37, 0x0D}, "D374E26CB9F3846"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyIdText(c.id), c.text);
}

TEST(Signature, WhatGridtoolSignsVerifiesWithItsKeyAndTheFilesReadBack) {
  PublicKey key;
  SecretKey secret;
  GenerateKeyPair(key, secret);
  const std::vector<unsigned char> message = Bytes("latest\n");
  const std::string signature = SignMessage(secret, message, "latest.json", 1767000000);
  EXPECT_TRUE(VerifyMessage(key, message, signature, "sig").ok());
  EXPECT_THAT(Lines(signature)[2], HasSubstr("timestamp:1767000000\tfile:latest.json"));

  PublicKey readKey;
  SecretKey readSecret;
  ASSERT_TRUE(DecodePublicKey(EncodePublicKey(key), "pub", readKey).ok());
  ASSERT_TRUE(DecodeSecretKey(EncodeSecretKey(secret), "sec", readSecret).ok());
  EXPECT_EQ(readKey.id, key.id);
  EXPECT_EQ(readKey.key, key.key);
  EXPECT_EQ(readSecret.key, secret.key);
  // A public key is no secret key, and the other way round.
  EXPECT_FALSE(DecodeSecretKey(EncodePublicKey(key), "sec", readSecret).ok());
  EXPECT_FALSE(DecodePublicKey(EncodeSecretKey(secret), "pub", readKey).ok());
}

}  // namespace
}  // namespace mapgrid::install
