#include "platform/file_digest.h"

#include <vector>

#include "platform/scoped_handle.h"
#include "platform/sha256_portable.h"

namespace {

constexpr DWORD kReadChunk = 64 * 1024;

// The block function for this processor: its SHA instructions, many times
// faster, where it has them; the portable code everywhere else.
Sha256 NewSha256() {
  const DigestSystem& system = GetDigestSystem();
  return Sha256(system.hasSha256Instructions() ? CompressSha256BlocksWithInstructions
                                               : CompressSha256BlocksPortably);
}

}  // namespace

DigestSystem& GetDigestSystem() {
  static DigestSystem system;
  return system;
}

DWORD ComputeFileSha256(const std::wstring& path, Sha256Digest* digest) {
  const av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return ::GetLastError();
  return ComputeHandleSha256(file.Get(), digest);
}

DWORD ComputeHandleSha256(HANDLE file, Sha256Digest* digest) {
  const LARGE_INTEGER start = {};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return ::GetLastError();
  Sha256 hash = NewSha256();
  std::vector<BYTE> buffer(kReadChunk);
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer.data(), kReadChunk, &read, nullptr)) return ::GetLastError();
    if (read == 0) break;
    hash.Add(buffer.data(), read);
  }
  *digest = hash.Finish();
  return ERROR_SUCCESS;
}

Sha256Digest ComputeBytesSha256(const void* data, DWORD size) {
  Sha256 hash = NewSha256();
  hash.Add(static_cast<const BYTE*>(data), size);
  return hash.Finish();
}
