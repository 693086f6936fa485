/*
 * Checks how the Preferences dialog's form is filled from the stored values and the compressor
 * lists, and how it is taken back. FormFromValues and TakeForm are a pair: an unedited form must
 * return the stored values exactly, an edited one is written when every field passes, and a
 * refusal names one field and changes nothing. The compressor names come from the capture side in
 * a buffer of equal slots, which a fake fills here to test cutting and termination. Lengths,
 * numeric bounds and the byte count of the password are tried on both sides of their limits.
 */
#include "station/dialogs/preferences_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/language.h"
#include "station/core/tests/main_frame_fakes.h"

namespace {

using halv::CompressorLists;
using halv::PreferencesField;
using halv::PreferencesForm;
using halv::PreferencesValues;

// The language object is static because building the table once is enough, while the texts are put
// together anew on each call.
halv::DataExchangeTexts Texts() {
  static const CLanguage language(halv::OstravaneStringTable());
  return halv::StationDataExchangeTexts(language);
}

// A record whose numbers lie within the form's limits. The schedule and the IP-change mail are not
// edited by the form, so they get values of their own to show that TakeForm leaves them alone.
PreferencesValues Stored() {
  PreferencesValues v;
  v.storagePath = "/srv/cam";
  v.nMinFreeSpace = 1024;
  v.nFileLength = 5;
  v.bRecycle = 1;
  v.videoCompressor = "QV Video Encoder";
  v.audioCompressor = "GSM 6.10";
  v.videoQuality = 80;
  v.nRecordingType = 1;
  v.fHasMask = 1;
  v.password = "secret";
  v.rendererType = 2;
  v.schedule[1] = 768;
  v.ipChangeMail.m_sServer = "smtp.example.org";
  return v;
}

// The order is video names, audio names, then whether there is a sound device. The stored video
// compressor is the second entry, so a form that fell back on the first would be noticed.
const CompressorLists kLists{{"x264 Encoder", "QV Video Encoder"}, {"GSM 6.10", "PCM"}, true};

TEST(PreferencesFormTest, FieldsOutsideTheirLimitsAreRefusedAtThatFieldAndChangeNothing) {
  struct Case {
    const char* name;
    void (*edit)(PreferencesForm&);
    PreferencesField field;
    const char* message;
  };
  // The numbers tried lie next to the limits: 299 and 256001 around 300 to 256000, 0 and 61 around
  // 1 to 60, then 17 and 257 for lengths of 16 and 256. An empty text or a word is no integer and
  // gets the other message.
  const Case cases[] = {
      {"free 299", [](PreferencesForm& f) { f.min_free_space = "299"; },
       PreferencesField::kMinFreeSpace, "Please enter an integer between 300 and 256000."},
      {"free 256001", [](PreferencesForm& f) { f.min_free_space = "256001"; },
       PreferencesField::kMinFreeSpace, "Please enter an integer between 300 and 256000."},
      {"free empty", [](PreferencesForm& f) { f.min_free_space = ""; },
       PreferencesField::kMinFreeSpace, "Please enter an integer."},
      {"length 0", [](PreferencesForm& f) { f.file_length = "0"; }, PreferencesField::kFileLength,
       "Please enter an integer between 1 and 60."},
      {"length 61", [](PreferencesForm& f) { f.file_length = "61"; }, PreferencesField::kFileLength,
       "Please enter an integer between 1 and 60."},
      {"length -3", [](PreferencesForm& f) { f.file_length = "-3"; }, PreferencesField::kFileLength,
       "Please enter an integer between 1 and 60."},
      {"length text", [](PreferencesForm& f) { f.file_length = "five"; },
       PreferencesField::kFileLength, "Please enter an integer."},
      {"password 17", [](PreferencesForm& f) { f.password = std::string(17, 'p'); },
       PreferencesField::kPassword, "Please enter no more than 16 characters."},
      {"folder 257", [](PreferencesForm& f) { f.storage_path = std::string(257, 'd'); },
       PreferencesField::kStoragePath, "Please enter no more than 256 characters."},
      // The first field in screen order is the one reported.
      {"two at once",
       [](PreferencesForm& f) {
         f.file_length = "61";
         f.min_free_space = "1";
       },
       PreferencesField::kMinFreeSpace, "Please enter an integer between 300 and 256000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesValues values = Stored();
    PreferencesForm form = halv::FormFromValues(values, kLists);
    form.recycle = false;  // an accepted change elsewhere must not leak out either
    c.edit(form);
    // All fields must be checked before the first one is written. Otherwise the recycle change
    // made above would be in values when a later field is refused.
    const auto refusal = halv::TakeForm(form, Texts(), values);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->field, c.field);
    EXPECT_EQ(refusal->message, c.message);
    EXPECT_EQ(values, Stored());
  }
}

// The password reaches the streaming server in a field of 16 bytes: the dialog counts bytes, so a
// password of fewer than 16 letters outside ASCII can be too long, and says so.
TEST(PreferencesFormTest, APasswordIsMeasuredInBytes) {
  const std::string a_umlaut = "\xc3\xa4";      // two bytes
  const std::string euro = "\xe2\x82\xac";      // three bytes
  const std::string clef = "\xf0\x9d\x84\x9e";  // four bytes
  // Repeats a whole letter, so the result has n times its byte length: five euro signs are 15
  // bytes, and the added "x" makes 16.
  const auto times = [](const std::string& letter, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += letter;
    return out;
  };
  struct Case {
    const char* name;
    std::string password;
    bool taken;
  };
  // None of these passwords has more than 16 letters, so a count of letters would let all of them
  // pass. The rows at exactly 16 bytes show that the limit itself is allowed.
  const Case cases[] = {
      {"8 two-byte letters: 16 bytes", times(a_umlaut, 8), true},
      {"9 two-byte letters: 18 bytes", times(a_umlaut, 9), false},
      {"16 two-byte letters: 32 bytes", times(a_umlaut, 16), false},
      {"5 euro signs and a letter: 16 bytes", times(euro, 5) + "x", true},
      {"6 euro signs: 18 bytes", times(euro, 6), false},
      {"4 four-byte letters: 16 bytes", times(clef, 4), true},
      {"15 ASCII and one two-byte: 17 bytes", std::string(15, 'p') + a_umlaut, false},
      {"empty", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesValues values = Stored();
    PreferencesForm form = halv::FormFromValues(values, kLists);
    form.password = c.password;
    const auto refusal = halv::TakeForm(form, Texts(), values);
    // Compares the outcome with the row in both directions: a refusal where none is due fails just
    // like one that is missing.
    EXPECT_EQ(!refusal.has_value(), c.taken);
    if (refusal) {
      EXPECT_EQ(refusal->field, PreferencesField::kPassword);
      // size() counts bytes, so nine two-byte letters must give a message with "takes 18" in it.
      // The 17 plain letters in the test before get the ordinary character limit instead.
      EXPECT_EQ(refusal->message, halv::PasswordTooLongText(c.password.size()));
      EXPECT_NE(refusal->message.find("takes " + std::to_string(c.password.size())),
                std::string::npos);
      EXPECT_EQ(values, Stored());
    } else {
      EXPECT_EQ(values.password, c.password);
    }
  }
}

TEST(PreferencesFormTest, BoundsAreAcceptedAndTheFormIsTakenOver) {
  PreferencesValues values = Stored();
  PreferencesForm form = halv::FormFromValues(values, kLists);
  // These four fields sit exactly on a limit, the lowest free space and the highest of the others,
  // so the limits belong to the permitted range.
  form.min_free_space = "300";
  form.file_length = "60";
  form.password = std::string(16, 'p');
  form.storage_path = std::string(256, 'd');
  form.video_compressor = "x264 Encoder";
  form.quality = 100;
  form.recording_mode = 3;
  form.renderer = 0;
  form.has_mask = false;
  form.ip_change = true;
  ASSERT_FALSE(halv::TakeForm(form, Texts(), values).has_value());
  EXPECT_EQ(values.nMinFreeSpace, 300);
  EXPECT_EQ(values.nFileLength, 60);
  EXPECT_EQ(values.password, std::string(16, 'p'));
  EXPECT_EQ(values.storagePath, std::string(256, 'd'));
  EXPECT_EQ(values.videoCompressor, "x264 Encoder");
  // The form's audio choice was not touched, so the stored name has to come back through its row
  // or name unchanged.
  EXPECT_EQ(values.audioCompressor, "GSM 6.10");
  EXPECT_EQ(values.videoQuality, 100);
  EXPECT_EQ(values.nRecordingType, 3);
  EXPECT_EQ(values.rendererType, 0);
  EXPECT_EQ(values.fHasMask, 0);
  EXPECT_EQ(values.fIPChange, 1);
  // What the dialog does not edit here stays.
  EXPECT_EQ(values.schedule, Stored().schedule);
  EXPECT_EQ(values.ipChangeMail, Stored().ipChangeMail);

  // 256000 and 1 are the other ends.
  form.min_free_space = "256000";
  // The same form and record are used again, which shows that taking a form over does not use it
  // up.
  form.file_length = "1";
  ASSERT_FALSE(halv::TakeForm(form, Texts(), values).has_value());
  EXPECT_EQ(values.nMinFreeSpace, 256000);
  EXPECT_EQ(values.nFileLength, 1);
}

TEST(PreferencesFormTest, UnchangedFormGivesBackTheStoredValuesEvenOutsideTheWidgetsRanges) {
  struct Case {
    const char* name;
    CompressorLists lists;
    // Changes the stored record before the form is made from it, to bring in values such as mode 7
    // or renderer -1.
    void (*store)(PreferencesValues&);
  };
  const Case cases[] = {
      {"as stored", kLists, [](PreferencesValues&) {}},
      // Without a sound source the audio combo is off and its name stays.
      {"no audio device", {{"QV Video Encoder"}, {}, false}, [](PreferencesValues&) {}},
      // A capture side that offers nothing.
      {"no compressors", {}, [](PreferencesValues&) {}},
      {"quality 0", kLists, [](PreferencesValues& v) { v.videoQuality = 0; }},
      {"mode 7", kLists, [](PreferencesValues& v) { v.nRecordingType = 7; }},
      {"renderer -1", kLists, [](PreferencesValues& v) { v.rendererType = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesValues stored = Stored();
    c.store(stored);
    PreferencesValues values = stored;
    // Built from each row's own lists. With empty lists there is no name to select, and the stored
    // names must still survive.
    const PreferencesForm form = halv::FormFromValues(values, c.lists);
    ASSERT_FALSE(halv::TakeForm(form, Texts(), values).has_value());
    // Opening Preferences and pressing OK without an edit must not rewrite a setting merely
    // because the dialog cannot show it.
    EXPECT_EQ(values, stored);
  }
}

TEST(PreferencesFormTest, TheStoredCompressorIsSelectedByExactNameElseTheFirst) {
  const std::vector<std::string> names{"GSM 6.10", "PCM"};
  // The match is found at row 1. A different case or an unknown name gives row 0, and an empty
  // list gives -1, as there is no row to select.
  EXPECT_EQ(halv::RowForName(names, "PCM"), 1);
  EXPECT_EQ(halv::RowForName(names, "pcm"), 0);
  EXPECT_EQ(halv::RowForName(names, "Vorbis"), 0);
  EXPECT_EQ(halv::RowForName({}, "PCM"), -1);

  // A stored name no longer installed: the form shows the first, and OK takes it.
  PreferencesValues values = Stored();
  values.videoCompressor = "Gone Encoder";
  // The form's compressor is an optional and may be read here because the list is not empty.
  EXPECT_EQ(*halv::FormFromValues(values, kLists).video_compressor, "x264 Encoder");
}

// A capture side with compressors in its fixed slots.
class ListingCapture : public halv::testing_fakes::FakeCapture {
 public:
  using FakeCapture::FakeCapture;
  // Filled by the test. The counts and lists below are answered from these vectors, so they agree
  // with each other.
  std::vector<std::string> video, sound;
  int CountVideoCompressors() const override { return static_cast<int>(video.size()); }
  int CountAudioCompressors() const override { return static_cast<int>(sound.size()); }
  // Writes the names into the caller's buffer and returns how many were written, which can be
  // fewer than there are.
  int ListVideoCompressors(int max, std::span<char> buffer, size_t slot) const override {
    return Fill(video, max, buffer, slot);
  }
  int ListAudioCompressors(int max, std::span<char> buffer, size_t slot) const override {
    return Fill(sound, max, buffer, slot);
  }

 private:
  // Puts name n at offset n * slot and ends it with a zero byte. The slot must be at least 1 wide,
  // since one byte of it goes to the terminator.
  static int Fill(const std::vector<std::string>& names, int max, std::span<char> buffer,
                  size_t slot) {
    // Ends at whichever comes first: max, the end of the names, or the end of the buffer. Testing
    // (n + 1) * slot makes sure the whole slot fits before anything is written to it.
    int n = 0;
    for (; n < max && n < static_cast<int>(names.size()) &&
           (static_cast<size_t>(n) + 1) * slot <= buffer.size();
         ++n) {
      const std::string& name = names[static_cast<size_t>(n)];
      // A longer name is cut rather than run into its neighbour. With slots of 128 bytes, a name
      // of 200 keeps 127 characters and the zero goes into the last byte.
      const size_t len = std::min(name.size(), slot - 1);
      std::memcpy(buffer.data() + static_cast<size_t>(n) * slot, name.data(), len);
      // The rest of the slot is not cleared, so a reader has to stop at this zero.
      buffer[static_cast<size_t>(n) * slot + len] = '\0';
    }
    return n;
  }
};

TEST(PreferencesFormTest, ListsAreReadFromTheCaptureSideAndSoundOnlyWithADevice) {
  halv::testing_fakes::CallLog log;
  ListingCapture capture(log);
  // The second name is longer than any slot used here, so that the cut can be seen in the result.
  capture.video = {"QV Video Encoder", std::string(200, 'v')};
  capture.sound = {"GSM 6.10"};
  capture.audio = true;
  CompressorLists lists = halv::ReadCompressorLists(capture);
  EXPECT_EQ(lists.video,
            (std::vector<std::string>{"QV Video Encoder", std::string(127, 'v')}));  // cut to slot
  EXPECT_EQ(lists.audio, std::vector<std::string>{"GSM 6.10"});
  EXPECT_TRUE(lists.has_audio_device);

  // The sound names stay in the fake, so the empty audio list that follows comes from the missing
  // device and not from a lack of names.
  capture.audio = false;
  lists = halv::ReadCompressorLists(capture);
  EXPECT_TRUE(lists.audio.empty());
  EXPECT_FALSE(lists.has_audio_device);
}

TEST(PreferencesFormTest, SlotsWithoutTheirZeroEndAtTheSlot) {
  // Eight bytes in slots of three: "abc" fills its slot without a zero and ends at the border,
  // "de" ends at its zero, and a third slot would need nine bytes.
  const char buffer[] = {'a', 'b', 'c', 'd', 'e', '\0', 'z', 'z'};
  EXPECT_EQ(halv::NamesFromSlots(buffer, 3, 3),
            (std::vector<std::string>{"abc", "de"}));  // the third slot does not fit
  // A last argument of 0 yields no names, where dividing the buffer by it would be undefined.
  EXPECT_TRUE(halv::NamesFromSlots(buffer, 2, 0).empty());
}

}  // namespace
