#include "engine/payload_digests.h"

#include <gtest/gtest.h>

#include <iterator>

#include "engine/install_file_table.h"
#include "engine/payload_extraction.h"
#include "engine/test_payloads.h"
#include "platform/file_digest.h"
#include "platform/scoped_handle.h"
#include "tests/support/test_paths.h"

namespace {

constexpr UINT kUnrecorded = 901;

av::ScopedFileHandle OpenForReading(const std::wstring& path) {
  return av::ScopedFileHandle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

struct Case {
  const char* label;
  HMODULE module;
  UINT id;
  std::wstring path;
  DWORD expected;
};

void ExpectResults(const Case* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    const av::ScopedFileHandle file = OpenForReading(c.path);
    ASSERT_TRUE(file) << c.label;
    EXPECT_EQ(VerifyPayloadDigest(c.module, c.id, file.Get()), c.expected) << c.label;
  }
}

class VerifyPayloadDigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ExtractCheckedPayload(self_, TEST_PAYLOAD_ID, L"short.bin", copy_).Failed());
    // Same length, one letter changed.
    ASSERT_TRUE(avtest::WriteFileBytes(changed_, "Short payload"));
  }

  const HMODULE self_ = ::GetModuleHandleW(nullptr);
  avtest::ScratchFolder scratch_{L"digests"};
  const std::wstring copy_ = scratch_.File(L"short.bin");
  const std::wstring changed_ = scratch_.File(L"changed.bin");
};

TEST_F(VerifyPayloadDigestTest, ComparesACopyWithItsRecord) {
  const HMODULE no_digests = ::GetModuleHandleW(L"kernel32.dll");
  const Case cases[] = {
      {"the extracted copy", self_, TEST_PAYLOAD_ID, copy_, ERROR_SUCCESS},
      {"a changed copy", self_, TEST_PAYLOAD_ID, changed_, PAYLOAD_DIGEST_MISMATCH},
      {"no record for the id", self_, kUnrecorded, copy_, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"a module without digests", no_digests, TEST_PAYLOAD_ID, copy_, ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  ExpectResults(cases, std::size(cases));
}

bool NoShaInstructions() { return false; }

// A processor without the SHA instructions (those of Windows 2000 and XP;
// these machines' have them): the portable code checks every copy just as
// strictly.
TEST_F(VerifyPayloadDigestTest, WithoutShaInstructionsEveryCopyIsStillChecked) {
  const DigestSystem saved = GetDigestSystem();
  GetDigestSystem().hasSha256Instructions = NoShaInstructions;
  const Case cases[] = {
      {"the extracted copy", self_, TEST_PAYLOAD_ID, copy_, ERROR_SUCCESS},
      {"a changed copy", self_, TEST_PAYLOAD_ID, changed_, PAYLOAD_DIGEST_MISMATCH},
      {"no record", self_, kUnrecorded, copy_, ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  ExpectResults(cases, std::size(cases));
  av::ScopedFileHandle held;
  EXPECT_EQ(HoldCheckedPayload(self_, TEST_PAYLOAD_ID, changed_, &held), PAYLOAD_DIGEST_MISMATCH);
  EXPECT_FALSE(held);
  GetDigestSystem() = saved;
}

// The resource bytes themselves, checked before any copy is written.
TEST(VerifyPayloadBytes, ComparesTheResourceBytesWithTheirRecord) {
  const HMODULE self = ::GetModuleHandleW(nullptr);
  HRSRC resource = ::FindResourceW(self, MAKEINTRESOURCEW(TEST_PAYLOAD_ID), PAYLOAD_RESOURCE_TYPE);
  ASSERT_NE(resource, nullptr);
  const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(self, resource)));
  ASSERT_NE(bytes, nullptr);
  const std::string payload(bytes, ::SizeofResource(self, resource));
  std::string changed = payload;
  changed[0] ^= 1;
  struct BytesCase {
    const char* label;
    UINT id;
    const std::string& bytes;
    DWORD expected;
  };
  const BytesCase cases[] = {
      {"the payload's bytes", TEST_PAYLOAD_ID, payload, ERROR_SUCCESS},
      {"one bit changed", TEST_PAYLOAD_ID, changed, PAYLOAD_DIGEST_MISMATCH},
      {"no record for the id", kUnrecorded, payload, ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (const BytesCase& c : cases) {
    EXPECT_EQ(VerifyPayloadBytes(self, c.id, c.bytes.data(), static_cast<DWORD>(c.bytes.size())), c.expected)
        << c.label;
  }
}

// The test build's installer variant with one wrong digest: every other payload
// matches what the build recorded for it, so the build and this check agree on
// the records; the spoiled one is refused.
TEST(VerifyPayloadDigest, InstallerWithOneWrongDigest) {
  const std::wstring installer = avtest::ExecutableFolder() + L"..\\bin\\" AV_BAD_DIGEST_INSTALLER;
  const av::ScopedLibrary module(::LoadLibraryExW(installer.c_str(), nullptr,
                                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_TRUE(module) << "the test build makes " AV_BAD_DIGEST_INSTALLER " in bin\\";
  for (const InstallFileEntry& row : GetInstallFileTable()) {
    const std::wstring name = row.pszFileName;
    const av::ScopedFileHandle file = OpenForReading(avtest::HostPath(AV_SAMPLE_PAYLOAD_DIR) + L"\\" + name);
    ASSERT_TRUE(file) << std::string(name.begin(), name.end());
    const DWORD expected = name == AV_BAD_DIGEST_FILE ? PAYLOAD_DIGEST_MISMATCH : ERROR_SUCCESS;
    EXPECT_EQ(VerifyPayloadDigest(module.Get(), row.nResourceId, file.Get()), expected)
        << std::string(name.begin(), name.end());
  }
}

}  // namespace
