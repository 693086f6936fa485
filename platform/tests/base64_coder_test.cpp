// Base64: the RFC 4648 vectors both ways, the lenient decoder's tolerance of what mail peers send,
// the strict decoder's refusals, line wrapping, and a large random round trip checked against
// coreutils' base64 when it is there.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/base64_coder.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using namespace std::string_literals;

// Runs each pair both ways, through the coder object and the strict decoder. The last row holds a
// zero byte, so it needs the s suffix to keep its full length: ff fe 00 gives "//4A" and the lone
// 80 gives "gA==".
TEST(Base64Coder, EncodesAndDecodesTheStandardVectors) {
  struct Case {
    std::string plain;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"Username:", "VXNlcm5hbWU6"},
      {"Password:", "UGFzc3dvcmQ6"},
      {"\xff\xfe\x00\x80"s, "//4AgA=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    // A new coder for each row, so no stored result of an earlier row can pass for this one.
    CBase64Coder coder;
    EXPECT_EQ(coder.Encode(c.plain), c.encoded);
    EXPECT_EQ(coder.GetEncoded(), c.encoded);
    EXPECT_TRUE(coder.Decode(c.encoded));
    EXPECT_EQ(coder.GetDecoded(), c.plain);
    auto strict = Base64DecodeStrict(c.encoded);
    ASSERT_TRUE(strict);
    EXPECT_EQ(std::string(strict->begin(), strict->end()), c.plain);
  }
}

TEST(Base64Coder, LenientDecodingTakesWhatMailPeersSend) {
  struct Case {
    const char* what;
    std::string input;
    std::string bytes;
    bool clean;
  };
  // The last column tells whether the input counts as clean: blanks and missing padding do,
  // skipped characters do not. "Zm8" carries 18 bits, enough for two bytes, while the lone "Y" of
  // "Zm9vY" has only 6 and gives none.
  const Case cases[] = {
      {"blanks and line breaks", "Zm9v\r\n\t YmFy\v\f", "foobar", true},
      {"padding gives no zero bytes", "QQ==", "A", true},
      {"missing padding, two left", "Zm8", "fo", true},
      {"missing padding, one left", "Zg", "f", true},
      {"concatenated padded texts", "Zg==Zm8=", "ffo", true},
      {"a prompt with a trailing zero", "VXNlciBOYW1lAA==", "User Name\0"s, true},
      {"stray characters skipped", "Zm9v*YmFy!", "foobar", false},
      {"high bytes skipped", "Zm9v\xc1\xbd", "foo", false},
      {"a lone character dropped", "Zm9vY", "foo", false},
      {"only padding", "====", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Base64Decoded d = Base64DecodeLenient(c.input);
    EXPECT_EQ(d.bytes, c.bytes);
    EXPECT_EQ(d.clean, c.clean);
  }
}

TEST(Base64Coder, StrictDecodingRefusesEverySloppySpelling) {
  // "Zh==" and "Zm9=" have the right length and alphabet but leave set bits past the last byte: h
  // is 100001, and only its top two bits belong to the byte, so the canonical spelling is "Zg==".
  for (const char* bad : {"Zg=", "Zm9v YmFy", "Zm9v\r\nYmFy", "Zh==", "Zm9=", "Zg==Zg==", "=Zg=",
                          "Zm*v", "Zm9vY", "\xc1\xbd\xc1\xbd"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Base64DecodeStrict(bad));
  }
}

TEST(Base64Coder, WrappedLinesHoldWholeGroupsWithoutATrailingBreak) {
  const std::string plain(100, 'x');  // 136 characters of base64
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(plain.data()),
                                             plain.size());
  // The 136 characters split into lines of 76 and 60.
  const std::string wrapped = Base64EncodeLines(bytes, 76);
  const std::string flat = Base64Encode(plain);
  EXPECT_EQ(wrapped, flat.substr(0, 76) + "\r\n" + flat.substr(76));
  EXPECT_EQ(Base64DecodeLenient(wrapped).bytes, plain);
  // 57 bytes are 19 groups of three, which fill 76 characters exactly.
  EXPECT_EQ(Base64EncodeLines({}, 76), "");
  // Exactly one line's worth: no break at all.
  EXPECT_EQ(Base64EncodeLines(bytes.first(57), 76).find('\r'), std::string::npos);
}

TEST(Base64Coder, LargeRandomInputMatchesCoreutilsAndRoundTrips) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string plain(10000, '\0');
  for (char& c : plain) c = static_cast<char>(rng() & 0xFF);
  CBase64Coder coder;
  const std::string encoded = coder.Encode(plain);
  // Every started group of three bytes takes four characters: 10000 bytes make 3334 groups, 13336
  // characters.
  EXPECT_EQ(encoded.size(), (plain.size() + 2) / 3 * 4);
  EXPECT_TRUE(coder.Decode(encoded));
  EXPECT_EQ(coder.GetDecoded(), plain);

  // Skipped only here, after the round trip has been checked without the tool.
  if (!testing::OnPath("base64")) GTEST_SKIP() << "coreutils base64 is not installed";
  testing::TempDir dir;
  ASSERT_TRUE(testing::WriteFileBytes(dir / "in.bin", plain));
  // -w0 turns off the tool's own line wrapping, so its output can be compared whole.
  const auto result = testing::RunProgram({"base64", "-w0", (dir / "in.bin").string()});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, encoded);
}

}  // namespace
}  // namespace halv
