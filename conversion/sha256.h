// SHA-256 of bytes in memory, through OpenSSL's libcrypto (EVP): the hash a
// manifest names its records and their source by.
#ifndef TRAVOK_SHA256_H
#define TRAVOK_SHA256_H

#include <cstddef>
#include <string>

// The 64 lowercase hexadecimal digits of the SHA-256 of `size` bytes at
// `data`; empty if libcrypto fails (it does not for a digest in memory, but
// its interface says it may).
std::string sha256_hex(const void *data, size_t size);

inline std::string sha256_hex(const std::string &bytes) {
  return sha256_hex(bytes.data(), bytes.size());
}

#endif
