// minisign's key and signature formats over libsodium (signature.h).
#include "install/signature.h"

#include <sodium.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mapgrid::install {

namespace {

constexpr char kCommentPrefix[] = "untrusted comment: ";
constexpr char kTrustedPrefix[] = "trusted comment: ";

// Every caller of libsodium goes through here first; sodium_init is safe to
// call again and from several threads.
void Init() {
  if (sodium_init() < 0) std::abort();
}

std::string Base64(const unsigned char* bytes, size_t length) {
  std::string text(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, length, sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Exactly `length` bytes from base64 text.
bool FromBase64(const std::string& text, unsigned char* out, size_t length) {
  std::vector<unsigned char> bytes(text.size());
  size_t got = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &got, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || got != length)
    return false;
  std::memcpy(out, bytes.data(), length);
  sodium_memzero(bytes.data(), bytes.size());
  return true;
}

// The lines of a key or signature file, without their CR LF or LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The secret key file's checksum: BLAKE2b-256 of "Ed" | key id | key.
void SecretChecksum(const SecretKey& key, unsigned char out[32]) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>("Ed"), 2);
  crypto_generichash_update(&state, key.id.data(), key.id.size());
  crypto_generichash_update(&state, key.key.data(), key.key.size());
  crypto_generichash_final(&state, out, 32);
}

// Layout of the secret key's decoded bytes (see signature.h).
constexpr size_t kSecretKdfAt = 2, kSecretChkAlgAt = 4, kSecretIdAt = 54, kSecretKeyAt = 62, kSecretChkAt = 126,
                 kSecretBytes = 158;

Status ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Failure("Could not open '" + path + "'", errno ? errno : ENOENT);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return Status::Ok();
}

}  // namespace

SecretKey::~SecretKey() { sodium_memzero(key.data(), key.size()); }

std::string KeyIdText(const KeyId& id) {
  uint64_t value = 0;
  for (size_t i = id.size(); i-- > 0;) value = value << 8 | id[i];
  char text[20];
  std::snprintf(text, sizeof text, "%" PRIX64, value);
  return text;
}

void GenerateKeyPair(PublicKey& publicKey, SecretKey& secretKey) {
  Init();
  crypto_sign_keypair(publicKey.key.data(), secretKey.key.data());
  randombytes_buf(publicKey.id.data(), publicKey.id.size());
  secretKey.id = publicKey.id;
}

std::string EncodePublicKey(const PublicKey& key) {
  Init();
  unsigned char bytes[42];
  std::memcpy(bytes, "Ed", 2);
  std::memcpy(bytes + 2, key.id.data(), 8);
  std::memcpy(bytes + 10, key.key.data(), 32);
  return std::string(kCommentPrefix) + "minisign public key " + KeyIdText(key.id) + "\n" + Base64(bytes, sizeof bytes) +
         "\n";
}

std::string EncodeSecretKey(const SecretKey& key) {
  Init();
  unsigned char bytes[kSecretBytes] = {};
  std::memcpy(bytes, "Ed", 2);
  std::memcpy(bytes + kSecretChkAlgAt, "B2", 2);  // no kdf: two zero bytes, salt and limits zero
  std::memcpy(bytes + kSecretIdAt, key.id.data(), 8);
  std::memcpy(bytes + kSecretKeyAt, key.key.data(), 64);
  SecretChecksum(key, bytes + kSecretChkAt);
  std::string text = std::string(kCommentPrefix) + "minisign secret key (unencrypted)\n" + Base64(bytes, sizeof bytes) + "\n";
  sodium_memzero(bytes, sizeof bytes);
  return text;
}

Status DecodePublicKey(const std::string& text, const std::string& what, PublicKey& key) {
  Init();
  const std::vector<std::string> lines = Lines(text);
  // A key given as its base64 line alone is taken too.
  const std::string* line = nullptr;
  if (lines.size() >= 2 && StartsWith(lines[0], kCommentPrefix)) line = &lines[1];
  if (lines.size() == 1) line = &lines[0];
  unsigned char bytes[42];
  if (!line || !FromBase64(*line, bytes, sizeof bytes) || std::memcmp(bytes, "Ed", 2) != 0)
    return Status::Failure("'" + what + "' is not a minisign public key");
  std::memcpy(key.id.data(), bytes + 2, 8);
  std::memcpy(key.key.data(), bytes + 10, 32);
  return Status::Ok();
}

Status DecodeSecretKey(const std::string& text, const std::string& what, SecretKey& key) {
  Init();
  const std::vector<std::string> lines = Lines(text);
  unsigned char bytes[kSecretBytes];
  if (lines.size() < 2 || !StartsWith(lines[0], kCommentPrefix) || !FromBase64(lines[1], bytes, sizeof bytes) ||
      std::memcmp(bytes, "Ed", 2) != 0 || std::memcmp(bytes + kSecretChkAlgAt, "B2", 2) != 0)
    return Status::Failure("'" + what + "' is not a minisign secret key");
  if (std::memcmp(bytes + kSecretKdfAt, "\0\0", 2) != 0) {
    sodium_memzero(bytes, sizeof bytes);
    return Status::Failure("the secret key '" + what +
                           "' is encrypted with a password; gridtool signs with an unencrypted key (minisign -G -W, "
                           "or gridtool keygen), kept readable by its owner alone");
  }
  std::memcpy(key.id.data(), bytes + kSecretIdAt, 8);
  std::memcpy(key.key.data(), bytes + kSecretKeyAt, 64);
  // minisign leaves the checksum of an unencrypted key zero; one that is set
  // must be right.
  unsigned char checksum[32], zero[32] = {};
  SecretChecksum(key, checksum);
  const bool good = std::memcmp(bytes + kSecretChkAt, zero, 32) == 0 || std::memcmp(bytes + kSecretChkAt, checksum, 32) == 0;
  sodium_memzero(bytes, sizeof bytes);
  if (!good) return Status::Failure("the secret key '" + what + "' is damaged (its checksum does not match)");
  return Status::Ok();
}

Status ReadPublicKey(const std::string& path, PublicKey& key) {
  std::string text;
  if (Status status = ReadText(path, text); !status.ok()) return status;
  return DecodePublicKey(text, path, key);
}

Status ReadSecretKey(const std::string& path, SecretKey& key) {
  std::string text;
  if (Status status = ReadText(path, text); !status.ok()) return status;
  Status status = DecodeSecretKey(text, path, key);
  sodium_memzero(text.data(), text.size());
  return status;
}

std::string SignMessage(const SecretKey& key, const std::vector<unsigned char>& message, const std::string& fileName,
                        int64_t timestamp) {
  Init();
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, message.data(), message.size(), nullptr, 0);
  unsigned char signature[74];
  std::memcpy(signature, "ED", 2);
  std::memcpy(signature + 2, key.id.data(), 8);
  crypto_sign_detached(signature + 10, nullptr, hash, sizeof hash, key.key.data());
  const std::string trusted = "timestamp:" + std::to_string(timestamp) + "\tfile:" + fileName + "\thashed";
  std::vector<unsigned char> global(signature + 10, signature + 74);
  global.insert(global.end(), trusted.begin(), trusted.end());
  unsigned char globalSignature[64];
  crypto_sign_detached(globalSignature, nullptr, global.data(), global.size(), key.key.data());
  return std::string(kCommentPrefix) + "signature from gridtool secret key\n" + Base64(signature, sizeof signature) +
         "\n" + kTrustedPrefix + trusted + "\n" + Base64(globalSignature, sizeof globalSignature) + "\n";
}

Status VerifyMessage(const PublicKey& key, const std::vector<unsigned char>& message, const std::string& signature,
                     const std::string& what) {
  Init();
  const std::vector<std::string> lines = Lines(signature);
  unsigned char sig[74], globalSignature[64];
  if (lines.size() < 4 || !StartsWith(lines[0], kCommentPrefix) || !FromBase64(lines[1], sig, sizeof sig) ||
      (std::memcmp(sig, "ED", 2) != 0 && std::memcmp(sig, "Ed", 2) != 0) || !StartsWith(lines[2], kTrustedPrefix) ||
      !FromBase64(lines[3], globalSignature, sizeof globalSignature))
    return Status::Failure("'" + what + "' is not a minisign signature");
  KeyId id;
  std::memcpy(id.data(), sig + 2, 8);
  if (id != key.id)
    return Status::Failure("'" + what + "' is signed by another key (" + KeyIdText(id) + ", not the trusted " +
                           KeyIdText(key.id) + ")");
  int verified = 0;
  if (sig[1] == 'D') {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, message.data(), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig + 10, hash, sizeof hash, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(sig + 10, message.data(), message.size(), key.key.data());
  }
  if (verified != 0) return Status::Failure("'" + what + "' does not match the file it signs");
  const std::string trusted = lines[2].substr(std::strlen(kTrustedPrefix));
  std::vector<unsigned char> global(sig + 10, sig + 74);
  global.insert(global.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(globalSignature, global.data(), global.size(), key.key.data()) != 0)
    return Status::Failure("the trusted comment of '" + what + "' does not match its signature");
  return Status::Ok();
}

}  // namespace mapgrid::install
