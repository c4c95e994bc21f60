#include "frontend/crypto.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <string>

#include "config/config.h"

namespace veskar::frontend {

namespace {

// The digest of data by md; md_size bytes are written to out.
void Hash(const EVP_MD* md, std::string_view data, unsigned char* out) {
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
}

// A random byte mapped into 32..127: (b AND 127) OR 32.
unsigned char MapSaltByte(unsigned char b) { return static_cast<unsigned char>((b & 127) | 32); }

constexpr std::string_view kArgon2idPrefix = "$argon2id$";
constexpr size_t kArgon2SaltLength = 16;
constexpr size_t kArgon2HashLength = 32;

// The costs as argon2 takes them, raised to its minimum and kept within 32 bits.
uint32_t Memory(const HashCost& c) {
  return static_cast<uint32_t>(std::clamp<int64_t>(c.memory_kib, ARGON2_MIN_MEMORY, 1 << 30));
}
uint32_t Passes(const HashCost& c) {
  return static_cast<uint32_t>(std::clamp<int64_t>(c.time, ARGON2_MIN_TIME, 1 << 20));
}

// The number after name= in the parameters of an encoded string ("m=19456,t=2,p=1"),
// or -1.
int64_t Param(std::string_view encoded, std::string_view name) {
  // "$argon2id$v=19$m=19456,t=2,p=1$salt$hash": the parameters are the fourth part.
  size_t start = encoded.find('$', kArgon2idPrefix.size());
  if (start == std::string_view::npos) return -1;
  std::string_view params = encoded.substr(start + 1);
  params = params.substr(0, params.find('$'));
  while (!params.empty()) {
    std::string_view item = params.substr(0, params.find(','));
    params.remove_prefix(std::min(params.size(), item.size() + 1));
    if (item.size() > name.size() && item.substr(0, name.size()) == name &&
        item[name.size()] == '=') {
      int64_t v = -1;
      std::string_view digits = item.substr(name.size() + 1);
      if (std::from_chars(digits.data(), digits.data() + digits.size(), v).ec != std::errc{}) {
        return -1;
      }
      return v;
    }
  }
  return -1;
}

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

std::optional<std::string> HashPassword(PasswordScheme scheme, std::string_view salt,
                                        std::string_view password, HashCost cost) {
  if (scheme == PasswordScheme::kSha512) {
    Digest d = PasswordDigest(salt, password);
    std::string s = EncodeDigest(d);
    Zero(d);
    return s;
  }
  unsigned char own_salt[kArgon2SaltLength];
  if (!SystemRandom(own_salt)) return std::nullopt;
  const uint32_t m = Memory(cost), t = Passes(cost);
  std::string encoded(argon2_encodedlen(t, m, 1, kArgon2SaltLength, kArgon2HashLength, Argon2_id),
                      '\0');
  int rc =
      argon2id_hash_encoded(t, m, 1, password.data(), password.size(), own_salt, sizeof own_salt,
                            kArgon2HashLength, encoded.data(), encoded.size());
  OPENSSL_cleanse(own_salt, sizeof own_salt);
  if (rc != ARGON2_OK) return std::nullopt;
  encoded.resize(encoded.find('\0'));
  return encoded;
}

PasswordCheck CheckPassword(std::string_view salt, std::string_view stored,
                            std::string_view password, PasswordScheme scheme, HashCost cost) {
  PasswordCheck check;
  if (stored.substr(0, kArgon2idPrefix.size()) == kArgon2idPrefix) {
    // argon2 wants a terminated string; it compares the hashes in constant time.
    std::string encoded(stored);
    check.match = argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
    check.rehash = check.match && scheme == PasswordScheme::kArgon2id &&
                   (Param(stored, "m") != int64_t{Memory(cost)} ||
                    Param(stored, "t") != int64_t{Passes(cost)} || Param(stored, "p") != 1);
    return check;
  }
  Digest digest = PasswordDigest(salt, password);
  std::string typed = EncodeDigest(digest);
  Zero(digest);
  check.match = SameBytes(typed, stored);
  Zero(typed);
  check.rehash = check.match && scheme == PasswordScheme::kArgon2id;
  return check;
}

PasswordScheme StoredScheme() {
  return config::Login.PasswordHash == config::HashKind::kArgon2id ? PasswordScheme::kArgon2id
                                                                   : PasswordScheme::kSha512;
}

HashCost StoredCost() { return {config::Login.Argon2Memory, config::Login.Argon2Time}; }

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
