// Writing the embedded payloads to disk and putting them in place.
#pragma once

#include <windows.h>

#include <string>

class PayloadFolder;

// Writes the bytes of the "AvFILES" resource `resource_id` of `module` to
// `path`, replacing any existing file. 1 when the whole file was written,
// 0 otherwise; a partly written file is deleted.
int ExtractPayload(HMODULE module, UINT resource_id, const std::wstring& path);

// Creates `folder` below the temporary folder and writes the temporary copy of
// every row of the install file table into it. Always 1: a copy that could
// not be written shows later as a failed copy in the pipeline.
int ExtractAllPayloads(HMODULE module, PayloadFolder* folder);

// Deletes the temporary copies and the folder that holds them.
void DeleteExtractedPayloads(PayloadFolder* folder);

// CopyFileW over an existing target; nonzero on success.
int CopyPayloadFile(const std::wstring& source, const std::wstring& target);

// Deletes `path`, clearing a read-only attribute first. 1 when the file is
// gone or was never there; 0 with the reason in the thread's last error.
int DeleteTargetFile(const std::wstring& path);
