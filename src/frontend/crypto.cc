#include "frontend/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <string>

namespace veskar::frontend {

namespace {

// The digest of data by md; md_size bytes are written to out.
void Hash(const EVP_MD* md, std::string_view data, unsigned char* out) {
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
}

// A random byte mapped into 32..127: (b AND 127) OR 32.
unsigned char MapSaltByte(unsigned char b) { return static_cast<unsigned char>((b & 127) | 32); }

}  // namespace

std::string AccountKey(std::string_view account_id) {
  unsigned char md[16];
  Hash(EVP_md5(), account_id, md);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key(32, '0');
  for (size_t i = 0; i < 16; ++i) {
    key[2 * i] = kHex[md[i] >> 4];
    key[2 * i + 1] = kHex[md[i] & 15];
  }
  return key;
}

bool SystemRandom(std::span<unsigned char> out) {
  // RAND_bytes takes an int count; salts are far shorter, but never trust a length.
  while (!out.empty()) {
    size_t n = out.size() < size_t{INT_MAX} ? out.size() : size_t{INT_MAX};
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) return false;
    out = out.subspan(n);
  }
  return true;
}

std::optional<std::string> MakeSalt(size_t length, const RandomSource& random) {
  std::string salt(length, '\0');
  auto bytes = std::span(reinterpret_cast<unsigned char*>(salt.data()), salt.size());
  if (!random(bytes)) {
    Zero(salt);
    return std::nullopt;
  }
  for (unsigned char& b : bytes) {
    b = MapSaltByte(b);
    while (b == 32 || b == 127) {
      unsigned char fresh = 0;
      if (!random(std::span(&fresh, 1))) {
        Zero(salt);
        return std::nullopt;
      }
      b = MapSaltByte(fresh);
    }
  }
  return salt;
}

Digest PasswordDigest(std::string_view salt, std::string_view password) {
  std::string salted;
  salted.reserve(salt.size() + password.size());
  salted.append(salt).append(password);
  Digest d{};
  Hash(EVP_sha512(), salted, d.data());
  Zero(salted);
  return d;
}

std::string EncodeDigest(const Digest& digest) {
  // 64 bytes give 88 characters and a terminating NUL.
  unsigned char out[4 * ((sizeof(Digest) + 2) / 3) + 1];
  int n = EVP_EncodeBlock(out, digest.data(), static_cast<int>(digest.size()));
  std::string s(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  for (char& c : s) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return s;
}

bool SameBytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool SameBytes(const Digest& a, const Digest& b) {
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void Zero(std::span<char> bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

void Zero(std::string& s) { Zero(std::span(s.data(), s.size())); }

void Zero(Digest& d) { OPENSSL_cleanse(d.data(), d.size()); }

}  // namespace veskar::frontend
