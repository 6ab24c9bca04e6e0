// SHA-256 through Windows' own cryptography (BCrypt), as there is no
// OpenSSL for mingw-w64: the same digests as digest.cpp.
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>

#include "system/digest.h"

namespace dcafft::host {

struct Sha256::Context {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Context() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (BCryptOpenAlgorithmProvider(&context_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
      BCryptCreateHash(context_->algorithm, &context_->hash, nullptr, 0, nullptr, 0, 0) != 0)
    std::abort();
}

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
  // BCryptHashData takes at most 4 GiB a call.
  while (!bytes.empty()) {
    const ULONG size = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(bytes.size());
    BCryptHashData(context_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), size, 0);
    bytes.remove_prefix(size);
  }
}

std::string Sha256::HexDigest() {
  unsigned char digest[32];
  BCryptFinishHash(context_->hash, digest, sizeof digest, 0);
  std::string hex;
  for (unsigned char byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

}  // namespace dcafft::host
