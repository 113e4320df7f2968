// SHA-256 digests of files and bytes, computed by the installer itself on
// every Windows and every processor.
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "platform/sha256_instructions.h"

using Sha256Digest = std::array<BYTE, 32>;

// What decides how a digest is computed, replaceable in tests: the
// processor's SHA instructions where it has them, the portable code
// otherwise (the processors of Windows 2000 and XP have none).
struct DigestSystem {
  bool (*hasSha256Instructions)() = HasSha256Instructions;
};
DigestSystem& GetDigestSystem();

// Hashes the whole of the file at `path`, opened for reading with read
// sharing. ERROR_SUCCESS with the digest in *digest, else the Win32 error of
// opening or reading it.
DWORD ComputeFileSha256(const std::wstring& path, Sha256Digest* digest);

// The same for a file the caller holds open with read access, so that the
// bytes hashed are the bytes it goes on to use. Hashes from the start of the
// file whatever its file pointer; leaves the pointer at the end.
DWORD ComputeHandleSha256(HANDLE file, Sha256Digest* digest);

// The digest of `size` bytes in memory; it cannot fail.
Sha256Digest ComputeBytesSha256(const void* data, DWORD size);
