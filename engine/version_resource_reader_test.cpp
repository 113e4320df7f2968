#include "engine/version_resource_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "platform/system_library.h"
#include "tests/support/test_paths.h"

namespace {

const std::wstring kReadSamples = avtest::HostPath(AV_SAMPLE_PAYLOAD_DIR);
const std::wstring kReadVersions = avtest::HostPath(AV_VERSIONS_DIR);

// The version as the system's resource lookup finds it in the file mapped
// as data: what the reads must agree with.
std::optional<VS_FIXEDFILEINFO> MappedVersion(const std::wstring& path) {
  const av::ScopedLibrary file(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!file) return std::nullopt;
  HRSRC found = ::FindResourceW(file.Get(), MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
  if (found == nullptr) return std::nullopt;
  const HGLOBAL loaded = ::LoadResource(file.Get(), found);
  VS_FIXEDFILEINFO fixed = {};
  if (!ReadVersionHead(loaded != nullptr ? ::LockResource(loaded) : nullptr, ::SizeofResource(file.Get(), found),
                       &fixed)) {
    return std::nullopt;
  }
  return fixed;
}

// Where the ".rsrc" section's bytes lie in the image `bytes`.
bool ResourceSection(const std::string& bytes, size_t* from, size_t* to) {
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, bytes.data(), sizeof(dos));
  IMAGE_FILE_HEADER file;
  std::memcpy(&file, bytes.data() + dos.e_lfanew + 4, sizeof(file));
  const size_t table = dos.e_lfanew + 4 + sizeof(file) + file.SizeOfOptionalHeader;
  for (WORD i = 0; i < file.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section;
    std::memcpy(&section, bytes.data() + table + i * sizeof(section), sizeof(section));
    if (std::memcmp(section.Name, ".rsrc", 6) != 0) continue;
    *from = section.PointerToRawData;
    *to = section.PointerToRawData + section.SizeOfRawData;
    return *to <= bytes.size();
  }
  return false;
}

bool Same(const VS_FIXEDFILEINFO& a, const VS_FIXEDFILEINFO& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST(ReadVersionByReads, ReadsWhatTheMappingReadsOfEveryPayload) {
  const std::wstring files[] = {
      kReadSamples + L"\\AvBasicLib92.dll",        kReadSamples + L"\\ArventiumAX92.dll",
      kReadSamples + L"\\Arventium.exe",           kReadSamples + L"\\vcredist_x86.exe",
      kReadSamples + L"\\AVEngineUninstaller.exe", kReadVersions + L"\\older\\AvBasicLib92.dll",
      kReadVersions + L"\\zero\\AvBasicLib92.dll", kReadSamples + L"\\OpenSource License.txt",
      kReadSamples + L"\\plugin.reg",              kReadSamples + L"\\missing.dll",
      kReadSamples + L"\\missing\\AvBasicLib92.dll",
  };
  int found = 0;
  for (const std::wstring& path : files) {
    const std::optional<VS_FIXEDFILEINFO> mapped = MappedVersion(path);
    VS_FIXEDFILEINFO read = {};
    const VersionByReads result = ReadVersionByReads(path, &read);
    if (!mapped) {
      const bool missing = path.find(L"missing") != std::wstring::npos;
      EXPECT_EQ(result, missing ? VersionByReads::kNoFile : VersionByReads::kLeftToMapping) << path;
      continue;
    }
    ++found;
    ASSERT_EQ(result, VersionByReads::kFound) << path;
    EXPECT_TRUE(Same(read, *mapped)) << path;
  }
  EXPECT_EQ(found, 7) << "every program and library has a version resource";
}

// A file cut short anywhere, or spoilt at any byte of its headers and
// resources, is either read as the mapping reads that same file or left to
// the mapping; nothing is read outside the file.
TEST(ReadVersionByReads, FilesCutShortOrSpoiltAreReadAsTheMappingReadsThem) {
  avtest::ScratchFolder scratch(L"versionreads");
  const std::string whole = avtest::ReadFileBytes(kReadSamples + L"\\AvBasicLib92.dll");
  ASSERT_GT(whole.size(), 4096u);
  const std::wstring path = scratch.File(L"AvBasicLib92.dll");
  VS_FIXEDFILEINFO original = {};
  ASSERT_TRUE(avtest::WriteFileBytes(path, whole));
  ASSERT_EQ(ReadVersionByReads(path, &original), VersionByReads::kFound);

  int cut_found = 0;
  for (size_t size = 0; size < whole.size(); size += 37) {
    ASSERT_TRUE(avtest::WriteFileBytes(path, whole.substr(0, size)));
    VS_FIXEDFILEINFO read = {};
    if (ReadVersionByReads(path, &read) == VersionByReads::kLeftToMapping) continue;
    ++cut_found;
    EXPECT_TRUE(Same(read, original)) << "cut to " << size << " bytes";
  }
  EXPECT_LT(cut_found, static_cast<int>(whole.size() / 37)) << "a file cut in its headers is left alone";

  // Every byte of the headers and of the resource section set to 0xFF in
  // turn.
  size_t resources_from = 0, resources_to = 0;
  ASSERT_TRUE(ResourceSection(whole, &resources_from, &resources_to));
  int spoilt = 0, diverged = 0;
  for (size_t at = 0; at < whole.size(); ++at) {
    if (at >= 1024 && (at < resources_from || at >= resources_to)) continue;
    if (whole[at] == '\xFF') continue;
    std::string bytes = whole;
    bytes[at] = '\xFF';
    ASSERT_TRUE(avtest::WriteFileBytes(path, bytes));
    ++spoilt;
    VS_FIXEDFILEINFO read = {};
    if (ReadVersionByReads(path, &read) == VersionByReads::kLeftToMapping) continue;
    const std::optional<VS_FIXEDFILEINFO> mapped = MappedVersion(path);
    if (!mapped || !Same(read, *mapped)) {
      ++diverged;
      ADD_FAILURE() << "byte " << at << " spoilt: read " << read.dwFileVersionMS << "." << read.dwFileVersionLS
                    << (mapped ? ", mapped differently" : ", the mapping finds none");
    }
  }
  EXPECT_GT(spoilt, 1000);
  EXPECT_EQ(diverged, 0);
}

}  // namespace
