// MD5 through the platform's CNG functions.
#include <windows.h>
#include <bcrypt.h>

#include "platform/md5.hpp"

namespace platform {

std::optional<Md5Digest> Md5(const void* data, std::size_t size) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0))) return std::nullopt;
  std::optional<Md5Digest> result;
  DWORD digestLength = 0;
  ULONG got = 0;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCRYPT_SUCCESS(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&digestLength),
                                       sizeof digestLength, &got, 0)) &&
      digestLength == 16 && size <= 0xFFFFFFFFu &&
      BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
    Md5Digest digest{};
    if (BCRYPT_SUCCESS(BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(size), 0)) &&
        BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
      result = digest;
    }
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return result;
}

}  // namespace platform
