// SHA-256 of an input, for the batch report (OpenSSL's libcrypto).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace dcafft::host {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view bytes);
  std::string HexDigest();  // ends the digest

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace dcafft::host
