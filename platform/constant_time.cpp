#include "platform/constant_time.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>

namespace halv {

bool EqualInConstantTime(std::string_view a, std::string_view b) {
  // Digests first, so texts of different lengths take the same path as equal-length ones.
  std::array<unsigned char, SHA256_DIGEST_LENGTH> da{};
  std::array<unsigned char, SHA256_DIGEST_LENGTH> db{};
  SHA256(reinterpret_cast<const unsigned char*>(a.data()), a.size(), da.data());
  SHA256(reinterpret_cast<const unsigned char*>(b.data()), b.size(), db.data());
  const bool digests_equal = CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
  return digests_equal & (a.size() == b.size());
}

}  // namespace halv
