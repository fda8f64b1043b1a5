/* What TlvISP and its kernel driver TlvDrv103 agree on: names, device-control
   codes, the request envelope, the PCI request record and the shared key.
   Plain C so that the driver includes it too.

   The key protects nothing by itself (anyone can read it from the program);
   only administrators may open the device, and the driver does one narrow
   thing. Never print or log it. */
#ifndef TLVDRV103_PROTOCOL_H
#define TLVDRV103_PROTOCOL_H

#define TLVDRV103_NAME "TlvDrv103"

/* Device type 0x22, buffered, read and write access. */
#define TLVDRV103_IOCTL_ENVELOPE 0x22EC00u /* function 0xB00: carries an envelope */
#define TLVDRV103_INNER_READ_PCI 0x22E840u /* function 0xA10: read a PCI register */

/* The request envelope (input of TLVDRV103_IOCTL_ENVELOPE); numbers are
   little-endian. */
#define TLVDRV103_ENVELOPE_SIZE 104
#define TLVDRV103_IV_LENGTH_AT 2
#define TLVDRV103_IV_AT 6
#define TLVDRV103_IV_LENGTH 16
#define TLVDRV103_KEY_PART_AT 27
#define TLVDRV103_KEY_PART_LENGTH 16
#define TLVDRV103_CIPHER_LENGTH_AT 98
#define TLVDRV103_CIPHER_LENGTH 48
#define TLVDRV103_CIPHER_AT (TLVDRV103_CIPHER_LENGTH_AT - TLVDRV103_CIPHER_LENGTH)

/* The inner request (the plaintext): code at 0, input record from 8. */
#define TLVDRV103_INNER_SIZE 40
#define TLVDRV103_INNER_INPUT_AT 8
#define TLVDRV103_INNER_INPUT_MAX (TLVDRV103_INNER_SIZE - TLVDRV103_INNER_INPUT_AT)

/* The key: 32 hexadecimal characters used as 32 key bytes; per request the
   key part replaces bytes 13 to 28. */
#define TLVDRV103_KEY_LENGTH 32
#define TLVDRV103_KEY_PART_KEY_AT 13
#if defined(__GNUC__)
__attribute__((unused))
#endif
static const char kTlvDrv103Key[TLVDRV103_KEY_LENGTH + 1] = "d5f58e74236107b482e219348db35a87";

/* The PCI configuration request: input record of TLVDRV103_INNER_READ_PCI and
   output of the device-control call. */
#define TLVDRV103_PCI_REQUEST_SIZE 12
#define TLVDRV103_PCI_OFFSET_LIMIT 256
typedef struct TlvDrv103PciRequest {
  unsigned char bus;
  unsigned char device;
  unsigned char function;
  unsigned char reserved1;
  unsigned short offset;
  unsigned short reserved2;
  unsigned int value;
} TlvDrv103PciRequest;

#ifdef __cplusplus
static_assert(sizeof(TlvDrv103PciRequest) == TLVDRV103_PCI_REQUEST_SIZE, "PCI request is 12 bytes");
static_assert(TLVDRV103_IV_AT + TLVDRV103_IV_LENGTH <= TLVDRV103_KEY_PART_AT, "IV before key part");
static_assert(TLVDRV103_KEY_PART_AT + TLVDRV103_KEY_PART_LENGTH <= TLVDRV103_CIPHER_AT, "key part before ciphertext");
static_assert(TLVDRV103_CIPHER_LENGTH_AT + 4 <= TLVDRV103_ENVELOPE_SIZE, "envelope holds the length");
static_assert(TLVDRV103_KEY_PART_KEY_AT + TLVDRV103_KEY_PART_LENGTH <= TLVDRV103_KEY_LENGTH, "key part inside key");
#else
_Static_assert(sizeof(TlvDrv103PciRequest) == TLVDRV103_PCI_REQUEST_SIZE, "PCI request is 12 bytes");
#endif

#endif
