// SHA-256 of bytes in memory, through OpenSSL's libcrypto (EVP): the hash a
// manifest names its records and their source by. libcrypto is loaded when
// a hash is first asked for, not when the program starts: only a manifest
// needs it, and travok's start would otherwise pay for its relocations
// (about a third of a small file's run).
#ifndef TRAVOK_SHA256_H
#define TRAVOK_SHA256_H

#include <cstddef>
#include <string>

// Whether libcrypto is there to hash with (loaded at the first call); false
// with the loader's reason in *why.
bool sha256_ready(std::string *why);

// The 64 lowercase hexadecimal digits of the SHA-256 of `size` bytes at
// `data`; empty where libcrypto cannot be loaded (sha256_ready() says why)
// or fails (it does not for a digest in memory, but its interface says it
// may).
std::string sha256_hex(const void *data, size_t size);

inline std::string sha256_hex(const std::string &bytes) {
  return sha256_hex(bytes.data(), bytes.size());
}

#endif
