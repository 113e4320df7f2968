// Last-write times of files, in whole seconds.
#pragma once

#include <cstdint>
#include <string>

// Seconds since 1970-01-01 00:00 UTC, built from local wall-clock time.
using FileTimestamp = std::int64_t;

// Reads the last-write time of `path`; false when the file cannot be opened
// without sharing (missing, or held open by another process) or its time
// cannot be converted.
bool GetFileLastWriteTime(const std::wstring& path, FileTimestamp* timestamp);
