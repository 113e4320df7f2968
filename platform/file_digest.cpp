#include "platform/file_digest.h"

#include <vector>

#include "platform/scoped_handle.h"

namespace {

struct CryptProviderTraits {
  using Type = HCRYPTPROV;
  static Type Invalid() { return 0; }
  static void Free(Type h) { ::CryptReleaseContext(h, 0); }
};

struct CryptHashTraits {
  using Type = HCRYPTHASH;
  static Type Invalid() { return 0; }
  static void Free(Type h) { ::CryptDestroyHash(h); }
};

using ScopedCryptProvider = av::ScopedResource<CryptProviderTraits>;
using ScopedCryptHash = av::ScopedResource<CryptHashTraits>;

constexpr DWORD kReadChunk = 64 * 1024;

// How CryptAcquireContextW says that the system has no provider of the RSA
// and AES type, the only type that offers SHA-256 (Windows 2000, and XP
// before SP3 where the type's provider is missing or only a prototype).
bool MeansNoAesProvider(DWORD error) {
  switch (static_cast<HRESULT>(error)) {
    case NTE_BAD_PROV_TYPE:
    case NTE_PROV_TYPE_NOT_DEF:
    case NTE_PROV_TYPE_ENTRY_BAD:
    case NTE_KEYSET_NOT_DEF:
    case NTE_PROV_DLL_NOT_FOUND:
      return true;
    default:
      return false;
  }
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

namespace {

// A SHA-256 hash object of a verify-only context; ERROR_NOT_SUPPORTED where
// the system offers none.
DWORD StartSha256(ScopedCryptProvider* provider, ScopedCryptHash* hash) {
  const DigestSystem& system = GetDigestSystem();
  HCRYPTPROV raw_provider = 0;
  if (!system.cryptAcquireContext(&raw_provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    const DWORD error = ::GetLastError();
    return MeansNoAesProvider(error) ? ERROR_NOT_SUPPORTED : error;
  }
  *provider = ScopedCryptProvider(raw_provider);
  HCRYPTHASH raw_hash = 0;
  if (!system.cryptCreateHash(provider->Get(), CALG_SHA_256, 0, 0, &raw_hash)) {
    const DWORD error = ::GetLastError();
    return error == static_cast<DWORD>(NTE_BAD_ALGID) ? ERROR_NOT_SUPPORTED : error;
  }
  *hash = ScopedCryptHash(raw_hash);
  return ERROR_SUCCESS;
}

DWORD FinishSha256(const ScopedCryptHash& hash, Sha256Digest* digest) {
  DWORD length = static_cast<DWORD>(digest->size());
  if (!::CryptGetHashParam(hash.Get(), HP_HASHVAL, digest->data(), &length, 0)) return ::GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace

DWORD ComputeHandleSha256(HANDLE file, Sha256Digest* digest) {
  const LARGE_INTEGER start = {};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return ::GetLastError();
  // The hash is declared last: destroyed before the provider is released.
  ScopedCryptProvider provider;
  ScopedCryptHash hash;
  const DWORD started = StartSha256(&provider, &hash);
  if (started != ERROR_SUCCESS) return started;

  std::vector<BYTE> buffer(kReadChunk);
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer.data(), kReadChunk, &read, nullptr)) return ::GetLastError();
    if (read == 0) break;
    if (!::CryptHashData(hash.Get(), buffer.data(), read, 0)) return ::GetLastError();
  }
  return FinishSha256(hash, digest);
}

DWORD ComputeBytesSha256(const void* data, DWORD size, Sha256Digest* digest) {
  ScopedCryptProvider provider;
  ScopedCryptHash hash;
  const DWORD started = StartSha256(&provider, &hash);
  if (started != ERROR_SUCCESS) return started;
  if (size > 0 && !::CryptHashData(hash.Get(), static_cast<const BYTE*>(data), size, 0)) {
    return ::GetLastError();
  }
  return FinishSha256(hash, digest);
}
