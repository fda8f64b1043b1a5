#include <windows.h>

#include <cstring>

#include "platform/cipher.h"
#include "system_library.h"

namespace platform {
namespace {

using BcryptHandle = void*;
using GenerateSymmetricKeyFn = LONG(WINAPI*)(BcryptHandle, BcryptHandle*, UCHAR*, ULONG, UCHAR*, ULONG, ULONG);
using SetPropertyFn = LONG(WINAPI*)(BcryptHandle, LPCWSTR, UCHAR*, ULONG, ULONG);
using GetPropertyFn = LONG(WINAPI*)(BcryptHandle, LPCWSTR, UCHAR*, ULONG, ULONG*, ULONG);
using EncryptFn = LONG(WINAPI*)(BcryptHandle, UCHAR*, ULONG, void*, UCHAR*, ULONG, UCHAR*, ULONG, ULONG*, ULONG);
using DestroyKeyFn = LONG(WINAPI*)(BcryptHandle);
using DecryptFn = EncryptFn;
using OpenAlgorithmProviderFn = LONG(WINAPI*)(BcryptHandle*, LPCWSTR, LPCWSTR, ULONG);
using GenRandomFn = LONG(WINAPI*)(BcryptHandle, UCHAR*, ULONG, ULONG);
using CloseAlgorithmProviderFn = LONG(WINAPI*)(BcryptHandle, ULONG);

constexpr ULONG kBlockPadding = 0x00000001;          // BCRYPT_BLOCK_PADDING
constexpr ULONG kUseSystemPreferredRng = 0x00000002;  // BCRYPT_USE_SYSTEM_PREFERRED_RNG

template <typename Fn>
bool Bind(HMODULE library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
  return fn != nullptr;
}

// Bcrypt.dll from the system folder, loaded on first use; every function looked up by name.
class BcryptCipher final : public Cipher {
 public:
  BcryptCipher() {
    library_ = win32::LoadSystemLibrary("Bcrypt.dll");
    if (library_ == nullptr) return;
    available_ = Bind(library_, "BCryptGenerateSymmetricKey", generateSymmetricKey_) &
                 Bind(library_, "BCryptSetProperty", setProperty_) & Bind(library_, "BCryptGetProperty", getProperty_) &
                 Bind(library_, "BCryptEncrypt", encrypt_) & Bind(library_, "BCryptDestroyKey", destroyKey_) &
                 Bind(library_, "BCryptDecrypt", decrypt_) &
                 Bind(library_, "BCryptOpenAlgorithmProvider", openAlgorithmProvider_) &
                 Bind(library_, "BCryptGenRandom", genRandom_) &
                 Bind(library_, "BCryptCloseAlgorithmProvider", closeAlgorithmProvider_);
  }
  ~BcryptCipher() override {
    if (library_ != nullptr) ::FreeLibrary(library_);
  }

  bool Available() override { return available_; }

  std::uint32_t Random(std::uint8_t* data, std::size_t size) override {
    if (!available_) return kCipherNotFound;
    if (size > MAXDWORD) return kCipherUnsuccessful;
    return static_cast<std::uint32_t>(genRandom_(nullptr, data, static_cast<ULONG>(size), kUseSystemPreferredRng));
  }

  std::uint32_t Encrypt(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* plain, std::size_t plainSize,
                        std::vector<std::uint8_t>& iv, std::vector<std::uint8_t>& cipher) override {
    iv.clear();
    cipher.clear();
    if (!available_) return kCipherNotFound;
    if (keySize > MAXDWORD || plainSize > MAXDWORD / 2) return kCipherUnsuccessful;
    BcryptHandle algorithm = nullptr;
    LONG status = openAlgorithmProvider_(&algorithm, L"AES", nullptr, 0);
    if (status != 0) return static_cast<std::uint32_t>(status);

    BcryptHandle keyObject = nullptr;
    std::vector<std::uint8_t> freshIv;
    std::vector<std::uint8_t> scratchIv;
    std::vector<std::uint8_t> out;
    DWORD blockLength = 0;
    ULONG got = 0;
    status = getProperty_(algorithm, L"BlockLength", reinterpret_cast<UCHAR*>(&blockLength), sizeof blockLength, &got, 0);
    if (status == 0 && (got != sizeof blockLength || blockLength == 0 || blockLength > 256)) {
      status = static_cast<LONG>(kCipherUnsuccessful);
    }
    if (status == 0) {
      freshIv.resize(blockLength);
      status = genRandom_(nullptr, freshIv.data(), blockLength, kUseSystemPreferredRng);
    }
    // Vista and Server 2008 take no key without a key-object buffer of the
    // provider's size; later systems accept one too.
    DWORD objectLength = 0;
    std::vector<std::uint8_t> object;
    if (status == 0) {
      got = 0;
      status = getProperty_(algorithm, L"ObjectLength", reinterpret_cast<UCHAR*>(&objectLength), sizeof objectLength,
                            &got, 0);
      if (status == 0 && (got != sizeof objectLength || objectLength == 0 || objectLength > 0x100000)) {
        status = static_cast<LONG>(kCipherUnsuccessful);
      }
    }
    if (status == 0) {
      object.resize(objectLength);
      status = generateSymmetricKey_(algorithm, &keyObject, object.data(), objectLength, const_cast<UCHAR*>(key),
                                     static_cast<ULONG>(keySize), 0);
    }
    ULONG cipherSize = 0;
    if (status == 0) {
      // The call may update the IV it is given: hand it a copy.
      scratchIv = freshIv;
      status = encrypt_(keyObject, const_cast<UCHAR*>(plain), static_cast<ULONG>(plainSize), nullptr, scratchIv.data(),
                        blockLength, nullptr, 0, &cipherSize, kBlockPadding);
    }
    if (status == 0) {
      out.resize(cipherSize);
      scratchIv = freshIv;
      status = encrypt_(keyObject, const_cast<UCHAR*>(plain), static_cast<ULONG>(plainSize), nullptr, scratchIv.data(),
                        blockLength, out.data(), cipherSize, &cipherSize, kBlockPadding);
      if (status == 0 && cipherSize != out.size()) status = static_cast<LONG>(kCipherUnsuccessful);
    }
    if (status == 0) {
      iv = std::move(freshIv);
      cipher = std::move(out);
    } else {
      SecureZero(out.data(), out.size());
    }
    if (keyObject != nullptr) destroyKey_(keyObject);
    // The key object held the expanded key.
    SecureZero(object.data(), object.size());
    SecureZero(scratchIv.data(), scratchIv.size());
    closeAlgorithmProvider_(algorithm, 0);
    return static_cast<std::uint32_t>(status);
  }

 private:
  HMODULE library_ = nullptr;
  bool available_ = false;
  GenerateSymmetricKeyFn generateSymmetricKey_ = nullptr;
  SetPropertyFn setProperty_ = nullptr;  // looked up with the rest, never called
  GetPropertyFn getProperty_ = nullptr;
  EncryptFn encrypt_ = nullptr;
  DestroyKeyFn destroyKey_ = nullptr;
  DecryptFn decrypt_ = nullptr;  // looked up with the rest, never called
  OpenAlgorithmProviderFn openAlgorithmProvider_ = nullptr;
  GenRandomFn genRandom_ = nullptr;
  CloseAlgorithmProviderFn closeAlgorithmProvider_ = nullptr;
};

}  // namespace

Cipher& SystemCipher() {
  static BcryptCipher cipher;
  return cipher;
}

}  // namespace platform
