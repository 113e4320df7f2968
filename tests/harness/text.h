// Text helpers of the end-to-end harness: UTF-8 <-> UTF-16, output, escapes.
#pragma once

#include <string>

namespace harness {

std::wstring FromUtf8(const std::string& text);
std::string ToUtf8(const std::wstring& text);

// Writes UTF-8 to standard output (a console gets wide text) and flushes, so
// that a test runner sees each step as it happens.
void Print(const std::wstring& text);

// "\n", "\t", "\\" and "\"" written as two characters become one.
std::wstring DecodeEscapes(const std::wstring& text);

// The reverse, for messages: line feeds, tabs and quotes made visible.
std::wstring Quote(const std::wstring& text);

// A host path (starting with "/") as Wine sees it on drive Z:; other text unchanged.
std::wstring HostToWinePath(const std::wstring& path);

}  // namespace harness
