#include "engine/payload_digests.h"

#include <cstring>

#include "platform/file_digest.h"

namespace {

constexpr DWORD kRecordSize = 4 + sizeof(Sha256Digest);

// Finds the digest that `module` records for `resource_id`; ERROR_SUCCESS,
// ERROR_RESOURCE_DATA_NOT_FOUND or PAYLOAD_DIGEST_MISMATCH (malformed data).
DWORD FindRecordedDigest(HMODULE module, UINT resource_id, Sha256Digest* digest) {
  HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(PAYLOAD_DIGEST_RESOURCE_ID),
                                   PAYLOAD_DIGEST_RESOURCE_TYPE);
  if (resource == nullptr) return ERROR_RESOURCE_DATA_NOT_FOUND;
  HGLOBAL loaded = ::LoadResource(module, resource);
  const BYTE* data = loaded != nullptr ? static_cast<const BYTE*>(::LockResource(loaded)) : nullptr;
  if (data == nullptr) return ERROR_RESOURCE_DATA_NOT_FOUND;
  const DWORD size = ::SizeofResource(module, resource);
  if (size % kRecordSize != 0) return PAYLOAD_DIGEST_MISMATCH;
  for (const BYTE* record = data; record != data + size; record += kRecordSize) {
    const UINT id = record[0] | (record[1] << 8) | (record[2] << 16) | (UINT{record[3]} << 24);
    if (id == resource_id) {
      std::memcpy(digest->data(), record + 4, digest->size());
      return ERROR_SUCCESS;
    }
  }
  return ERROR_RESOURCE_DATA_NOT_FOUND;
}

}  // namespace

DWORD VerifyPayloadDigest(HMODULE module, UINT resource_id, HANDLE file) {
  Sha256Digest recorded;
  DWORD result = FindRecordedDigest(module, resource_id, &recorded);
  if (result != ERROR_SUCCESS) return result;
  Sha256Digest actual;
  result = ComputeHandleSha256(file, &actual);
  if (result != ERROR_SUCCESS) return result;
  return actual == recorded ? ERROR_SUCCESS : PAYLOAD_DIGEST_MISMATCH;
}

DWORD VerifyPayloadBytes(HMODULE module, UINT resource_id, const void* bytes, DWORD size) {
  Sha256Digest recorded;
  DWORD result = FindRecordedDigest(module, resource_id, &recorded);
  if (result != ERROR_SUCCESS) return result;
  return ComputeBytesSha256(bytes, size) == recorded ? ERROR_SUCCESS : PAYLOAD_DIGEST_MISMATCH;
}

DWORD HoldCheckedPayload(HMODULE module, UINT resource_id, const std::wstring& path,
                         av::ScopedFileHandle* held) {
  av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return ::GetLastError();
  const DWORD result = VerifyPayloadDigest(module, resource_id, file.Get());
  if (result != ERROR_SUCCESS) return result;
  *held = std::move(file);
  return ERROR_SUCCESS;
}
