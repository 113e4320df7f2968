// Writing the embedded payloads to disk and putting them in place.
#pragma once

#include <windows.h>

#include <string>

#include "engine/install_failure.h"

class PayloadFolder;

// Checks the bytes of the "AvFILES" resource `resource_id` of `module`
// against the digest recorded in `module` and writes them to `path`,
// replacing any existing file; a partly written file is deleted. No failure
// when the whole file was written; else a digest mismatch or the system
// error, naming `name`.
InstallFailure ExtractCheckedPayload(HMODULE module, UINT resource_id, const std::wstring& name,
                                     const std::wstring& path);

// Creates `folder` below the temporary folder and, for every row of the
// install file table, checks the payload's bytes against the digest recorded
// in `module` and writes its temporary copy from them. 1 when every payload
// was checked and written; 0
// at the first folder or copy that could not be made or is not what was
// recorded, with *failure saying which and why. A run must not go on without
// its copies: the pipeline would otherwise find nothing, or something else,
// under their names.
int ExtractAllPayloads(HMODULE module, PayloadFolder* folder, InstallFailure* failure);

// Deletes the temporary copies and the folder that holds them.
void DeleteExtractedPayloads(PayloadFolder* folder);

// Deletes `path`, clearing a read-only attribute first. 1 when the file is
// gone or was never there; 0 with the reason in the thread's last error.
int DeleteTargetFile(const std::wstring& path);
