#include "common/scramble.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ScrambleTest, KnownValueForThreeLetters) {
  // "abc " is the word 0x20636261 and "    " is 0x20202020; the time is the larger, so K = time.
  std::string out;
  ASSERT_EQ(halv::ScrambleTextAt("abc", 16, 1143849600u, 0, out), 1);
  EXPECT_EQ(out, "1143849600-600465439-604873312-604873312-604873312");
  std::string back;
  ASSERT_EQ(UnscrambleText(out, back), 1);
  EXPECT_EQ(back, "abc");
}

TEST(ScrambleTest, RoundTripsEveryTextItWrites) {
  struct Case {
    std::string text;
    int n;
    uint32_t now;
    uint32_t random;
  };
  const Case cases[] = {
      {"abc", 16, 1143849600u, 0},
      {"secret12", 16, 1700000000u, 32767},
      {"exactly16bytes!!", 16, 1700000000u, 5},
      {"\xc3\xa9t\xc3\xa9", 16, 1700000000u, 123},      // UTF-8: bytes of 0x80 and above
      {"\xff\xff\xff\xff\x90zz", 16, 1700000000u, 77},  // words that print negative
      {"\x80\x80\x80\x80", 4, 1700000000u, 0},          // word 0x80808080 is the base
      {"pass", 16, 2200000000u, 999},                   // a time after January 2038
      {"pass", 16, 4294967295u, 32767},                 // the key wraps around 2^32
      {"a b", 8, 1000u, 1},                             // an inner blank stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string scrambled, back;
    ASSERT_EQ(halv::ScrambleTextAt(c.text, c.n, c.now, c.random, scrambled), 1);
    ASSERT_EQ(UnscrambleText(scrambled, back), 1) << scrambled;
    EXPECT_EQ(back, c.text);
  }
}

TEST(ScrambleTest, CutsToNAndDropsPaddingBlanks) {
  std::string scrambled, back;
  ASSERT_EQ(halv::ScrambleTextAt("abcdefgh", 4, 1000u, 0, scrambled), 1);
  ASSERT_EQ(UnscrambleText(scrambled, back), 1);
  EXPECT_EQ(back, "abcd");

  ASSERT_EQ(halv::ScrambleTextAt("ab  ", 8, 1000u, 0, scrambled), 1);
  ASSERT_EQ(UnscrambleText(scrambled, back), 1);
  EXPECT_EQ(back, "ab");
}

TEST(ScrambleTest, RefusesBadLengthsButAcceptsEmptyText) {
  std::string out = "stale";
  EXPECT_EQ(halv::ScrambleTextAt("abc", 6, 1000u, 0, out), 0);
  EXPECT_EQ(halv::ScrambleTextAt("abc", 0, 1000u, 0, out), 0);
  EXPECT_EQ(halv::ScrambleTextAt("abc", -4, 1000u, 0, out), 0);
  EXPECT_EQ(halv::ScrambleTextAt("abc", 4 * (halv::kMaxScrambleWords + 1), 1000u, 0, out), 0);
  EXPECT_EQ(ScrambleText("abc", 6, out), 0);
  EXPECT_EQ(ScrambleText("", 16, out), 1);
  EXPECT_EQ(out, "");
}

TEST(ScrambleTest, UsesTheClockWhenNotGiven) {
  std::string scrambled, back;
  ASSERT_EQ(ScrambleText("pw", 16, scrambled), 1);
  ASSERT_EQ(UnscrambleText(scrambled, back), 1);
  EXPECT_EQ(back, "pw");
}

TEST(UnscrambleTest, ReadsLegacyValuesWithNegativeNumbers) {
  // "abcd" is the word 0x64636261 = 1684234849.
  struct Case {
    const char* scrambled;
    const char* text;
  };
  const Case cases[] = {
      {"1000--1684233849", "abcd"},       // K - w printed negative
      {"-1879048192-731684255", "abcd"},  // K = 0x90000000 printed negative
      {"-1879048192--1879048192", ""},    // both negative; the word is 0
      {"2200000000-515765151", "abcd"},   // K past 2038 printed unsigned
      {"1000--1684233849-1000", "abcd"},  // a zero word ends the text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scrambled);
    std::string back;
    ASSERT_EQ(UnscrambleText(c.scrambled, back), 1);
    EXPECT_EQ(back, c.text);
  }
}

TEST(UnscrambleTest, RefusesWhatIsNotTheScrambledForm) {
  const std::string tooMany = [] {
    std::string s = "1";
    for (int i = 0; i <= halv::kMaxScrambleWords; ++i) s += "-1";
    return s;
  }();
  const std::string cases[] = {
      "",
      "12345",   // no dash
      "-12345",  // a key and no word
      "12-",     // a separator and no number
      "12-3a",   // junk after a number
      "12--",    // a sign without digits
      "12---3",  // two signs
      "a-b",
      "1-99999999999",  // more digits than a 32-bit number
      "1-4294967296",   // 2^32
      tooMany,
      std::string(4000, '-'),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.substr(0, 40));
    std::string out = "stale";
    EXPECT_EQ(UnscrambleText(c, out), 0);
    EXPECT_EQ(out, "");
  }
}

}  // namespace
