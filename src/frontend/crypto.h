// The secrets of an account: the account key that names a player file, the salts and
// salted password digests kept in it, their comparison, and the wiping of password
// bytes once they have been used.
//
// Thread safety: every function keeps no state and may run on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veskar::frontend {

// A SHA-512 digest.
using Digest = std::array<unsigned char, 64>;

// The account key of an account ID as typed: its MD5 digest in 32 lower-case
// hexadecimal digits. The ID is case-sensitive.
std::string AccountKey(std::string_view account_id);

// Fills out with bytes from the system's cryptographic random source. Returns false
// when the source fails; out is then not to be used.
using RandomSource = std::function<bool(std::span<unsigned char> out)>;
bool SystemRandom(std::span<unsigned char> out);

// A salt of length printable ASCII characters from "!" to "~", made from fresh bytes
// of random: each byte b becomes (b AND 127) OR 32, and a position that would be a
// blank or DEL is drawn again. nullopt when the random source fails (a salt is never
// made from anything but fresh random bytes).
std::optional<std::string> MakeSalt(size_t length, const RandomSource& random = SystemRandom);

// The SHA-512 digest of salt followed by password. The joined copy is wiped before
// returning; password itself is left to the caller.
Digest PasswordDigest(std::string_view salt, std::string_view password);

// The digest in URL-safe Base64 with "=" padding (88 characters).
std::string EncodeDigest(const Digest& digest);

// The costs of an argon2id hash: memory in KiB and passes over it. Values below
// argon2's minimum are raised to it.
struct HashCost {
  int64_t memory_kib = 19456;
  int64_t time = 2;
};

// How a password is stored in the player file's Password field.
enum class PasswordScheme {
  kSha512,    // the salted digest of PasswordDigest in URL-safe Base64
  kArgon2id,  // an encoded argon2id string, "$argon2id$v=19$m=...", with its own salt
};

// The Password field for password under scheme. salt is the account's Salt, which
// the SHA-512 digest is taken over; an argon2id string gets 16 fresh random bytes of
// its own. nullopt when the random source or the hash fails. Takes tens of
// milliseconds under kArgon2id: never call it on a loop that others wait for.
std::optional<std::string> HashPassword(PasswordScheme scheme, std::string_view salt,
                                        std::string_view password, HashCost cost = {});

// What checking a typed password against a stored one found.
struct PasswordCheck {
  bool match = false;   // the password is the account's
  bool rehash = false;  // it matched, but is not stored as scheme with cost asks
};

// Checks password against the stored Password field, of either kind (an argon2id
// string is told by its "$argon2id$" start), in time that does not depend on where
// they differ. rehash is set on a match that is stored otherwise than scheme with
// cost would store it; a SHA-512 field is never wanted again under kArgon2id, and
// is kept as it is under kSha512.
PasswordCheck CheckPassword(std::string_view salt, std::string_view stored,
                            std::string_view password, PasswordScheme scheme, HashCost cost = {});

// The scheme and costs that the settings (Login.PasswordHash and the argon2 costs)
// ask for new passwords.
PasswordScheme StoredScheme();
HashCost StoredCost();

// Whether a and b hold the same bytes, in time that depends only on their lengths.
bool SameBytes(std::string_view a, std::string_view b);
bool SameBytes(const Digest& a, const Digest& b);

// Overwrites every byte with 0 in a way the compiler cannot drop.
void Zero(std::span<char> bytes);
void Zero(std::string& s);
void Zero(Digest& d);

}  // namespace veskar::frontend
