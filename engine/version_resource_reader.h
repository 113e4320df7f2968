// The fixed file information of a program or library, read from its file
// with a few small reads instead of a mapping.
#pragma once

#include <windows.h>

#include <string>

// What ReadVersionByReads found.
enum class VersionByReads {
  // `fixed` holds the version resource's fixed file information.
  kFound,
  // There is no file at `path` (nor its folder).
  kNoFile,
  // Not a plain case (no PE headers, no version resource with the id
  // VS_VERSION_INFO, more than one language of it, a resource outside the
  // file's sections, a file that cannot be opened or read, or anything out
  // of bounds): the file is left to the readers that map it.
  kLeftToMapping,
};

// Reads the head of the Unicode version resource VS_VERSION_INFO of the
// program or library at `path` through its headers and its resource
// directory: the file's headers, the three levels of the resource directory
// (type, name, the one language) and the resource's head, each checked
// against the file's size and its sections. Where a version resource has one
// language, the system's resource lookup finds that one whatever language it
// asks for, so the answer is the one a mapping of the file gives.
VersionByReads ReadVersionByReads(const std::wstring& path, VS_FIXEDFILEINFO* fixed);

// Takes the fixed file information from the `size` bytes of a version
// resource at `bytes`: true for a Unicode version resource, as resource
// compilers write it, with its fixed information in place; false otherwise.
bool ReadVersionHead(const void* bytes, DWORD size, VS_FIXEDFILEINFO* fixed);
