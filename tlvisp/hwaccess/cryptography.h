// AES-256 and random bytes for the driver channel (unit Cryptmodule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/cipher.h"

class TCryptography {
 public:
  // Binds the system's cipher library (or the one a test installed).
  TCryptography();
  virtual ~TCryptography();
  TCryptography(const TCryptography&) = delete;
  TCryptography& operator=(const TCryptography&) = delete;

  // False when the library or one of its functions is missing.
  bool Available() const { return available_; }

  // Fills buffer from the system's preferred random generator; 0 on success.
  std::uint32_t Random(std::uint8_t* buffer, std::size_t length);

  // AES-CBC with PKCS#7 padding under a fresh random IV; 0 on success, when
  // iv and cipher are the caller's. 40 bytes of plaintext give 48.
  std::uint32_t Encrypt(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* plaintext,
                        std::size_t plaintextLength, std::vector<std::uint8_t>& iv, std::vector<std::uint8_t>& cipher);

 private:
  platform::Cipher& cipher_;
  bool available_;
};
