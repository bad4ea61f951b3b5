// Ed25519 keys and signatures in the file formats of the minisign tool, so
// that a publisher may sign with a key made by either program and anyone
// can check a signature by hand with `minisign -V`.  libsodium does the
// cryptography.
//
// Public key file (two lines):
//   untrusted comment: <text>
//   base64("Ed" | key id (8 bytes) | public key (32 bytes))
// Secret key file (two lines):
//   untrusted comment: <text>
//   base64("Ed" | kdf "\0\0" (none) or "Sc" (scrypt) | "B2" | salt (32) |
//          opslimit (8, LE) | memlimit (8, LE) |
//          key id (8) | secret key (64) | checksum (32))
//   the checksum is BLAKE2b-256 of "Ed" | key id | secret key.  With "Sc"
//   the last 104 bytes are encrypted with a password; gridtool reads and
//   writes only the unencrypted form (minisign -W), kept mode 0600.
// Signature file (four lines):
//   untrusted comment: <text>
//   base64("ED" | key id (8) | signature (64) of BLAKE2b-512 of the file)
//     (or "Ed" | key id | signature of the file itself, the older form)
//   trusted comment: <text>
//   base64(signature (64) of the signature above | the trusted comment)
// The key id names the key pair; a signature by another key is refused
// before any check.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "baseutil/export.h"
#include "baseutil/status.h"

namespace mapgrid::install {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId id{};
  std::array<unsigned char, 32> key{};
};

struct SecretKey {
  KeyId id{};
  std::array<unsigned char, 64> key{};  // libsodium's form: seed, then public key
  MAPGRID_API ~SecretKey();              // wipes the key
};

// The key id as minisign shows it: the id read as a little-endian number,
// in upper-case hex without leading zeros (an id whose last byte is below
// 0x10 has fewer than 16 digits).
MAPGRID_API std::string KeyIdText(const KeyId& id);

// A new key pair.
MAPGRID_API void GenerateKeyPair(PublicKey& publicKey, SecretKey& secretKey);

// The files' texts.
MAPGRID_API std::string EncodePublicKey(const PublicKey& key);
MAPGRID_API std::string EncodeSecretKey(const SecretKey& key);

// A key from a file's text; `what` names the file in a failure (cause 0:
// not a key of this kind, a damaged one, an encrypted secret key).
MAPGRID_API Status DecodePublicKey(const std::string& text, const std::string& what, PublicKey& key);
MAPGRID_API Status DecodeSecretKey(const std::string& text, const std::string& what, SecretKey& key);

// A key read from the file `path`.
MAPGRID_API Status ReadPublicKey(const std::string& path, PublicKey& key);
MAPGRID_API Status ReadSecretKey(const std::string& path, SecretKey& key);

// The signature file's text of `message` (the pre-hashed "ED" form); the
// trusted comment is "timestamp:<seconds>\tfile:<fileName>\thashed".
MAPGRID_API std::string SignMessage(const SecretKey& key, const std::vector<unsigned char>& message,
                                    const std::string& fileName, int64_t timestamp);

// Whether `signature` (a signature file's text) is a valid signature of
// `message` by `key`, its global signature over the trusted comment
// included.  The failure's text says what is wrong, naming `what` (the
// signature file): not a signature, another key's (with both ids), or not
// matching.
MAPGRID_API Status VerifyMessage(const PublicKey& key, const std::vector<unsigned char>& message,
                                 const std::string& signature, const std::string& what);

}  // namespace mapgrid::install
