// Writing the embedded payloads to disk and putting them in place.
#pragma once

#include <windows.h>

#include <string>

class PayloadFolder;

// Writes the bytes of the "AvFILES" resource `resource_id` of `module` to
// `path`, replacing any existing file. 1 when the whole file was written,
// 0 otherwise, with the reason in the thread's last error; a partly written
// file is deleted.
int ExtractPayload(HMODULE module, UINT resource_id, const std::wstring& path);

// Creates `folder` below the temporary folder, writes the temporary copy of
// every row of the install file table into it and checks each against the
// digest recorded in `module`. 1 when every copy was written and checked; 0
// at the first folder or copy that could not be made or is not what was
// recorded, with the system error in *error and, for a copy, its file name
// in *file_name. A run must not go on without its copies: the pipeline would
// otherwise find nothing, or something else, under their names.
int ExtractAllPayloads(HMODULE module, PayloadFolder* folder, DWORD* error,
                       std::wstring* file_name);

// Deletes the temporary copies and the folder that holds them.
void DeleteExtractedPayloads(PayloadFolder* folder);

// CopyFileW over an existing target; nonzero on success.
int CopyPayloadFile(const std::wstring& source, const std::wstring& target);

// Deletes `path`, clearing a read-only attribute first. 1 when the file is
// gone or was never there; 0 with the reason in the thread's last error.
int DeleteTargetFile(const std::wstring& path);

// Puts `source` in place of `target` so that `target` is at every moment
// either the earlier file or the whole new one: the copy goes to a temporary
// name beside the target, is flushed to disk, and is then moved over the
// target in one step. A read-only target is replaced. ERROR_SUCCESS, or the
// system error of the step that failed; the temporary file is then removed
// and the target left as it was.
DWORD ReplaceTargetFile(const std::wstring& source, const std::wstring& target);

// The temporary name ReplaceTargetFile uses beside `target`.
std::wstring ReplacementPath(const std::wstring& target);
