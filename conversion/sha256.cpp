// SHA-256 through libcrypto's EVP interface.
#include "sha256.h"

#include <openssl/evp.h>

// Hashes the buffer in one EVP_Digest call, then spells each byte as two digits, high four bits
// first, so a byte 0xa5 becomes "a5".
std::string sha256_hex(const void *data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
    return "";
  static const char digits[] = "0123456789abcdef";
  std::string hex(2 * length, '0');
  for (unsigned int i = 0; i < length; i++) {
    hex[2 * i] = digits[digest[i] >> 4];
    hex[2 * i + 1] = digits[digest[i] & 15];
  }
  return hex;
}
