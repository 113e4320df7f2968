// SHA-256 digests of files through CryptoAPI.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <array>
#include <string>

using Sha256Digest = std::array<BYTE, 32>;

// The CryptoAPI calls that find out whether SHA-256 is available, replaceable
// in tests: every Wine has it, Windows 2000 and XP before SP3 do not.
struct DigestSystem {
  BOOL(WINAPI* cryptAcquireContext)(HCRYPTPROV*, LPCWSTR, LPCWSTR, DWORD, DWORD) =
      ::CryptAcquireContextW;
  BOOL(WINAPI* cryptCreateHash)(HCRYPTPROV, ALG_ID, HCRYPTKEY, DWORD, HCRYPTHASH*) =
      ::CryptCreateHash;
};
DigestSystem& GetDigestSystem();

// Hashes the whole of the file at `path`, opened for reading with read
// sharing. ERROR_SUCCESS with the digest in *digest; ERROR_NOT_SUPPORTED when
// no provider of the system offers SHA-256; else the Win32 or CryptoAPI error
// of opening, reading or hashing.
DWORD ComputeFileSha256(const std::wstring& path, Sha256Digest* digest);

// The same for a file the caller holds open with read access, so that the
// bytes hashed are the bytes it goes on to use. Hashes from the start of the
// file whatever its file pointer; leaves the pointer at the end.
DWORD ComputeHandleSha256(HANDLE file, Sha256Digest* digest);

// The same for `size` bytes in memory.
DWORD ComputeBytesSha256(const void* data, DWORD size, Sha256Digest* digest);
