#include "registry/vu_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "registry/test_registry_support.h"

namespace {

using avtest::Bytes;
using avtest::TextBytes;

constexpr wchar_t kScratchKey[] = L"Software\\AvRegistryTest";
constexpr DWORD kNoValue = 0xFFFFFFFF;  // a row that starts without the value

// Each test works below HKEY_CURRENT_USER\Software\AvRegistryTest, which it
// finds absent and leaves absent.
class VuRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    avtest::DeleteTree(HKEY_CURRENT_USER, kScratchKey);
    ASSERT_TRUE(avtest::WriteRawText(HKEY_CURRENT_USER, kScratchKey, L"marker", L"x"));
  }
  void TearDown() override {
    registry_.Close();
    avtest::DeleteTree(HKEY_CURRENT_USER, kScratchKey);
    EXPECT_FALSE(avtest::KeyExists(HKEY_CURRENT_USER, kScratchKey));
  }

  // Puts the row's starting value in place (or removes it) and opens the key.
  void Prepare(const wchar_t* name, DWORD type, const std::vector<BYTE>& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, kScratchKey, 0, KEY_ALL_ACCESS, &key), 0);
    ::RegDeleteValueW(key, name);
    ::RegCloseKey(key);
    if (type != kNoValue) {
      ASSERT_TRUE(avtest::WriteRaw(HKEY_CURRENT_USER, kScratchKey, name, type, bytes.data(),
                                   static_cast<DWORD>(bytes.size())));
    }
    ASSERT_EQ(registry_.Open(KEY_ALL_ACCESS, HKEY_CURRENT_USER, kScratchKey), 1);
  }

  avtest::RawValue Raw(const wchar_t* name) {
    return avtest::ReadRaw(HKEY_CURRENT_USER, kScratchKey, name);
  }

  Vu_Registry registry_;
};

TEST_F(VuRegistryTest, CreateAddsTwoMissingLevelsOfAThreeLevelPath) {
  const std::wstring first = std::wstring(kScratchKey) + L"\\One";
  ASSERT_TRUE(avtest::WriteRawText(HKEY_CURRENT_USER, first, L"marker", L"x"));
  HKEY root = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, kScratchKey, 0, KEY_ALL_ACCESS, &root), 0);

  EXPECT_EQ(registry_.Create(root, L"One\\Two\\Three"), 1);
  EXPECT_EQ(registry_.SetString(L"made", L"here"), 1);
  EXPECT_EQ(registry_.Close(), 1);
  ::RegCloseKey(root);
  EXPECT_EQ(avtest::ReadRaw(HKEY_CURRENT_USER, first + L"\\Two\\Three", L"made").Text(), L"here");
  EXPECT_EQ(registry_.Create(nullptr, L"One"), 0);
}

TEST_F(VuRegistryTest, OpenOfAMissingKeyFailsAndLeavesTheObjectClosed) {
  ASSERT_EQ(registry_.Open(KEY_ALL_ACCESS, HKEY_CURRENT_USER, kScratchKey), 1);
  const std::wstring missing = std::wstring(kScratchKey) + L"\\Missing";
  EXPECT_EQ(registry_.Open(KEY_ALL_ACCESS, HKEY_CURRENT_USER, missing.c_str()), 0);
  EXPECT_EQ(registry_.Open(KEY_ALL_ACCESS | KEY_WOW64_64KEY, HKEY_CURRENT_USER, missing.c_str()), 0);
  EXPECT_EQ(registry_.SetString(L"lost", L"x"), 0);
  EXPECT_FALSE(avtest::KeyExists(HKEY_CURRENT_USER, missing));
}

// Every value operation fails on an object that was never opened and on one
// that was closed; closing a closed object succeeds.
TEST_F(VuRegistryTest, ValueOperationsOnAClosedObjectFail) {
  const std::function<int(Vu_Registry&)> operations[] = {
      [](Vu_Registry& r) { DWORD t = 0, s = 0; std::vector<BYTE> d; return r.QueryValue(L"marker", &t, &d, &s); },
      [](Vu_Registry& r) { const BYTE b[4] = {}; return r.SetValue(REG_BINARY, L"new", b, 4); },
      [](Vu_Registry& r) { wchar_t b[8]; DWORD s = 8; return r.QueryString(L"marker", b, &s); },
      [](Vu_Registry& r) { DWORD n = 0; return r.QueryDWORD(L"marker", &n); },
      [](Vu_Registry& r) { return r.SetString(L"new", L"x"); },
      [](Vu_Registry& r) { return r.SetDWORD(L"new", 1); },
  };
  for (size_t i = 0; i < std::size(operations); ++i) {
    Vu_Registry never_opened;
    EXPECT_EQ(operations[i](never_opened), 0) << "operation " << i << " before Open";
    ASSERT_EQ(registry_.Open(KEY_ALL_ACCESS, HKEY_CURRENT_USER, kScratchKey), 1);
    ASSERT_EQ(registry_.Close(), 1);
    EXPECT_EQ(operations[i](registry_), 0) << "operation " << i << " after Close";
  }
  EXPECT_EQ(registry_.Close(), 1);
  EXPECT_FALSE(Raw(L"new").found);
}

TEST_F(VuRegistryTest, TypedSettersKeepTheirGroupAndRefuseTheOther) {
  struct Case {
    const char* label;
    DWORD type_before;
    std::vector<BYTE> before;
    std::function<int(Vu_Registry&)> write;
    int result;
    DWORD type_after;
    std::vector<BYTE> after;
  };
  const auto set_text = [](Vu_Registry& r) { return r.SetString(L"v", L"new"); };
  const auto set_number = [](Vu_Registry& r) { return r.SetDWORD(L"v", 0x01020304); };
  const std::vector<BYTE> text = TextBytes(std::wstring(L"new", 4));
  const std::vector<BYTE> old_text = TextBytes(std::wstring(L"old", 4));
  const std::vector<BYTE> little = Bytes({4, 3, 2, 1});
  const std::vector<BYTE> seven = Bytes({7, 0, 0, 0});
  const Case cases[] = {
      {"string where none is", kNoValue, {}, set_text, 1, REG_SZ, text},
      {"string over REG_SZ", REG_SZ, old_text, set_text, 1, REG_SZ, text},
      {"string over REG_EXPAND_SZ keeps it", REG_EXPAND_SZ, old_text, set_text, 1, REG_EXPAND_SZ, text},
      {"string over REG_MULTI_SZ is a list of one", REG_MULTI_SZ, old_text, set_text, 1,
       REG_MULTI_SZ, TextBytes(std::wstring(L"new\0", 5))},
      {"string over REG_NONE becomes REG_SZ", REG_NONE, Bytes({1, 2}), set_text, 1, REG_SZ, text},
      {"string refused by REG_DWORD", REG_DWORD, seven, set_text, 0, REG_DWORD, seven},
      {"string refused by big-endian", REG_DWORD_BIG_ENDIAN, seven, set_text, 0, REG_DWORD_BIG_ENDIAN, seven},
      {"string refused by REG_BINARY", REG_BINARY, seven, set_text, 0, REG_BINARY, seven},
      {"length -1 of five characters is 12 bytes", kNoValue, {},
       [](Vu_Registry& r) { return r.SetString(L"v", L"hello", -1); }, 1, REG_SZ,
       TextBytes(std::wstring(L"hello", 6))},
      {"explicit length cuts the text", kNoValue, {},
       [](Vu_Registry& r) { return r.SetString(L"v", L"hello", 3); }, 1, REG_SZ,
       TextBytes(std::wstring(L"hel", 4))},
      {"null text is empty", kNoValue, {},
       [](Vu_Registry& r) { return r.SetString(L"v", nullptr, 5); }, 1, REG_SZ, Bytes({0, 0})},
      {"number where none is", kNoValue, {}, set_number, 1, REG_DWORD, little},
      {"number over big-endian keeps it", REG_DWORD_BIG_ENDIAN, seven, set_number, 1,
       REG_DWORD_BIG_ENDIAN, Bytes({1, 2, 3, 4})},
      {"number over REG_NONE becomes REG_DWORD", REG_NONE, {}, set_number, 1, REG_DWORD, little},
      {"number refused by REG_SZ", REG_SZ, old_text, set_number, 0, REG_SZ, old_text},
      {"number refused by REG_EXPAND_SZ", REG_EXPAND_SZ, old_text, set_number, 0, REG_EXPAND_SZ, old_text},
      {"number refused by REG_BINARY", REG_BINARY, seven, set_number, 0, REG_BINARY, seven},
      {"SetValue of REG_LINK fails", kNoValue, {},
       [](Vu_Registry& r) { return r.SetValue(REG_LINK, L"v", reinterpret_cast<const BYTE*>(L"x"), 2); },
       0, REG_NONE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Prepare(L"v", c.type_before, c.before);
    EXPECT_EQ(c.write(registry_), c.result);
    const avtest::RawValue after = Raw(L"v");
    if (c.type_after == REG_NONE && c.after.empty()) {
      EXPECT_FALSE(after.found);
      continue;
    }
    EXPECT_EQ(after.type, c.type_after);
    EXPECT_EQ(after.bytes, c.after);
  }
}

TEST_F(VuRegistryTest, QueryDWORDReadsBothByteOrders) {
  struct Case {
    const char* label;
    DWORD type;
    std::vector<BYTE> bytes;
    int result;
    DWORD number;
  };
  const DWORD untouched = 0xABCDEF01;
  const Case cases[] = {
      {"big-endian 00 00 01 02", REG_DWORD_BIG_ENDIAN, Bytes({0, 0, 1, 2}), 1, 258},
      {"little-endian 02 01 00 00", REG_DWORD, Bytes({2, 1, 0, 0}), 1, 258},
      {"two bytes of REG_DWORD pad with zeros", REG_DWORD, Bytes({2, 1}), 1, 258},
      {"one byte of big-endian pads with zeros", REG_DWORD_BIG_ENDIAN, Bytes({1}), 1, 0x01000000},
      {"missing value", kNoValue, {}, 0, untouched},
      {"a string", REG_SZ, TextBytes(std::wstring(L"258", 4)), 0, untouched},
      {"binary", REG_BINARY, Bytes({2, 1, 0, 0}), 0, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Prepare(L"n", c.type, c.bytes);
    DWORD number = untouched;
    EXPECT_EQ(registry_.QueryDWORD(L"n", &number), c.result);
    EXPECT_EQ(number, c.number);
  }
}

// The buffer has room for four characters and a guard character behind it
// that must stay untouched.
TEST_F(VuRegistryTest, QueryStringAlwaysEndsTheBufferWithANull) {
  struct Case {
    const char* label;
    DWORD type;
    std::vector<BYTE> bytes;
    int result;
    std::wstring text;
    DWORD size;
  };
  const Case cases[] = {
      {"stored without terminator", REG_SZ, TextBytes(L"abc"), 1, L"abc", 6},
      {"REG_EXPAND_SZ stays unexpanded", REG_EXPAND_SZ, TextBytes(std::wstring(L"%A%", 4)), 1, L"%A%", 8},
      {"REG_MULTI_SZ gives its first string", REG_MULTI_SZ, TextBytes(std::wstring(L"ab\0\0", 4)), 1, L"ab", 8},
      {"exactly four characters, no null", REG_SZ, TextBytes(L"abcd"), 1, L"abc", 8},
      {"longer text is cut", REG_SZ, TextBytes(std::wstring(L"abcdefgh", 9)), 1, L"abc", 18},
      {"REG_DWORD leaves zeros and gives its size", REG_DWORD, Bytes({0x41, 0, 0x42, 0}), 0, L"", 4},
      {"missing value", kNoValue, {}, 0, L"", 0},
      {"REG_NONE reads as missing", REG_NONE, TextBytes(std::wstring(L"ab", 3)), 0, L"", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Prepare(L"s", c.type, c.bytes);
    wchar_t buffer[5] = {L'#', L'#', L'#', L'#', L'#'};
    DWORD size = 4;
    EXPECT_EQ(registry_.QueryString(L"s", buffer, &size), c.result);
    EXPECT_EQ(std::wstring(buffer, 4), c.text + std::wstring(4 - c.text.size(), L'\0'));
    EXPECT_EQ(buffer[4], L'#');
    EXPECT_EQ(size, c.size);
  }
}

TEST_F(VuRegistryTest, QueryStringWithoutBufferLeavesTheSizeAlone) {
  Prepare(L"s", REG_SZ, TextBytes(std::wstring(L"abc", 4)));
  DWORD size = 77;
  EXPECT_EQ(registry_.QueryString(L"s", nullptr, &size), 1);
  EXPECT_EQ(size, 77u);
}

TEST_F(VuRegistryTest, QueryValueHandsOverDataWithTwoSpareZeros) {
  Prepare(L"s", REG_SZ, TextBytes(L"abc"));
  DWORD type = 0xFF;
  DWORD size = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(registry_.QueryValue(L"s", &type, &data, &size), 1);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(data, Bytes({'a', 0, 'b', 0, 'c', 0, 0, 0}));

  Prepare(L"link", REG_LINK, TextBytes(L"abc"));
  type = 0xFF;
  EXPECT_EQ(registry_.QueryValue(L"link", &type, &data, &size), 0);
  EXPECT_EQ(type, 0xFFu) << "an unsupported type leaves the caller's type alone";
}

// A 32-bit process on 64-bit Windows finds a key that exists only in the
// 64-bit view, and writes there. Runs only in a WoW64 process.
TEST(VuRegistryWow64, OpenFallsBackToThe64BitView) {
  BOOL wow64 = FALSE;
  ::IsWow64Process(::GetCurrentProcess(), &wow64);
  if (!wow64) GTEST_SKIP() << "not a 32-bit process on 64-bit Windows";
  const wchar_t* path = L"SOFTWARE\\AvRegistryTest64Only";
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY, 0);
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, 0);
  HKEY created = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, &created, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(created);
  {
    Vu_Registry key;
    EXPECT_EQ(key.Open(KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE, path), 1);
    EXPECT_EQ(key.SetString(L"Written", L"64"), 1);
  }
  HKEY view64 = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &view64), ERROR_SUCCESS);
  wchar_t text[8] = L"";
  DWORD size = sizeof(text);
  EXPECT_EQ(::RegQueryValueExW(view64, L"Written", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, L"64");
  ::RegCloseKey(view64);
  HKEY view32 = nullptr;
  EXPECT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_32KEY, &view32), ERROR_SUCCESS)
      << "the key must exist only in the 64-bit view";
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY, 0);
}

}  // namespace
