#include "engine/file_version.h"

#include <gtest/gtest.h>

#include "tests/support/test_paths.h"

namespace {

const std::wstring kSamples = avtest::HostPath(AV_SAMPLE_PAYLOAD_DIR);
const std::wstring kOlder = avtest::HostPath(AV_VERSIONS_DIR) + L"\\older";
const std::wstring kZero = avtest::HostPath(AV_VERSIONS_DIR) + L"\\zero";

TEST(CompareVersionText, Table) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int expected;
  };
  const Case cases[] = {
      {L"9.2.0.131", L"9,2,0,131", 0}, {L"9.2.0.131", L"9.2.0.99", 1},
      {L"9.2.0.99", L"9.2.0.131", -1}, {L"9.2", L"9.2.0", -1},
      {L"9.2.0", L"9.2", 1},           {L"10.0", L"9.9.9.9", 1},
      {L"", L"1", -1},                 {L"1", L"", 1},
      {L"", L"", 0},                   {L"9.2.x", L"9.2.0", 0},
      {L"9.3.0.0", L"9.2.0.131", 1},   {L" 9.2", L"9.2", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersionText(c.a, c.b), c.expected) << "a=" << c.a << " b=" << c.b;
  }
  std::wstring a = L"9.2.0.131";
  CompareVersionText(a, L"9,2");
  EXPECT_EQ(a, L"9.2.0.131") << "the caller's text is not rewritten";
}

TEST(GetFileVersionText, ReadsTheFixedFileVersion) {
  struct Case {
    std::wstring folder;
    std::wstring name;
    int status;
    const wchar_t* text;
  };
  const Case cases[] = {
      {kSamples, L"AvBasicLib92.dll", 0, L"9,2,0,131"},
      {kSamples + L"\\", L"AVBASICLIB92.DLL", 0, L"9,2,0,131"},
      {kOlder, L"AvBasicLib92.dll", 0, L"9,2,0,99"},
      {kSamples, L"OpenSource License.txt", 0, L""},
      {kSamples, L"missing.dll", 0, L""},
      {kSamples, L"", FILE_VERSION_NOT_TRIED, L""},
  };
  for (const Case& c : cases) {
    std::wstring text = L"stale";
    EXPECT_EQ(GetFileVersionText(c.folder, c.name, &text), c.status) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
  std::wstring text;
  const int status = GetFileVersionText(kZero, L"AvBasicLib92.dll", &text);
  EXPECT_EQ(static_cast<unsigned>(status) & 0xFFFF0000u, 0x80070000u) << "version 0.0.0.0";
  EXPECT_EQ(text, L"");
}

TEST(IsNewerVersion, Decisions) {
  avtest::ScratchFolder scratch(L"noversion");
  ASSERT_TRUE(avtest::WriteFileBytes(scratch.File(L"AvBasicLib92.dll"), "no version resource"));
  struct Case {
    const wchar_t* label;
    std::wstring new_folder;
    std::wstring installed_folder;
    int expected;
  };
  const Case cases[] = {
      {L"same version keeps", kSamples, kSamples, 0},
      {L"installed 9.2.0.99 is replaced", kSamples, kOlder, 1},
      {L"installed higher is kept", kOlder, kSamples, 0},
      {L"installed missing", kSamples, scratch.Path() + L"\\none", 1},
      {L"installed without version resource", kSamples, scratch.Path(), 1},
      {L"new without version resource", scratch.Path(), kSamples, 0},
      {L"installed version 0.0.0.0 is kept", kSamples, kZero, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNewerVersion(c.new_folder, L"AvBasicLib92.dll", c.installed_folder,
                             L"avbasiclib92.DLL"),
              c.expected)
        << c.label;
  }
}


TEST(IsNewerFileTime, Decisions) {
  avtest::ScratchFolder scratch(L"newertime");
  const std::wstring payload = scratch.File(L"payload.txt");
  const std::wstring installed = scratch.File(L"installed.txt");
  ASSERT_TRUE(avtest::WriteFileBytes(payload, "new"));
  ASSERT_TRUE(avtest::WriteFileBytes(installed, "old"));
  ASSERT_TRUE(avtest::SetWriteTime(payload, 30, 900));
  ASSERT_TRUE(avtest::SetWriteTime(installed, 30, 100));
  EXPECT_EQ(IsNewerFileTime(payload, installed), 0) << "only the fraction differs";
  ASSERT_TRUE(avtest::SetWriteTime(payload, 31, 0));
  EXPECT_EQ(IsNewerFileTime(payload, installed), 1);
  EXPECT_EQ(IsNewerFileTime(installed, payload), 0);
  EXPECT_EQ(IsNewerFileTime(payload, scratch.File(L"missing.txt")), 1);
  EXPECT_EQ(IsNewerFileTime(scratch.File(L"missing.txt"), installed), 0);
}

}  // namespace
