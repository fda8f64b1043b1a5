/* TlvDrv103: reads one PCI configuration register per request for TlvISP.

   One device, one device-control code. The request arrives encrypted in a
   104-byte envelope; a request that does not decrypt to a well-formed PCI
   read is refused before PCI space is touched (request_check.c, the same
   check native fuzz and unit tests run). Only SYSTEM and Administrators
   may open the device. Nothing is kept between requests; keys and
   plaintext are wiped after use. */
#include <ntifs.h>

#include "tlvdrv103/protocol.h"
#include "tlvdrv103/request_check.h"

/* The few CNG calls used, from cng.sys. */
typedef PVOID BCRYPT_ALG_HANDLE;
typedef PVOID BCRYPT_KEY_HANDLE;
NTSTATUS NTAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE *algorithm, LPCWSTR id, LPCWSTR implementation,
                                           ULONG flags);
NTSTATUS NTAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);
NTSTATUS NTAPI BCryptGenerateSymmetricKey(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE *key, PUCHAR object,
                                          ULONG objectLength, PUCHAR secret, ULONG secretLength, ULONG flags);
NTSTATUS NTAPI BCryptDestroyKey(BCRYPT_KEY_HANDLE key);
NTSTATUS NTAPI BCryptGetProperty(PVOID object, LPCWSTR property, PUCHAR output, ULONG outputLength, ULONG *result,
                                 ULONG flags);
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

/* The key object lives in pool memory of the provider's own size: Vista
   and Server 2008 take no key without it. */
static NTSTATUS GetObjectLength(BCRYPT_ALG_HANDLE algorithm, ULONG *length) {
  ULONG got = 0;
  NTSTATUS status = BCryptGetProperty(algorithm, L"ObjectLength", (PUCHAR)length, sizeof *length, &got, 0);
  if (NT_SUCCESS(status) && (got != sizeof *length || *length == 0 || *length > 0x10000)) status = STATUS_DATA_ERROR;
  return status;
}

/* AES-256-CBC through the kernel's CNG, padding left in place for the check. */
static int Decrypt(void *context, const unsigned char *key, const unsigned char *ivIn, const unsigned char *cipher,
                   unsigned char *plain) {
  BCRYPT_ALG_HANDLE algorithm = NULL;
  BCRYPT_KEY_HANDLE keyObject = NULL;
  PUCHAR object = NULL;
  ULONG objectLength = 0;
  UCHAR secret[TLVDRV103_KEY_LENGTH];
  UCHAR iv[TLVDRV103_IV_LENGTH];
  UCHAR input[TLVDRV103_CIPHER_LENGTH];
  ULONG length = 0;
  NTSTATUS status;
  (void)context;

  /* CNG takes writable buffers. */
  RtlCopyMemory(secret, key, sizeof secret);
  RtlCopyMemory(iv, ivIn, sizeof iv);
  RtlCopyMemory(input, cipher, sizeof input);
  status = BCryptOpenAlgorithmProvider(&algorithm, L"AES", NULL, 0);
  if (NT_SUCCESS(status)) status = GetObjectLength(algorithm, &objectLength);
  if (NT_SUCCESS(status)) {
    object = (PUCHAR)ExAllocatePoolWithTag(PagedPool, objectLength, kPoolTag);
    if (object == NULL) status = STATUS_INSUFFICIENT_RESOURCES;
  }
  if (NT_SUCCESS(status)) {
    status = BCryptGenerateSymmetricKey(algorithm, &keyObject, object, objectLength, secret, sizeof secret, 0);
  }
  if (NT_SUCCESS(status)) {
    status = BCryptDecrypt(keyObject, input, sizeof input, NULL, iv, sizeof iv, plain, TLVDRV103_CIPHER_LENGTH,
                           &length, 0);
  }
  if (NT_SUCCESS(status) && length != TLVDRV103_CIPHER_LENGTH) status = STATUS_DATA_ERROR;
  if (keyObject != NULL) BCryptDestroyKey(keyObject);
  if (object != NULL) {
    Wipe(object, objectLength);
    ExFreePoolWithTag(object, kPoolTag);
  }
  if (algorithm != NULL) BCryptCloseAlgorithmProvider(algorithm, 0);
  Wipe(secret, sizeof secret);
  Wipe(iv, sizeof iv);
  Wipe(input, sizeof input);
  return NT_SUCCESS(status);
}

static NTSTATUS StatusOf(TlvDrv103Verdict verdict) {
  switch (verdict) {
    case TLVDRV103_ACCEPTED: return STATUS_SUCCESS;
    case TLVDRV103_WRONG_CODE: return STATUS_INVALID_DEVICE_REQUEST;
    case TLVDRV103_WRONG_SIZE: return STATUS_INVALID_PARAMETER;
    case TLVDRV103_NOT_DECRYPTED: return STATUS_ACCESS_DENIED;
    case TLVDRV103_WRONG_INNER_CODE: return STATUS_INVALID_DEVICE_REQUEST;
    case TLVDRV103_OUT_OF_RANGE: return STATUS_INVALID_PARAMETER;
  }
  return STATUS_ACCESS_DENIED;
}

/* Reads the register a checked request names; on success the request record,
   value filled in, goes to the output. */
static NTSTATUS ReadRegister(TlvDrv103PciRequest *request, UCHAR *buffer, ULONG_PTR *information) {
  PCI_SLOT_NUMBER slot;
  ULONG value = 0;
  slot.u.AsULONG = 0;
  slot.u.bits.DeviceNumber = request->device;
  slot.u.bits.FunctionNumber = request->function;
  if (HalGetBusDataByOffset(PCIConfiguration, request->bus, slot.u.AsULONG, &value, request->offset, sizeof value) !=
      sizeof value) {
    return STATUS_NO_SUCH_DEVICE;
  }
  request->value = value;
  RtlCopyMemory(buffer, request, sizeof *request);
  *information = sizeof *request;
  return STATUS_SUCCESS;
}

static NTSTATUS NTAPI TlvDeviceControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  UCHAR *buffer = (UCHAR *)irp->AssociatedIrp.SystemBuffer;
  ULONG_PTR information = 0;
  TlvDrv103PciRequest request;
  NTSTATUS status;
  (void)device;

  status = StatusOf(TlvDrv103CheckRequest(code, buffer, inLength, outLength, Decrypt, NULL, &request));
  if (NT_SUCCESS(status)) status = ReadRegister(&request, buffer, &information);
  Wipe(&request, sizeof request);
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
