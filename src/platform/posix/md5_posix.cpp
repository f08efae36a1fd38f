// MD5 through OpenSSL's digest interface.
#include <openssl/evp.h>

#include "platform/md5.hpp"

namespace platform {

std::optional<Md5Digest> Md5(const void* data, std::size_t size) {
  Md5Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr) != 1 || length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace platform
