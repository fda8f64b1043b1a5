/* TlvDrv103: reads one PCI configuration register per request for TlvISP.

   One device, one device-control code. The request arrives encrypted in a
   104-byte envelope; a request that does not decrypt to a well-formed PCI
   read is refused before PCI space is touched. Only SYSTEM and
   Administrators may open the device. Nothing is kept between requests;
   keys and plaintext are wiped after use. */
#include <ntifs.h>

#include "tlvdrv103/protocol.h"

/* The few CNG calls used, from cng.sys. */
typedef PVOID BCRYPT_ALG_HANDLE;
typedef PVOID BCRYPT_KEY_HANDLE;
NTSTATUS NTAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE *algorithm, LPCWSTR id, LPCWSTR implementation,
                                           ULONG flags);
NTSTATUS NTAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);
NTSTATUS NTAPI BCryptGenerateSymmetricKey(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE *key, PUCHAR object,
                                          ULONG objectLength, PUCHAR secret, ULONG secretLength, ULONG flags);
NTSTATUS NTAPI BCryptDestroyKey(BCRYPT_KEY_HANDLE key);
NTSTATUS NTAPI BCryptDecrypt(BCRYPT_KEY_HANDLE key, PUCHAR input, ULONG inputLength, PVOID padding, PUCHAR iv,
                             ULONG ivLength, PUCHAR output, ULONG outputLength, ULONG *result, ULONG flags);

#define kPoolTag 0x76446C54u /* "TlDv" */

#define TLV_WIDEN2(x) L##x
#define TLV_WIDEN(x) TLV_WIDEN2(x)

static const WCHAR kDeviceName[] = L"\\Device\\" TLV_WIDEN(TLVDRV103_NAME);
static const WCHAR kLinkName[] = L"\\DosDevices\\" TLV_WIDEN(TLVDRV103_NAME);

DRIVER_INITIALIZE DriverEntry;
static DRIVER_UNLOAD TlvUnload;
static DRIVER_DISPATCH TlvCreateClose;
static DRIVER_DISPATCH TlvDeviceControl;

/* Read through volatile pointers so the image always carries a relocation
   section, which the loader needs even when the code has no absolute
   address of its own. */
static PDRIVER_DISPATCH volatile gCreateClose = TlvCreateClose;
static PDRIVER_DISPATCH volatile gDeviceControl = TlvDeviceControl;

static void Wipe(void *data, SIZE_T size) {
  volatile UCHAR *p = (volatile UCHAR *)data;
  while (size-- != 0) *p++ = 0;
}

static ULONG Le32(const UCHAR *p) {
  return (ULONG)p[0] | (ULONG)p[1] << 8 | (ULONG)p[2] << 16 | (ULONG)p[3] << 24;
}

/* AES-256-CBC through the kernel's CNG, then the PKCS#7 padding removed. */
static NTSTATUS Decrypt(UCHAR *key, const UCHAR *ivIn, UCHAR *cipher, UCHAR *plain, ULONG *plainLength) {
  BCRYPT_ALG_HANDLE algorithm = NULL;
  BCRYPT_KEY_HANDLE keyObject = NULL;
  UCHAR iv[TLVDRV103_IV_LENGTH];
  ULONG length = 0;
  ULONG pad;
  ULONG i;
  NTSTATUS status;

  RtlCopyMemory(iv, ivIn, sizeof iv);
  *plainLength = 0;
  status = BCryptOpenAlgorithmProvider(&algorithm, L"AES", NULL, 0);
  if (NT_SUCCESS(status)) {
    status = BCryptGenerateSymmetricKey(algorithm, &keyObject, NULL, 0, key, TLVDRV103_KEY_LENGTH, 0);
  }
  if (NT_SUCCESS(status)) {
    status = BCryptDecrypt(keyObject, cipher, TLVDRV103_CIPHER_LENGTH, NULL, iv, sizeof iv, plain,
                           TLVDRV103_CIPHER_LENGTH, &length, 0);
  }
  /* The padding is checked here, every byte of it: cipher libraries differ
     in how much of it they look at. */
  if (NT_SUCCESS(status)) {
    status = length == TLVDRV103_CIPHER_LENGTH ? STATUS_SUCCESS : STATUS_DATA_ERROR;
  }
  if (NT_SUCCESS(status)) {
    pad = plain[TLVDRV103_CIPHER_LENGTH - 1];
    if (pad == 0 || pad > TLVDRV103_IV_LENGTH) status = STATUS_DATA_ERROR;
    for (i = 0; NT_SUCCESS(status) && i < pad; ++i) {
      if (plain[TLVDRV103_CIPHER_LENGTH - 1 - i] != pad) status = STATUS_DATA_ERROR;
    }
    if (NT_SUCCESS(status)) *plainLength = TLVDRV103_CIPHER_LENGTH - pad;
  }
  if (keyObject != NULL) BCryptDestroyKey(keyObject);
  if (algorithm != NULL) BCryptCloseAlgorithmProvider(algorithm, 0);
  Wipe(iv, sizeof iv);
  return status;
}

/* Decrypts the envelope, checks the inner request and reads the register.
   On success the request record, value filled in, goes to output. */
static NTSTATUS HandleEnvelope(UCHAR *buffer, ULONG_PTR *information) {
  UCHAR envelope[TLVDRV103_ENVELOPE_SIZE];
  UCHAR key[TLVDRV103_KEY_LENGTH];
  UCHAR plain[TLVDRV103_CIPHER_LENGTH];
  TlvDrv103PciRequest request;
  PCI_SLOT_NUMBER slot;
  ULONG plainLength = 0;
  ULONG value = 0;
  NTSTATUS status = STATUS_SUCCESS;

  RtlCopyMemory(envelope, buffer, sizeof envelope);
  RtlZeroMemory(&request, sizeof request);
  if (Le32(envelope + TLVDRV103_IV_LENGTH_AT) != TLVDRV103_IV_LENGTH ||
      Le32(envelope + TLVDRV103_CIPHER_LENGTH_AT) != TLVDRV103_CIPHER_LENGTH) {
    status = STATUS_INVALID_PARAMETER;
  }
  if (NT_SUCCESS(status)) {
    RtlCopyMemory(key, kTlvDrv103Key, sizeof key);
    RtlCopyMemory(key + TLVDRV103_KEY_PART_KEY_AT, envelope + TLVDRV103_KEY_PART_AT, TLVDRV103_KEY_PART_LENGTH);
    status = Decrypt(key, envelope + TLVDRV103_IV_AT, envelope + TLVDRV103_CIPHER_AT, plain, &plainLength);
    Wipe(key, sizeof key);
    /* A wrong key or a damaged envelope fails the padding check or leaves a
       plaintext of the wrong length. */
    if (!NT_SUCCESS(status) || plainLength != TLVDRV103_INNER_SIZE) status = STATUS_ACCESS_DENIED;
  }
  if (NT_SUCCESS(status)) {
    RtlCopyMemory(&request, plain + TLVDRV103_INNER_INPUT_AT, sizeof request);
    if (Le32(plain) != TLVDRV103_INNER_READ_PCI) {
      status = STATUS_INVALID_DEVICE_REQUEST;
    } else if (request.offset >= TLVDRV103_PCI_OFFSET_LIMIT || request.device > 31 || request.function > 7) {
      status = STATUS_INVALID_PARAMETER;
    }
  }
  if (NT_SUCCESS(status)) {
    slot.u.AsULONG = 0;
    slot.u.bits.DeviceNumber = request.device;
    slot.u.bits.FunctionNumber = request.function;
    if (HalGetBusDataByOffset(PCIConfiguration, request.bus, slot.u.AsULONG, &value, request.offset,
                              sizeof value) != sizeof value) {
      status = STATUS_NO_SUCH_DEVICE;
    } else {
      request.value = value;
      RtlCopyMemory(buffer, &request, sizeof request);
      *information = sizeof request;
    }
  }
  Wipe(envelope, sizeof envelope);
  Wipe(plain, sizeof plain);
  Wipe(&request, sizeof request);
  return status;
}

static NTSTATUS NTAPI TlvDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  UCHAR *buffer = (UCHAR *)irp->AssociatedIrp.SystemBuffer;
  ULONG_PTR information = 0;
  NTSTATUS status;
  (void)device;

  if (code != TLVDRV103_IOCTL_ENVELOPE) {
    status = STATUS_INVALID_DEVICE_REQUEST;
  } else if (inLength != TLVDRV103_ENVELOPE_SIZE || outLength != TLVDRV103_PCI_REQUEST_SIZE || buffer == NULL) {
    status = STATUS_INVALID_PARAMETER;
  } else {
    status = HandleEnvelope(buffer, &information);
  }
  if (buffer != NULL && inLength >= TLVDRV103_ENVELOPE_SIZE && information == 0) {
    Wipe(buffer, TLVDRV103_ENVELOPE_SIZE);
  }
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static NTSTATUS NTAPI TlvCreateClose(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

/* Lets only SYSTEM and Administrators open the device. */
static NTSTATUS RestrictAccess(PDEVICE_OBJECT device) {
  static SID_IDENTIFIER_AUTHORITY ntAuthority = {SECURITY_NT_AUTHORITY};
  ULONG systemSid[4];  /* a SID with one sub-authority */
  ULONG adminsSid[4];  /* and with two */
  SECURITY_DESCRIPTOR descriptor;
  PACL acl = NULL;
  ULONG aclSize;
  HANDLE handle = NULL;
  NTSTATUS status;

  RtlInitializeSid((PSID)systemSid, &ntAuthority, 1);
  *RtlSubAuthoritySid((PSID)systemSid, 0) = SECURITY_LOCAL_SYSTEM_RID;
  RtlInitializeSid((PSID)adminsSid, &ntAuthority, 2);
  *RtlSubAuthoritySid((PSID)adminsSid, 0) = SECURITY_BUILTIN_DOMAIN_RID;
  *RtlSubAuthoritySid((PSID)adminsSid, 1) = DOMAIN_ALIAS_RID_ADMINS;

  aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(ULONG)) + RtlLengthSid((PSID)systemSid) +
            RtlLengthSid((PSID)adminsSid);
  acl = (PACL)ExAllocatePoolWithTag(PagedPool, aclSize, kPoolTag);
  if (acl == NULL) return STATUS_INSUFFICIENT_RESOURCES;
  status = RtlCreateAcl(acl, aclSize, ACL_REVISION);
  if (NT_SUCCESS(status)) status = RtlAddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, (PSID)systemSid);
  if (NT_SUCCESS(status)) status = RtlAddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, (PSID)adminsSid);
  if (NT_SUCCESS(status)) status = RtlCreateSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  if (NT_SUCCESS(status)) status = RtlSetDaclSecurityDescriptor(&descriptor, TRUE, acl, FALSE);
  if (NT_SUCCESS(status)) {
    status = ObOpenObjectByPointer(device, OBJ_KERNEL_HANDLE, NULL, WRITE_DAC, NULL, KernelMode, &handle);
  }
  if (NT_SUCCESS(status)) {
    status = ZwSetSecurityObject(handle, DACL_SECURITY_INFORMATION, &descriptor);
    ZwClose(handle);
  }
  ExFreePoolWithTag(acl, kPoolTag);
  return status;
}

static VOID NTAPI TlvUnload(PDRIVER_OBJECT driver) {
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, kLinkName);
  IoDeleteSymbolicLink(&link);
  if (driver->DeviceObject != NULL) IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  UNICODE_STRING name;
  UNICODE_STRING link;
  PDEVICE_OBJECT device = NULL;
  NTSTATUS status;
  (void)registryPath;

  RtlInitUnicodeString(&name, kDeviceName);
  RtlInitUnicodeString(&link, kLinkName);
  status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  status = RestrictAccess(device);
  if (NT_SUCCESS(status)) status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    return status;
  }
  device->Flags |= DO_BUFFERED_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  driver->MajorFunction[IRP_MJ_CREATE] = gCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = gCreateClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = gDeviceControl;
  driver->DriverUnload = TlvUnload;
  return STATUS_SUCCESS;
}
