/*
 * Drives the viewer's connect, advanced and preferences forms as plain data, with no window. A
 * typical test fills a form struct, hands it to its Take function with a values struct, then
 * checks what was written. The connect and preferences forms can also return a refusal naming a
 * field and a message, and those messages come from the shared Texts(). Boundary cases sit in
 * tables whose rows start from fresh values, so one row can't affect the next. The remaining tests
 * cover list order, folder choice and alarm playback, with lambdas standing in for the picker and
 * the player.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "viewer/core/advanced_form.h"
#include "viewer/core/connect_form.h"
#include "viewer/core/viewer_preferences_form.h"

namespace {

using namespace halv::lindqvar;
using halv::DataExchangeTexts;

// Both statics are built on the first call and live until the program ends, so callers may keep
// the reference. The language comes first because the texts are made from it.
const DataExchangeTexts& Texts() {
  static const CLanguage language(halv::LindqvarStringTable());
  static const DataExchangeTexts texts = halv::StationDataExchangeTexts(language);
  return texts;
}

TEST(LindqvarStringTableTest, SortedAndCarriesTheFieldMessages) {
  EXPECT_TRUE(halv::IsStrictlySorted(halv::LindqvarStringTable()));
  EXPECT_EQ(Texts().integer_range, "Please enter an integer between %d and %d.");
  // The loop variable must stay a reference: its address minus the array's start is the index that
  // pairs each text with the number in kFrameRates. An id missing from the table yields an empty
  // string and fails the comparison.
  for (const RateText& rate : kFrameRateTexts)
    EXPECT_EQ(
        halv::FindStringText(halv::LindqvarStringTable(), rate.id).value_or(""),
        std::to_string(kFrameRates[static_cast<std::size_t>(&rate - kFrameRateTexts)]) + " fps");
}

TEST(ConnectFormTest, ChecksHostLengthThenPortRange) {
  struct Case {
    std::string host;
    std::string port;
    std::optional<ConnectField> refused;
    std::string message;
  };
  // The limit is inclusive: 256 characters pass and one more is refused. The last row breaks both
  // limits at once and expects the host's message, which pins the order of the checks.
  const std::string longest(256, 'h');
  const Case cases[] = {
      {"10.0.0.1", "81", std::nullopt, ""},
      {"10.0.0.1", "0", std::nullopt, ""},
      {"10.0.0.1", "65535", std::nullopt, ""},
      {"", " 81 ", std::nullopt, ""},
      {longest, "81", std::nullopt, ""},
      {"10.0.0.1", "65536", ConnectField::kPort, "Please enter an integer between 0 and 65535."},
      {"10.0.0.1", "-1", ConnectField::kPort, "Please enter an integer between 0 and 65535."},
      {"10.0.0.1", "", ConnectField::kPort, "Please enter an integer."},
      {"10.0.0.1", "8o", ConnectField::kPort, "Please enter an integer."},
      {longest + "h", "65536", ConnectField::kHost, "Please enter no more than 256 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.substr(0, 12) + " " + c.port);
    // These starting values differ from what any accepted row writes, so a match afterwards proves
    // the form was taken.
    ConnectValues values{"keep", 1, false};
    const auto refusal = TakeConnectForm({c.host, c.port, true}, Texts(), values);
    if (!c.refused) {
      ASSERT_FALSE(refusal);
      EXPECT_EQ(values.host, c.host);
      // stoi skips the leading blank and stops at the trailing one, so the row with " 81 " expects
      // 81.
      EXPECT_EQ(values.port, std::stoi(c.port));
      EXPECT_TRUE(values.save_to_quick_list);
    } else {
      // The assertion leaves the test at once on failure, which protects the dereferences below
      // from an empty refusal.
      ASSERT_TRUE(refusal);
      EXPECT_EQ(refusal->field, *c.refused);
      EXPECT_EQ(refusal->message, c.message);
      EXPECT_EQ(values.host, "keep");
    }
  }
}

TEST(ConnectFormTest, QuickListShowsNewestFirstAndSplitsThePick) {
  // History runs from oldest to newest and the list shows it reversed, so with three entries item
  // 0 is history[2] and item 2 is history[0].
  const std::vector<std::string> history = {"old:1", "[::1]:81", "newest"};
  EXPECT_EQ(QuickListItems(history), (std::vector<std::string>{"newest", "[::1]:81", "old:1"}));
  // An entry without a colon comes back whole in the second part, with the first left empty. The
  // next pick shows that the brackets around an IPv6 host are dropped.
  EXPECT_EQ(QuickListChoice(history, 0), (HostPortText{"", "newest"}));
  EXPECT_EQ(QuickListChoice(history, 1), (HostPortText{"::1", "81"}));
  EXPECT_EQ(QuickListChoice(history, 2), (HostPortText{"old", "1"}));
  EXPECT_FALSE(QuickListChoice(history, -1));
  EXPECT_FALSE(QuickListChoice(history, 3));
  EXPECT_FALSE(QuickListChoice({}, 0));
}

TEST(AdvancedFormTest, SliderShowsThirteenMinusQuality) {
  struct Case {
    int quality;
    int position;
    int back;
  };
  // Quality is first held to 1..12, then subtracted from 13: 7 gives 6, while 40 becomes 12 and
  // gives 1. The way back therefore returns the limited quality, not the original: -5 comes back
  // as 1.
  const Case cases[] = {{1, 12, 1}, {7, 6, 7}, {12, 1, 12}, {0, 12, 1}, {-5, 12, 1}, {40, 1, 12}};
  for (const Case& c : cases) {
    EXPECT_EQ(SliderPositionForQuality(c.quality), c.position) << c.quality;
    EXPECT_EQ(QualityForSliderPosition(c.position), c.back) << c.quality;
  }
  // Positions just off the slider are limited too: 0 would mean 13 and becomes 12, 13 would mean 0
  // and becomes 1.
  EXPECT_EQ(QualityForSliderPosition(0), 12);
  EXPECT_EQ(QualityForSliderPosition(13), 1);
}

TEST(AdvancedFormTest, NineRatesAndTheirItems) {
  const int rates[] = {15, 12, 10, 8, 5, 4, 3, 2, 1};
  for (int item = 0; item < 9; ++item) {
    EXPECT_EQ(FrameRateItem(rates[item]), item);
    // 99 is not one of the rates, so the expected value can only come from the chosen item.
    AdvanceValues v{0, 7, 99};
    TakeAdvancedForm({0, 6, item}, v);
    EXPECT_EQ(v.m_nFrameRate, rates[item]);
  }
  for (int other : {0, 7, 30, -1}) EXPECT_EQ(FrameRateItem(other), -1) << other;
}

TEST(AdvancedFormTest, OpensAndTakesBack) {
  // Rate 7 selects nothing, and OK without a choice keeps it; quality 0 opens at position 12.
  AdvanceValues v{1, 0, 7};
  const AdvancedForm form = AdvancedFormFrom(v);
  EXPECT_EQ(form.size_item, 1);
  EXPECT_EQ(form.slider_position, 12);
  EXPECT_EQ(form.rate_item, -1);
  TakeAdvancedForm(form, v);
  // The stored quality 0 turns into 1 although nobody moved the slider, because position 12 reads
  // back as 13 - 12.
  EXPECT_EQ(v, (AdvanceValues{1, 1, 7}));
  // No size selected keeps the size; the slider always sets the quality.
  TakeAdvancedForm({-1, 3, 2}, v);
  EXPECT_EQ(v, (AdvanceValues{1, 10, 10}));
  TakeAdvancedForm({0, 1, 8}, v);
  EXPECT_EQ(v, (AdvanceValues{0, 12, 1}));
}

// Every number here lies within its range, so an unedited form is accepted. Each call returns a
// new copy, which lets a test compare changed values with the untouched set.
RemotePreferencesValues Stored() {
  RemotePreferencesValues v;
  v.bAlarm = 1;
  v.sAlarmFile = "/snd/a.wav";
  v.nMinFreeSpace = 1024;
  v.sStoragePath = "/srv/rec";
  v.nTimeout = 3;
  v.nFileLength = 5;
  v.nRecordType = 1;
  v.bRecycle = 1;
  v.fShowUp = 0;
  return v;
}

TEST(ViewerPreferencesFormTest, RangesAndOrderOfChecks) {
  using Field = ViewerPreferencesField;
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so each edit carries its own
    // literals.
    void (*edit)(ViewerPreferencesForm&);
    std::optional<Field> refused;
    std::string message;
  };
  const std::string range = "Please enter an integer between ";
  // Free space is tried on both sides of each bound: 300 and 256000 pass, 299 and 256001 don't.
  // The long folder is one slash plus 256 letters, 257 in all, so it exceeds the limit by one.
  const Case cases[] = {
      {"as opened", [](ViewerPreferencesForm&) {}, std::nullopt, ""},
      {"free 300 (label says 400)", [](ViewerPreferencesForm& f) { f.min_free_space = "300"; },
       std::nullopt, ""},
      {"free 256000", [](ViewerPreferencesForm& f) { f.min_free_space = "256000"; }, std::nullopt,
       ""},
      {"free 299", [](ViewerPreferencesForm& f) { f.min_free_space = "299"; }, Field::kMinFreeSpace,
       range + "300 and 256000."},
      {"free 256001", [](ViewerPreferencesForm& f) { f.min_free_space = "256001"; },
       Field::kMinFreeSpace, range + "300 and 256000."},
      {"timeout 0", [](ViewerPreferencesForm& f) { f.timeout = "0"; }, Field::kTimeout,
       range + "1 and 300."},
      {"timeout 301", [](ViewerPreferencesForm& f) { f.timeout = "301"; }, Field::kTimeout,
       range + "1 and 300."},
      {"timeout 1", [](ViewerPreferencesForm& f) { f.timeout = "1"; }, std::nullopt, ""},
      {"length 4", [](ViewerPreferencesForm& f) { f.file_length = "4"; }, Field::kFileLength,
       range + "5 and 60."},
      {"length 61", [](ViewerPreferencesForm& f) { f.file_length = "61"; }, Field::kFileLength,
       range + "5 and 60."},
      {"length 60", [](ViewerPreferencesForm& f) { f.file_length = "60"; }, std::nullopt, ""},
      {"length text", [](ViewerPreferencesForm& f) { f.file_length = "five"; }, Field::kFileLength,
       "Please enter an integer."},
      {"folder 257", [](ViewerPreferencesForm& f) { f.folder = "/" + std::string(256, 'd'); },
       Field::kFolder, "Please enter no more than 256 characters."},
      {"alarm 257", [](ViewerPreferencesForm& f) { f.alarm_file = std::string(257, 'a'); },
       Field::kAlarmFile, "Please enter no more than 256 characters."},
      // The first refused field in the dialog's order is reported.
      {"timeout before free space",
       [](ViewerPreferencesForm& f) {
         // All three numbers are out of range, and the timeout is the one reported, so it is
         // checked ahead of the other two.
         f.min_free_space = "1";
         f.timeout = "0";
         f.file_length = "1";
       },
       Field::kTimeout, range + "1 and 300."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemotePreferencesValues values = Stored();
    ViewerPreferencesForm form = ViewerPreferencesFormFrom(values);
    c.edit(form);
    const auto refusal = TakeViewerPreferencesForm(form, Texts(), values);
    if (c.refused) {
      ASSERT_TRUE(refusal);
      EXPECT_EQ(refusal->field, *c.refused);
      EXPECT_EQ(refusal->message, c.message);
      // A refusal must leave the whole struct as it was, including fields whose own text was
      // acceptable.
      EXPECT_EQ(values, Stored());
    } else {
      EXPECT_FALSE(refusal);
    }
  }
}

TEST(ViewerPreferencesFormTest, TakesEveryField) {
  RemotePreferencesValues values = Stored();
  ViewerPreferencesForm form = ViewerPreferencesFormFrom(values);
  EXPECT_EQ(form.record_mode_item, 1);
  EXPECT_EQ(form.min_free_space, "1024");
  // The two structs order their members differently: the folder is first here but fourth in the
  // expected values. The new texts and numbers all differ from the stored ones, so a skipped field
  // would show.
  form = {"/mnt/cam", false, "500", 0, "15", false, "/snd/b.wav", true, "30"};
  ASSERT_FALSE(TakeViewerPreferencesForm(form, Texts(), values));
  RemotePreferencesValues expected{0, "/snd/b.wav", 500, "/mnt/cam", 30, 15, 0, 0, 1};
  EXPECT_EQ(values, expected);
  // No mode selected keeps the mode; a folder that is no full path keeps the folder.
  form.record_mode_item = -1;
  // The form taken above left the mode at 0. Setting it to 1 makes a kept mode distinguishable
  // from one overwritten with 0.
  values.nRecordType = 1;
  for (const char* folder : {"", "records"}) {
    form.folder = folder;
    ASSERT_FALSE(TakeViewerPreferencesForm(form, Texts(), values));
    EXPECT_EQ(values.nRecordType, 1);
    EXPECT_EQ(values.sStoragePath, "/mnt/cam");
  }
}

TEST(ViewerPreferencesFormTest, FolderChoiceAndPlay) {
  std::string folder = "/old";
  // A choice counts only if there is a picker, it returns nonzero and it leaves a non-empty text.
  // The three refused calls each miss one of these, and the old folder survives them all.
  EXPECT_FALSE(ApplyFolderChoice({}, folder));
  EXPECT_FALSE(ApplyFolderChoice(
      [](std::string& out) {
        out = "/x";
        return 0;
      },
      folder));
  EXPECT_FALSE(ApplyFolderChoice(
      [](std::string& out) {
        out.clear();
        return 1;
      },
      folder));
  EXPECT_EQ(folder, "/old");
  EXPECT_TRUE(ApplyFolderChoice(
      [](std::string& out) {
        out = "/new";
        return 1;
      },
      folder));
  EXPECT_EQ(folder, "/new");

  std::vector<std::string> played;
  // Captured by reference, so changing it later makes the same player report failure.
  bool can_play = true;
  const PlaySoundFile play = [&](const std::filesystem::path& file) {
    played.push_back(file.string());
    return can_play;
  };
  EXPECT_EQ(PlayAlarmFile("", play), PlayResult::kNothing);
  EXPECT_EQ(PlayAlarmFile("/snd/a.wav", {}), PlayResult::kNothing);
  EXPECT_EQ(PlayAlarmFile("/snd/a.wav", play), PlayResult::kPlaying);
  can_play = false;
  EXPECT_EQ(PlayAlarmFile("/snd/missing.wav", play), PlayResult::kFailed);
  // An over-long text is cut to what the sound call takes, never on a character's middle.
  const std::string long_name = "/" + std::string(257, 'x') + "\xc3\xa9\xc3\xa9";
  PlayAlarmFile(long_name, play);
  // Three entries for five earlier calls and this one would not fit unless the two kNothing calls
  // never reached the player.
  ASSERT_EQ(played.size(), 3u);
  EXPECT_EQ(played[0], "/snd/a.wav");
  EXPECT_EQ(played[2].size(), 258u);
}

}  // namespace
