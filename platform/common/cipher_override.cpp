#include "platform/cipher.h"

namespace platform {

Cipher& SystemCipher();  // the backend's own

namespace {
Cipher* g_override = nullptr;
}

Cipher& CurrentCipher() { return g_override ? *g_override : SystemCipher(); }

ScopedCipherOverride::ScopedCipherOverride(Cipher& value) : previous_(g_override) { g_override = &value; }

ScopedCipherOverride::~ScopedCipherOverride() { g_override = previous_; }

}  // namespace platform

namespace platform {

void SecureZero(void* data, std::size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size-- != 0) *p++ = 0;
}

}  // namespace platform
