#include "platform/file_digest.h"

#include <vector>

#include "platform/scoped_handle.h"
#include "platform/sha256_instructions.h"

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

// One digest. CryptoAPI decides whether the system offers SHA-256, as it
// always has; the bytes are then hashed by the processor's SHA instructions
// where it has them, many times faster than a provider's code (Wine's took
// seconds for 200 MiB), and by the provider otherwise.
class Sha256Run {
 public:
  DWORD Start() {
    const DigestSystem& system = GetDigestSystem();
    HCRYPTPROV raw_provider = 0;
    if (!system.cryptAcquireContext(&raw_provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
      const DWORD error = ::GetLastError();
      return MeansNoAesProvider(error) ? ERROR_NOT_SUPPORTED : error;
    }
    provider_ = ScopedCryptProvider(raw_provider);
    HCRYPTHASH raw_hash = 0;
    if (!system.cryptCreateHash(provider_.Get(), CALG_SHA_256, 0, 0, &raw_hash)) {
      const DWORD error = ::GetLastError();
      return error == static_cast<DWORD>(NTE_BAD_ALGID) ? ERROR_NOT_SUPPORTED : error;
    }
    hash_ = ScopedCryptHash(raw_hash);
    return ERROR_SUCCESS;
  }

  DWORD Add(const BYTE* data, DWORD size) {
    if (kUseInstructions) {
      instructions_.Add(data, size);
      return ERROR_SUCCESS;
    }
    return size == 0 || ::CryptHashData(hash_.Get(), data, size, 0) ? ERROR_SUCCESS : ::GetLastError();
  }

  DWORD Finish(Sha256Digest* digest) {
    if (kUseInstructions) {
      *digest = instructions_.Finish();
      return ERROR_SUCCESS;
    }
    DWORD length = static_cast<DWORD>(digest->size());
    if (!::CryptGetHashParam(hash_.Get(), HP_HASHVAL, digest->data(), &length, 0)) return ::GetLastError();
    return ERROR_SUCCESS;
  }

 private:
  static inline const bool kUseInstructions = HasSha256Instructions();
  ScopedCryptProvider provider_;
  ScopedCryptHash hash_;  // destroyed before the provider is released
  Sha256Instructions instructions_;
};

}  // namespace

DWORD ComputeHandleSha256(HANDLE file, Sha256Digest* digest) {
  const LARGE_INTEGER start = {};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return ::GetLastError();
  Sha256Run run;
  DWORD result = run.Start();
  if (result != ERROR_SUCCESS) return result;
  std::vector<BYTE> buffer(kReadChunk);
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file, buffer.data(), kReadChunk, &read, nullptr)) return ::GetLastError();
    if (read == 0) break;
    result = run.Add(buffer.data(), read);
    if (result != ERROR_SUCCESS) return result;
  }
  return run.Finish(digest);
}

DWORD ComputeBytesSha256(const void* data, DWORD size, Sha256Digest* digest) {
  Sha256Run run;
  DWORD result = run.Start();
  if (result == ERROR_SUCCESS) result = run.Add(static_cast<const BYTE*>(data), size);
  return result == ERROR_SUCCESS ? run.Finish(digest) : result;
}
