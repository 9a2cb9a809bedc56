// SHA-256 through libcrypto's EVP interface, the library loaded at the
// first hash (see sha256.h).
#include "sha256.h"

#include <dlfcn.h>
#include <openssl/evp.h>

namespace {

// The two functions of libcrypto a digest needs, with the types its header
// declares them with.
struct crypto_t {
  decltype(&EVP_Digest) digest = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  std::string why; // why they are not there
};

// Loaded once, by whichever thread asks first (a function-local static is
// initialised once); never unloaded. TRAVOK_LIBCRYPTO is the name of the
// library the build found, with the version of its interface
// (libcrypto.so.3).
const crypto_t &crypto() {
  static const crypto_t c = [] {
    crypto_t l;
    void *lib = dlopen(TRAVOK_LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char *e = dlerror();
      l.why = e != nullptr ? e : "cannot load " TRAVOK_LIBCRYPTO;
      return l;
    }
    l.digest = reinterpret_cast<decltype(&EVP_Digest)>(dlsym(lib, "EVP_Digest"));
    l.sha256 = reinterpret_cast<decltype(&EVP_sha256)>(dlsym(lib, "EVP_sha256"));
    if (l.digest == nullptr || l.sha256 == nullptr) {
      l.digest = nullptr;
      l.why = TRAVOK_LIBCRYPTO " has no EVP_Digest or EVP_sha256";
    }
    return l;
  }();
  return c;
}

} // namespace

bool sha256_ready(std::string *why) {
  const crypto_t &c = crypto();
  if (c.digest != nullptr)
    return true;
  if (why != nullptr)
    *why = c.why;
  return false;
}

std::string sha256_hex(const void *data, size_t size) {
  const crypto_t &c = crypto();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (c.digest == nullptr || c.digest(data, size, digest, &length, c.sha256(), nullptr) != 1 ||
      length != 32)
    return "";
  static const char digits[] = "0123456789abcdef";
  std::string hex(2 * length, '0');
  for (unsigned int i = 0; i < length; i++) {
    hex[2 * i] = digits[digest[i] >> 4];
    hex[2 * i + 1] = digits[digest[i] & 15];
  }
  return hex;
}
