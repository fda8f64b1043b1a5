// AES-256-CBC encryption and the system's preferred random generator.
// Windows: Bcrypt.dll loaded at run time; Linux: OpenSSL. Replaceable so
// tests can make either fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Statuses in the system's numbering; 0 is success.
inline constexpr std::uint32_t kCipherOk = 0;
inline constexpr std::uint32_t kCipherUnsuccessful = 0xC0000001;
inline constexpr std::uint32_t kCipherNoMemory = 0xC0000017;
inline constexpr std::uint32_t kCipherNotFound = 0xC0000225;  // library or an entry point missing

class Cipher {
 public:
  virtual ~Cipher() = default;
  // False when the cipher library or one of the functions it needs is missing.
  virtual bool Available() = 0;
  // Fills data from the system's preferred random generator.
  virtual std::uint32_t Random(std::uint8_t* data, std::size_t size) = 0;
  // Encrypts plain with AES (CBC, PKCS#7 padding) under key (32 bytes: AES-256)
  // with a fresh random IV of one block. On success iv and cipher hold the
  // IV and the ciphertext; on failure both are empty.
  virtual std::uint32_t Encrypt(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* plain,
                                std::size_t plainSize, std::vector<std::uint8_t>& iv,
                                std::vector<std::uint8_t>& cipher) = 0;
};

Cipher& CurrentCipher();

class ScopedCipherOverride {
 public:
  explicit ScopedCipherOverride(Cipher& cipher);
  ~ScopedCipherOverride();
  ScopedCipherOverride(const ScopedCipherOverride&) = delete;
  ScopedCipherOverride& operator=(const ScopedCipherOverride&) = delete;

 private:
  Cipher* previous_;
};

// Overwrites size bytes at data with zeros in a way the compiler keeps.
void SecureZero(void* data, std::size_t size);

}  // namespace platform
