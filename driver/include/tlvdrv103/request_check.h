/* The driver's whole check of one device-control request: code, buffer
   sizes, the envelope's length fields, decryption and its padding, the inner
   request code and the PCI address ranges. Plain C without any library, so
   that the kernel driver and native test programs run the same code; only
   the AES-256-CBC block decryption is handed in. */
#ifndef TLVDRV103_REQUEST_CHECK_H
#define TLVDRV103_REQUEST_CHECK_H

#include "tlvdrv103/protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum TlvDrv103Verdict {
  TLVDRV103_ACCEPTED = 0,
  TLVDRV103_WRONG_CODE,       /* not the envelope's device-control code */
  TLVDRV103_WRONG_SIZE,       /* buffer sizes, no buffer, or the envelope's length fields */
  TLVDRV103_NOT_DECRYPTED,    /* cipher failure, bad padding or wrong plaintext length */
  TLVDRV103_WRONG_INNER_CODE, /* decrypted, but not a PCI read */
  TLVDRV103_OUT_OF_RANGE      /* a PCI read past the register space, device 31 or function 7 */
} TlvDrv103Verdict;

/* Decrypts exactly TLVDRV103_CIPHER_LENGTH bytes with AES-256-CBC under key
   (TLVDRV103_KEY_LENGTH bytes) and iv (TLVDRV103_IV_LENGTH bytes), padding
   left in place. Non-zero on success. */
typedef int (*TlvDrv103DecryptFn)(void *context, const unsigned char *key, const unsigned char *iv,
                                  const unsigned char *cipher, unsigned char *plain);

/* Checks the request; on TLVDRV103_ACCEPTED *request holds the PCI read to
   make (its value field 0). Reads input only within inputLength bytes and
   wipes every copy of the key and the plaintext it made. */
TlvDrv103Verdict TlvDrv103CheckRequest(unsigned int code, const unsigned char *input, unsigned int inputLength,
                                       unsigned int outputLength, TlvDrv103DecryptFn decrypt, void *context,
                                       TlvDrv103PciRequest *request);

#ifdef __cplusplus
}
#endif

#endif
