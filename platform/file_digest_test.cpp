#include "platform/file_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/scoped_handle.h"
#include "platform/sha256_instructions.h"
#include "tests/support/test_paths.h"

namespace {

std::string Hex(const Sha256Digest& digest) {
  std::string text;
  char pair[3];
  for (BYTE b : digest) {
    std::snprintf(pair, sizeof(pair), "%02x", b);
    text += pair;
  }
  return text;
}

constexpr char kAbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Known digests; a million bytes span many read chunks and end in a partial one.
TEST(ComputeFileSha256, KnownDigests) {
  avtest::ScratchFolder scratch(L"digest");
  struct Case {
    const char* label;
    std::string content;
    const char* digest;
  };
  const Case cases[] = {
      {"empty file", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", kAbcDigest},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    const std::wstring path = scratch.File(L"content.bin");
    ASSERT_TRUE(avtest::WriteFileBytes(path, c.content)) << c.label;
    Sha256Digest digest{};
    EXPECT_EQ(ComputeFileSha256(path, &digest), static_cast<DWORD>(ERROR_SUCCESS)) << c.label;
    EXPECT_EQ(Hex(digest), c.digest) << c.label;
    Sha256Digest in_memory{};
    EXPECT_EQ(ComputeBytesSha256(c.content.data(), static_cast<DWORD>(c.content.size()), &in_memory),
              static_cast<DWORD>(ERROR_SUCCESS))
        << c.label << " in memory";
    EXPECT_EQ(Hex(in_memory), c.digest) << c.label << " in memory";
  }
}

TEST(ComputeFileSha256, OpenErrorsAreReturned) {
  avtest::ScratchFolder scratch(L"digestopen");
  Sha256Digest digest{};
  EXPECT_EQ(ComputeFileSha256(scratch.File(L"missing.bin"), &digest),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  const std::wstring held = scratch.File(L"held.bin");
  const av::ScopedFileHandle holder(::CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  EXPECT_EQ(ComputeFileSha256(held, &digest), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// The caller's handle has just written the file, so its pointer is at the end.
TEST(ComputeHandleSha256, HashesFromTheStartOfAHeldFile) {
  avtest::ScratchFolder scratch(L"digesthandle");
  const std::wstring path = scratch.File(L"copy.bin");
  const av::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.Get(), "abc", 3, &written, nullptr));
  Sha256Digest digest{};
  EXPECT_EQ(ComputeHandleSha256(file.Get(), &digest), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Hex(digest), kAbcDigest);

  const av::ScopedFileHandle write_only(::CreateFileW(scratch.File(L"w.bin").c_str(), GENERIC_WRITE, 0,
                                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(write_only);
  EXPECT_EQ(ComputeHandleSha256(write_only.Get(), &digest), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Windows without SHA-256: the AES provider type is missing (Windows 2000) or
// its provider lacks the algorithm (XP before SP3). Every Wine has both, so
// the two calls are replaced.
DWORD g_acquireError = 0;
DWORD g_createError = 0;

BOOL WINAPI FakeAcquire(HCRYPTPROV* provider, LPCWSTR container, LPCWSTR name, DWORD type, DWORD flags) {
  if (g_acquireError == 0) return ::CryptAcquireContextW(provider, container, name, type, flags);
  ::SetLastError(g_acquireError);
  return FALSE;
}

BOOL WINAPI FakeCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags,
                           HCRYPTHASH* hash) {
  if (g_createError == 0) return ::CryptCreateHash(provider, algorithm, key, flags, hash);
  ::SetLastError(g_createError);
  return FALSE;
}

class NoSha256Test : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetDigestSystem();
    GetDigestSystem().cryptAcquireContext = FakeAcquire;
    GetDigestSystem().cryptCreateHash = FakeCreateHash;
  }
  void TearDown() override { GetDigestSystem() = saved_; }

  DigestSystem saved_;
};

TEST_F(NoSha256Test, MissingProviderOrAlgorithmIsNotSupported) {
  avtest::ScratchFolder scratch(L"digestnone");
  const std::wstring path = scratch.File(L"abc.bin");
  ASSERT_TRUE(avtest::WriteFileBytes(path, "abc"));
  struct Case {
    const char* label;
    HRESULT acquire_error;
    HRESULT create_error;
    DWORD expected;
  };
  const Case cases[] = {
      {"provider type not defined", NTE_PROV_TYPE_NOT_DEF, 0, ERROR_NOT_SUPPORTED},
      {"bad provider type", NTE_BAD_PROV_TYPE, 0, ERROR_NOT_SUPPORTED},
      {"keyset not defined", NTE_KEYSET_NOT_DEF, 0, ERROR_NOT_SUPPORTED},
      {"provider without SHA-256", 0, NTE_BAD_ALGID, ERROR_NOT_SUPPORTED},
      {"other provider failure", NTE_FAIL, 0, static_cast<DWORD>(NTE_FAIL)},
      {"other hash failure", 0, NTE_NO_MEMORY, static_cast<DWORD>(NTE_NO_MEMORY)},
  };
  for (const Case& c : cases) {
    g_acquireError = static_cast<DWORD>(c.acquire_error);
    g_createError = static_cast<DWORD>(c.create_error);
    Sha256Digest digest{};
    EXPECT_EQ(ComputeFileSha256(path, &digest), c.expected) << c.label;
    EXPECT_EQ(ComputeBytesSha256("abc", 3, &digest), c.expected) << c.label << " in memory";
  }
  g_acquireError = g_createError = 0;
  Sha256Digest digest{};
  EXPECT_EQ(ComputeFileSha256(path, &digest), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Hex(digest), kAbcDigest);
}

}  // namespace

namespace {

// The processor's instructions, fed in pieces that end inside, at and past
// a 64-byte block, agree with the known digests.
TEST(Sha256Instructions, PiecesOfAnySizeGiveTheKnownDigest) {
  if (!HasSha256Instructions()) GTEST_SKIP() << "this processor has no SHA instructions";
  const std::string million(1000000, 'a');
  struct Case {
    const char* label;
    const std::string& content;
    size_t piece;
    const char* digest;
  };
  const std::string empty, abc = "abc";
  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const Case cases[] = {
      {"empty", empty, 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", abc, 1, kAbcDigest},
      {"56 bytes, padding in a second block", two_blocks, 7,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a in 63-byte pieces", million, 63,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"a million a in 65-byte pieces", million, 65,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"a million a at once", million, 1000000,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    Sha256Instructions hash;
    for (size_t at = 0; at < c.content.size(); at += c.piece) {
      hash.Add(reinterpret_cast<const BYTE*>(c.content.data()) + at,
               std::min(c.piece, c.content.size() - at));
    }
    const std::array<BYTE, 32> digest = hash.Finish();
    Sha256Digest as_digest;
    std::copy(digest.begin(), digest.end(), as_digest.begin());
    EXPECT_EQ(Hex(as_digest), c.digest) << c.label;
  }
}

}  // namespace
