/*
 * Checks how the remote access form's texts and switches become stored values again, with no
 * dialog on screen. Each case builds a form from stored values, edits it and passes both to
 * TakeRemoteAccessForm, which returns nothing when it took the form over, or the refusing field
 * and its message. The first test covers refusals, after which the values must be as before. The
 * second covers accepted forms, the picture size rows and the ends of the bounds.
 */
#include "station/dialogs/remote_access_form.h"

#include <gtest/gtest.h>

#include <string>

#include "common/language.h"

namespace {

using halv::RemoteAccessField;
using halv::RemoteAccessForm;
using halv::RemoteAccessValues;

// Handed to TakeRemoteAccessForm as an argument of its own, while the port messages come out of
// Texts().
const char* const kLimitMessage = "The maximum number of connections must be from 1 to 16.";

halv::DataExchangeTexts Texts() {
  static const CLanguage language(halv::OstravaneStringTable());
  return halv::StationDataExchangeTexts(language);
}

// Each number is within its bounds and the size is one the rows offer, so a refusal in a case
// comes from that case's own edit.
RemoteAccessValues Stored() {
  RemoteAccessValues v;
  v.fCastrelleEnable = 1;
  v.nCastrellePort = 81;
  v.nConnectionLimit = 16;
  v.fWebEnable = 1;
  v.nWebPort = 8080;
  v.nWebWidth = 320;
  v.nWebHeight = 240;
  return v;
}

TEST(RemoteAccessFormTest, LimitAndPortsOutsideTheirBoundsAreRefusedAtThatField) {
  struct Case {
    const char* name;
    void (*edit)(RemoteAccessForm&);
    RemoteAccessField field;
    const char* message;
  };
  const Case cases[] = {
      {"limit 0", [](RemoteAccessForm& f) { f.connection_limit = "0"; },
       RemoteAccessField::kConnectionLimit, kLimitMessage},
      {"limit 17", [](RemoteAccessForm& f) { f.connection_limit = "17"; },
       RemoteAccessField::kConnectionLimit, kLimitMessage},
      {"limit -1", [](RemoteAccessForm& f) { f.connection_limit = "-1"; },
       RemoteAccessField::kConnectionLimit, kLimitMessage},
      {"limit text", [](RemoteAccessForm& f) { f.connection_limit = "many"; },
       RemoteAccessField::kConnectionLimit, kLimitMessage},
      {"stream port 70000", [](RemoteAccessForm& f) { f.stream_port = "70000"; },
       RemoteAccessField::kStreamPort, "Please enter an integer between 1 and 65535."},
      {"stream port 0", [](RemoteAccessForm& f) { f.stream_port = "0"; },
       RemoteAccessField::kStreamPort, "Please enter an integer between 1 and 65535."},
      {"stream port text", [](RemoteAccessForm& f) { f.stream_port = "http"; },
       RemoteAccessField::kStreamPort, "Please enter an integer."},
      {"web port empty", [](RemoteAccessForm& f) { f.web_port = ""; }, RemoteAccessField::kWebPort,
       "Please enter an integer."},
      {"web port -80", [](RemoteAccessForm& f) { f.web_port = "-80"; }, RemoteAccessField::kWebPort,
       "Please enter an integer between 1 and 65535."},
      // The limit is checked before the ports.
      {"limit and port",
       [](RemoteAccessForm& f) {
         f.stream_port = "0";
         f.connection_limit = "17";
       },
       RemoteAccessField::kConnectionLimit, kLimitMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteAccessValues values = Stored();
    RemoteAccessForm form = halv::RemoteAccessFormFrom(values);
    // The web port cases are still refused with web access off, so the port is checked whatever
    // this switch says. The change also makes the form differ from the stored values, which the
    // last check of the loop relies on.
    form.web_enabled = false;
    c.edit(form);
    const auto refusal = halv::TakeRemoteAccessForm(form, Texts(), kLimitMessage, values);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->field, c.field);
    EXPECT_EQ(refusal->message, c.message);
    // A refusal writes nothing at all: had the switch been taken over before the refusal,
    // fWebEnable would be 0 here instead of 1.
    EXPECT_EQ(values, Stored());
  }
}

TEST(RemoteAccessFormTest, AcceptedFormsAndThePictureSizeRows) {
  struct Case {
    const char* name;
    int stored_width;
    int stored_height;
    int expected_row;  // what the dialog opens with
    int chosen_row;
    int width;
    int height;
  };
  // Row 0 is the original size and is stored as -1 x -1; rows 1, 2 and 3 are 320 x 240, 160 x 120
  // and 80 x 60.
  const Case cases[] = {
      {"320 kept", 320, 240, 1, 1, 320, 240},
      {"original chosen", 320, 240, 1, 0, -1, -1},
      {"80 x 60 chosen", -1, -1, 0, 3, 80, 60},
      {"160 shown", 160, 120, 2, 2, 160, 120},
      // A size the rows do not offer selects none, and OK keeps it.
      {"640 kept", 640, 480, -1, -1, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteAccessValues values = Stored();
    values.nWebWidth = c.stored_width;
    values.nWebHeight = c.stored_height;
    RemoteAccessForm form = halv::RemoteAccessFormFrom(values);
    EXPECT_EQ(form.picture_row, c.expected_row);
    form.picture_row = c.chosen_row;
    ASSERT_FALSE(halv::TakeRemoteAccessForm(form, Texts(), kLimitMessage, values).has_value());
    EXPECT_EQ(values.nWebWidth, c.width);
    EXPECT_EQ(values.nWebHeight, c.height);
  }

  // The ends of the bounds are accepted, and the switches taken over.
  RemoteAccessValues values = Stored();
  RemoteAccessForm form = halv::RemoteAccessFormFrom(values);
  form.connection_limit = "1";
  form.stream_port = "65535";
  form.web_port = "1";
  form.stream_enabled = false;
  ASSERT_FALSE(halv::TakeRemoteAccessForm(form, Texts(), kLimitMessage, values).has_value());
  EXPECT_EQ(values.nConnectionLimit, 1u);
  EXPECT_EQ(values.nCastrellePort, 65535);
  EXPECT_EQ(values.nWebPort, 1);
  EXPECT_EQ(values.fCastrelleEnable, 0);
  // The web switch was not edited, so it keeps the stored 1 while the stream switch above went to
  // 0.
  EXPECT_EQ(values.fWebEnable, 1);
}

}  // namespace
