// UTF-8 text for the files the installer writes and reads back.
#pragma once

#include <string>
#include <string_view>

// `text` in UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string ToUtf8(const std::wstring& text);

// `utf8` as UTF-16 in *text; false (and *text empty) when it is not valid
// UTF-8.
bool FromUtf8(std::string_view utf8, std::wstring* text);
