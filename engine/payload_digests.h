// Checking a payload copy against the SHA-256 digest recorded when the
// installer was built.
#pragma once

#include <windows.h>

#include <string>

#include "platform/scoped_handle.h"

// The recorded digests: resource type "AvDIGEST", id 1. Its data is one
// 36-byte record per payload: the payload's "AvFILES" resource id as a
// 32-bit little-endian number, then the SHA-256 digest of its bytes.
inline constexpr wchar_t PAYLOAD_DIGEST_RESOURCE_TYPE[] = L"AvDIGEST";
inline constexpr UINT PAYLOAD_DIGEST_RESOURCE_ID = 1;

// What VerifyPayloadDigest returns when a file is not what was recorded.
inline constexpr DWORD PAYLOAD_DIGEST_MISMATCH = ERROR_INVALID_DATA;

// Hashes the whole of `file` (held open with read access; its file pointer
// is left at the end) and compares it with the digest that `module` records
// for the payload `resource_id`. ERROR_SUCCESS when they are equal;
// PAYLOAD_DIGEST_MISMATCH when they differ or the recorded data is malformed;
// ERROR_RESOURCE_DATA_NOT_FOUND when `module` records no digest for the id,
// which is a failure too; else the error of reading the file. The digest is
// computed on every system and processor: nothing but equality passes.
DWORD VerifyPayloadDigest(HMODULE module, UINT resource_id, HANDLE file);

// The same check for `size` bytes in memory: the payload's resource bytes,
// checked before they are written, so that a copy is written from the very
// bytes that were checked and never read back.
DWORD VerifyPayloadBytes(HMODULE module, UINT resource_id, const void* bytes, DWORD size);

// Opens the file at `path` so that nobody can write to it while *held lives
// (reading, running and deleting stay possible), and checks it with
// VerifyPayloadDigest. ERROR_SUCCESS, or the failure, with nothing held.
DWORD HoldCheckedPayload(HMODULE module, UINT resource_id, const std::wstring& path,
                         av::ScopedFileHandle* held);
