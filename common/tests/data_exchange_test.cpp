/*
 * Checks the validation of dialog fields: whole numbers within bounds, text limited by its number
 * of characters, and the number formatting that such messages need. CheckInteger and CheckLength
 * return a FieldCheck whose message is empty on success, and they take their wording from the
 * texts that StationTexts builds out of the string table. The expected messages are written out in
 * full, so a change to the table's wording makes these tests fail as well.
 */
#include "common/data_exchange.h"

#include <gtest/gtest.h>

#include <string>

#include "common/language.h"

namespace {

using halv::CheckInteger;
using halv::CheckLength;
using halv::DataExchangeTexts;

// The language object is created on the first call and lives until the program ends, so later
// calls reuse the loaded table.
DataExchangeTexts StationTexts() {
  static const CLanguage language(halv::OstravaneStringTable());
  return halv::StationDataExchangeTexts(language);
}

TEST(DataExchangeTest, IntegerFieldsTakeOnlyIntegersWithinTheirBounds) {
  struct Case {
    const char* text;
    int lowest;
    int highest;
    const char* message;  // empty: accepted
    int value;            // when accepted
  };
  const char* range_port = "Please enter an integer between 1 and 65535.";
  const char* no_integer = "Please enter an integer.";
  // Two refusals are kept apart: text that reads as a number but lies outside the bounds gets the
  // range message, anything else gets the plain one. "-0" reads as 0 and is therefore a range
  // error.
  const Case cases[] = {
      {"81", 1, 65535, "", 81},
      {"1", 1, 65535, "", 1},
      {"65535", 1, 65535, "", 65535},
      {"70000", 1, 65535, range_port, 0},
      {"0", 1, 65535, range_port, 0},
      {"-1", 1, 65535, range_port, 0},
      {"-0", 1, 65535, range_port, 0},
      {"99999999999", 1, 65535, range_port, 0},  // beyond int, still a number
      {"", 1, 65535, no_integer, 0},
      {"   ", 1, 65535, no_integer, 0},
      {"80a", 1, 65535, no_integer, 0},
      {"8 0", 1, 65535, no_integer, 0},
      {"1.5", 1, 65535, no_integer, 0},
      {"0x50", 1, 65535, no_integer, 0},
      {"--5", 1, 65535, no_integer, 0},
      {"+-5", 1, 65535, no_integer, 0},
      {"-", 1, 65535, no_integer, 0},
      {"99999999999999999999999", 1, 65535, no_integer, 0},  // not even 64 bits
      {" 42 ", 1, 65535, "", 42},
      {"+7", 1, 65535, "", 7},
      {"-5", -10, 10, "", -5},
      {"0", 0, 0, "", 0},
      {"299", 300, 256000, "Please enter an integer between 300 and 256000.", 0},
      {"256001", 300, 256000, "Please enter an integer between 300 and 256000.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    // This start value lies outside every range in the table, so an unwanted write on refusal
    // cannot go unnoticed.
    int value = -12345;
    const halv::FieldCheck check = CheckInteger(c.text, c.lowest, c.highest, StationTexts(), value);
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(value, check.ok() ? c.value : -12345) << "written only when accepted";
  }
}

TEST(DataExchangeTest, TextFieldsCountCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t max_chars;
    bool ok;
  };
  // The accented letter takes 2 bytes and the euro sign 3, yet each counts once. Sixteen letters
  // plus a euro sign are 17 characters and one too many.
  const Case cases[] = {
      {"", 16, true},
      {std::string(16, 'x'), 16, true},
      {std::string(17, 'x'), 16, false},
      {"\xC3\xA9" + std::string(15, 'x'), 16, true},  // 16 characters in 17 bytes
      {std::string(16, 'x') + "\xE2\x82\xAC", 16, false},
      {std::string(256, '/'), 256, true},
      {std::string(257, '/'), 256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const halv::FieldCheck check = CheckLength(c.text, c.max_chars, StationTexts());
    EXPECT_EQ(check.ok(), c.ok);
    const std::string refusal =
        "Please enter no more than " + std::to_string(c.max_chars) + " characters.";
    EXPECT_EQ(check.message, c.ok ? "" : refusal);
  }
}

TEST(DataExchangeTest, NumbersFillTheFormatInOrderAndOtherTextStays) {
  EXPECT_EQ(halv::FormatNumbers("from %d to %d", 1, 16), "from 1 to 16");
  // This is not printf: "%%" is not reduced to one sign and "%s" is left alone. A "%d" without a
  // number left for it also stays as it is.
  EXPECT_EQ(halv::FormatNumbers("%d%% of %s", 5), "5%% of %s");
  EXPECT_EQ(halv::FormatNumbers("%d %d %d", 1, 2), "1 2 %d");
  EXPECT_EQ(halv::FormatNumbers("ends in %", 1), "ends in %");
}

}  // namespace
