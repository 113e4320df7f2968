#include "platform/file_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/scoped_handle.h"
#include "platform/sha256_instructions.h"
#include "platform/sha256_portable.h"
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
constexpr char kTwoBlockMessage[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
constexpr char kTwoBlockDigest[] = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
constexpr char kMillionADigest[] = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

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
      {"a million a", std::string(1000000, 'a'), kMillionADigest},
  };
  for (const Case& c : cases) {
    const std::wstring path = scratch.File(L"content.bin");
    ASSERT_TRUE(avtest::WriteFileBytes(path, c.content)) << c.label;
    Sha256Digest digest{};
    EXPECT_EQ(ComputeFileSha256(path, &digest), static_cast<DWORD>(ERROR_SUCCESS)) << c.label;
    EXPECT_EQ(Hex(digest), c.digest) << c.label;
    EXPECT_EQ(Hex(ComputeBytesSha256(c.content.data(), static_cast<DWORD>(c.content.size()))), c.digest)
        << c.label << " in memory";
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

// A processor without the SHA instructions, as those of Windows 2000 and XP
// are: these machines' processors have them, so the seam says they do not.
int g_processorAsked = 0;
bool NoShaInstructions() {
  ++g_processorAsked;
  return false;
}

class PortableDigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetDigestSystem();
    GetDigestSystem().hasSha256Instructions = NoShaInstructions;
    g_processorAsked = 0;
  }
  void TearDown() override { GetDigestSystem() = saved_; }

  DigestSystem saved_;
};

// Files, held files and bytes are hashed by the portable code there, with
// the same digests; nothing is left unchecked for want of a provider.
TEST_F(PortableDigestTest, FilesAndBytesGiveTheKnownDigests) {
  avtest::ScratchFolder scratch(L"digestportable");
  const struct {
    const char* label;
    std::string content;
    const char* digest;
  } cases[] = {
      {"abc", "abc", kAbcDigest},
      {"56 bytes, padding in a second block", kTwoBlockMessage, kTwoBlockDigest},
      {"a million a", std::string(1000000, 'a'), kMillionADigest},
  };
  for (const auto& c : cases) {
    const std::wstring path = scratch.File(L"content.bin");
    ASSERT_TRUE(avtest::WriteFileBytes(path, c.content)) << c.label;
    Sha256Digest digest{};
    EXPECT_EQ(ComputeFileSha256(path, &digest), static_cast<DWORD>(ERROR_SUCCESS)) << c.label;
    EXPECT_EQ(Hex(digest), c.digest) << c.label;
    EXPECT_EQ(Hex(ComputeBytesSha256(c.content.data(), static_cast<DWORD>(c.content.size()))), c.digest)
        << c.label << " in memory";
  }
  EXPECT_GT(g_processorAsked, 0) << "the digest did not ask which code to use";
}

}  // namespace

namespace {

// Both block functions (the processor's instructions where it has them),
// fed in pieces that end inside, at and past a 64-byte block, give the
// standard digests.
struct BlockFunction {
  const char* label;
  Sha256BlockFunction compress;
  bool available;
};

std::vector<BlockFunction> BlockFunctions() {
  return {{"portable", CompressSha256BlocksPortably, true},
          {"SHA instructions", CompressSha256BlocksWithInstructions, HasSha256Instructions()}};
}

Sha256Digest HashInPieces(Sha256BlockFunction compress, const std::string& content, size_t piece) {
  Sha256 hash(compress);
  for (size_t at = 0; at < content.size(); at += piece) {
    hash.Add(reinterpret_cast<const BYTE*>(content.data()) + at, std::min(piece, content.size() - at));
  }
  return hash.Finish();
}

TEST(Sha256, PiecesOfAnySizeGiveTheKnownDigest) {
  const std::string million(1000000, 'a');
  struct Case {
    const char* label;
    const std::string& content;
    size_t piece;
    const char* digest;
  };
  const std::string empty, abc = "abc", two_blocks = kTwoBlockMessage;
  const Case cases[] = {
      {"empty", empty, 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", abc, 1, kAbcDigest},
      {"56 bytes, padding in a second block", two_blocks, 7, kTwoBlockDigest},
      {"a million a in 63-byte pieces", million, 63, kMillionADigest},
      {"a million a in 65-byte pieces", million, 65, kMillionADigest},
      {"a million a at once", million, 1000000, kMillionADigest},
  };
  for (const BlockFunction& function : BlockFunctions()) {
    if (!function.available) continue;  // a processor without the SHA instructions
    for (const Case& c : cases) {
      EXPECT_EQ(Hex(HashInPieces(function.compress, c.content, c.piece)), c.digest)
          << function.label << ": " << c.label;
    }
  }
}

// The two agree on 8 MiB and 77 bytes of pseudo-random data, fed in pieces
// of changing sizes.
TEST(Sha256, PortableAndInstructionsAgreeOnALargeInput) {
  if (!HasSha256Instructions()) GTEST_SKIP() << "this processor has no SHA instructions";
  std::string data((8 << 20) + 77, '\0');
  uint32_t x = 2463534242u;  // xorshift32
  for (char& byte : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<char>(x >> 24);
  }
  Sha256 portable(CompressSha256BlocksPortably);
  Sha256 instructions(CompressSha256BlocksWithInstructions);
  for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 7 % 4099 + 1) {
    const size_t size = std::min(piece, data.size() - at);
    portable.Add(reinterpret_cast<const BYTE*>(data.data()) + at, size);
    instructions.Add(reinterpret_cast<const BYTE*>(data.data()) + at, size);
  }
  const Sha256Digest from_portable = portable.Finish();
  EXPECT_EQ(Hex(from_portable), Hex(instructions.Finish()));
  EXPECT_EQ(Hex(from_portable), Hex(HashInPieces(CompressSha256BlocksPortably, data, data.size())));
}

}  // namespace
