// What the pipeline does after a row's copy step and after the last row.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "engine/install_file_table.h"
#include "registry/uninstall_entry.h"

// 5 when the pipeline must stop with result 5; -1 when a file just put in
// place is to be registered or run but is not the payload that `module`
// records (the reason in *error); else 0.
// `private_folder` is the private payload folder, where the runtime package
// gets the folder it unpacks into.
int RunFollowUpSteps(const InstallFileEntry& row, const std::wstring& target_folder,
                     const std::wstring& target_path, bool copy_left_out,
                     const std::wstring& program_files_folder, const std::wstring& private_folder,
                     HMODULE module, DWORD* error,
                     const std::function<void(const std::wstring&)>& log);

// Records the installed product in the registry: the shared-DLL counts of a
// first installation and the uninstall entry with `texts`.
void RecordInstalledProduct(HWND window, const UninstallTexts& texts);
