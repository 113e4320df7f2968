// Keys under HKEY_LOCAL_MACHINE\SOFTWARE\MozillaPlugins through which
// Mozilla-family browsers find the engine's two plug-ins.
#pragma once

#include <string>

inline constexpr wchar_t ENGINE_PLUGIN_KEY[] =
    L"SOFTWARE\\MozillaPlugins\\@quorband.example/Arventium,version=9.2";
inline constexpr wchar_t LAUNCHER_PLUGIN_KEY[] =
    L"SOFTWARE\\MozillaPlugins\\@quorband.example/ArventiumLauncher,version=9.2";

// Writes the twelve fixed key/value entries of both plug-ins; their "Path"
// values hold the placeholder "[INSTALLDIR]" in front of the file name until
// WritePluginPaths replaces them. Existing values are overwritten where their
// type allows, other values are left alone; nothing is reported.
void WritePluginKeys();

// Sets the "Path" value of each plug-in key that can be opened to the plug-in
// file in the install directory below `program_files` (no trailing
// backslash). Never creates a key.
void WritePluginPaths(const std::wstring& program_files);

// True when the plug-in key `key` (below HKEY_LOCAL_MACHINE) exists in either
// registry view.
bool PluginKeyExists(const wchar_t* key);
