// The pre-install checks through their system seam: Wine's token is always
// an administrator's and its free space is the host's, so both are faked.
#include "shell/preinstall_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/application.h"

namespace {

struct ShownMessage {
  std::wstring strText;
  UINT uType;
  HWND hOwner;
};

std::vector<ShownMessage> g_messages;
BOOL g_bMember = FALSE;
BOOL g_bCallSucceeds = TRUE;
bool g_bAskedForAdministrators = false;
ULONGLONG g_nAvailable = 0;
std::wstring g_strAskedFolder;

int RecordMessage(const std::wstring& text, UINT type, HWND owner) {
  g_messages.push_back({text, type, owner});
  return IDOK;
}

BOOL WINAPI FakeMembership(HANDLE token, PSID sid, PBOOL member) {
  g_bAskedForAdministrators = token == nullptr && ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
  if (!g_bCallSucceeds) return FALSE;
  *member = g_bMember;
  return TRUE;
}

BOOL WINAPI FakeFreeSpace(LPCWSTR folder, PULARGE_INTEGER available, PULARGE_INTEGER total,
                          PULARGE_INTEGER total_free) {
  g_strAskedFolder = folder;
  if (total != nullptr || total_free != nullptr) return FALSE;  // only the caller's share is asked for
  if (!g_bCallSucceeds) return FALSE;
  available->QuadPart = g_nAvailable;
  return TRUE;
}

// Message texts come from the installer's string table: the test takes them
// from the installer built beside it (bin\ next to tests\).
class TestApplication : public CWinApp {};

class PreinstallChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetPreinstallSystem();
    GetPreinstallSystem().checkTokenMembership = FakeMembership;
    GetPreinstallSystem().getDiskFreeSpaceEx = FakeFreeSpace;
    GetPreinstallSystem().messageBox = RecordMessage;
    g_messages.clear();
    g_bCallSucceeds = TRUE;
    g_bAskedForAdministrators = false;
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder = folder.substr(0, folder.find_last_of(L'\\'));
    folder = folder.substr(0, folder.find_last_of(L'\\'));
    strings_ = ::LoadLibraryExW((folder + L"\\bin\\RORadazuDeruvirod.exe").c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(nullptr, strings_) << "the installer is built into bin\\ beside tests\\";
    app_.m_hInstance = strings_;
  }
  void TearDown() override {
    GetPreinstallSystem() = saved_;
    app_.m_hInstance = nullptr;
    if (strings_ != nullptr) ::FreeLibrary(strings_);
  }

  PreinstallSystem saved_;
  TestApplication app_;
  HMODULE strings_ = nullptr;
};

TEST_F(PreinstallChecksTest, AdministratorOnlyWhenTheTokenIsAMember) {
  g_bMember = FALSE;
  EXPECT_EQ(0, CheckAdministrator());
  EXPECT_TRUE(g_bAskedForAdministrators) << "the thread's token and the built-in Administrators group";
  g_bMember = TRUE;
  EXPECT_EQ(1, CheckAdministrator());
  g_bCallSucceeds = FALSE;
  EXPECT_EQ(0, CheckAdministrator()) << "a failing membership check counts as no administrator";
  EXPECT_TRUE(g_messages.empty()) << "the check itself shows nothing";
}

TEST_F(PreinstallChecksTest, DiskSpaceNeedsFifteenMebibytes) {
  const HWND owner = ::GetDesktopWindow();
  g_nAvailable = 15ull << 20;
  DiskSpaceResult result = CheckDiskSpace(owner, L"C:\\Program Files");
  EXPECT_EQ(1, result.nResult);
  EXPECT_TRUE(result.bDetermined);
  EXPECT_EQ(L"C:\\Program Files", g_strAskedFolder);
  EXPECT_TRUE(g_messages.empty());

  g_nAvailable = (15ull << 20) - 1;
  result = CheckDiskSpace(owner, L"D:\\Programs");
  EXPECT_EQ(0, result.nResult);
  EXPECT_TRUE(result.bDetermined);
  EXPECT_EQ(L"D:\\Programs", g_strAskedFolder);
  ASSERT_EQ(1u, g_messages.size());
  EXPECT_EQ(L"Require more space to install the program. (Remaining Capacity: 14(M), Required Capacity: 15(M) )",
            g_messages[0].strText);
  EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONINFORMATION), g_messages[0].uType);
  EXPECT_EQ(owner, g_messages[0].hOwner);

  g_messages.clear();
  g_nAvailable = 40ull << 30;
  EXPECT_EQ(1, CheckDiskSpace(owner, L"C:\\Program Files").nResult);

  g_bCallSucceeds = FALSE;
  result = CheckDiskSpace(owner, L"C:\\Program Files");
  EXPECT_EQ(0, result.nResult);
  EXPECT_FALSE(result.bDetermined) << "free space not determined";
  EXPECT_TRUE(g_messages.empty()) << "ends silently";
}

TEST(AskUserFromOptionsTest, OnlyAnExactSlashSSuppressesTheQuestions) {
  struct Case {
    const wchar_t* pszLine;
    int nAskUser;
  } const cases[] = {
      {L"installer.exe", 1},
      {L"installer.exe /S", 0},
      {L"\"C:\\Program Files\\Setup Dir\\installer.exe\" /S", 0},
      {L"installer.exe -US true -K one -X two /S", 0},
      {L"installer.exe /S -US true", 0},
      {L"installer.exe /s", 1},
      {L"installer /S", 1},
      {L"C:\\Bob's\\installer.exe /S", 1},
      {L"installer.exe -K /S", 1},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const wchar_t* p = c.pszLine; *p != 0; ++p) line += static_cast<char>(*p);
    OptionMap options;
    ParseCommandLine(&options, c.pszLine);
    EXPECT_EQ(c.nAskUser, AskUserFromOptions(options)) << line;
  }
}

}  // namespace
