// SHA-256 through OpenSSL's EVP interface (see sha256.h).
#include "baseutil/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace mapgrid {

namespace {

EVP_MD_CTX* Context(void* context) { return static_cast<EVP_MD_CTX*>(context); }

// A digest that cannot be started or finished is a broken libcrypto, not a
// condition a caller could handle.
void Check(int result) {
  if (result != 1) std::abort();
}

// SHA-256's implementation, fetched once: EVP_sha256() looks it up in the
// provider store, under a lock, for every digest started, which threads
// hashing frames side by side then wait for.
const EVP_MD* Sha256Md() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
  }();
  return md;
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_) std::abort();
  Check(EVP_DigestInit_ex(Context(context_), Sha256Md(), nullptr));
}

Sha256::~Sha256() { EVP_MD_CTX_free(Context(context_)); }

void Sha256::Update(const void* bytes, size_t length) {
  if (length) Check(EVP_DigestUpdate(Context(context_), bytes, length));
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  unsigned int length = 0;
  Check(EVP_DigestFinal_ex(Context(context_), digest.data(), &length));
  Check(length == digest.size() ? 1 : 0);
  Check(EVP_DigestInit_ex(Context(context_), nullptr, nullptr));  // the same digest again
  return digest;
}

Sha256Digest Sha256Of(const void* bytes, size_t length) {
  // One context per thread, started again with the digest it has (no
  // reference taken and let go on the shared implementation per frame).
  thread_local Sha256 hasher;
  hasher.Update(bytes, length);
  return hasher.Final();
}

std::string HexOf(const Sha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(digest.size() * 2, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return hex;
}

bool DigestOfHex(const std::string& hex, Sha256Digest& digest) {
  if (hex.size() != digest.size() * 2) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < digest.size(); ++i) {
    const int high = value(hex[2 * i]), low = value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    digest[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

}  // namespace mapgrid
