// The mail builder: transfer encodings and their line rules, header words and folding, the Date
// line, content types, the refusal of header injection, and whole messages read back by Python's
// email package as an independent MIME reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "station/notify/mime_date.h"
#include "station/notify/mime_encoding.h"
#include "station/notify/mime_header.h"
#include "station/notify/mime_message.h"
#include "station/notify/mime_types.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Undoes the dot doubling done for SMTP: of two dots opening a line, the first is dropped, so
// "..\r\n" becomes ".\r\n". A line starts at the beginning of the text or after a full CRLF; a
// bare LF does not count.
std::string Unstuff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    // The skip leaves line_start as it was; only a character that is copied updates it.
    if (line_start && text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.') continue;
    out += text[i];
    line_start = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
  }
  return out;
}

// Splits at CRLF only, so a bare CR or LF stays inside its line. The result always has at least
// one entry, and text ending in CRLF gives a last empty one: "a\r\n" becomes "a" and "".
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    lines.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 2;
  }
}

// No bare CR or LF, and no line longer than `limit`.
void ExpectLinesWithin(std::string_view text, size_t limit) {
  // Checking both directions proves that CR and LF occur only as pairs. A failed ASSERT_TRUE
  // leaves just this helper: the length check below is skipped, but the calling test goes on.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
    }
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  // The CRLF itself is not counted against the limit.
  for (const std::string& line : Lines(text)) EXPECT_LE(line.size(), limit) << line;
}

// Python's email package reads a message file and reports each part, writing the decoded bytes
// of each leaf part to <dir>/part<N>.bin.
constexpr const char* kParseScript = R"PY(
import sys, email, email.policy, email.header
data = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(data, policy=email.policy.compat32)
n = 0
for part in msg.walk():
    defects = len(part.defects)
    line = '%s %s %s %s defects=%d' % (part.get_content_type(),
        part.get_content_disposition() or '-', part.get_filename() or '-',
        part.get('Content-Transfer-Encoding', '-'), defects)
    print(line)
    if not part.is_multipart():
        open('%s/part%d.bin' % (sys.argv[2], n), 'wb').write(part.get_payload(decode=True) or b'')
        n += 1
for name in ('Subject', 'From', 'To'):
    v = msg.get(name)
    if v is not None:
        print(name + ': ' + str(email.header.make_header(email.header.decode_header(v))))
)PY";

// What the script found: report holds its printed lines in order, first the parts and then the
// Subject, From and To headers. payloads holds the decoded leaf parts in the order they were
// walked; multipart containers appear in report only.
struct PythonView {
  std::vector<std::string> report;
  std::vector<std::string> payloads;
};

// Skips the calling test when python3 is missing.
#define PARSE_WITH_PYTHON(view, message, dir)                                  \
  if (!testing::OnPath("python3")) GTEST_SKIP() << "python3 is not installed"; \
  PythonView view = ParseWithPython(message, dir)

// Runs the script on the message and collects its output. The directory must already exist. Part
// files from an earlier call are not removed, so a caller that reads payloads needs a fresh
// directory.
PythonView ParseWithPython(const std::string& message, const fs::path& dir) {
  PythonView view;
  const fs::path file = dir / "message.eml";
  // The doubled dots belong to the SMTP transfer and a receiver removes them, so the parser has to
  // see the text without them.
  EXPECT_TRUE(testing::WriteFileBytes(file, Unstuff(message)));
  const auto result =
      testing::RunProgram({"python3", "-c", kParseScript, file.string(), dir.string()});
  EXPECT_EQ(result.status, 0) << result.output;
  // A view into result.output, which stays alive until the function returns; each line is copied
  // into the report as its own string.
  std::string_view out = result.output;
  while (!out.empty()) {
    const size_t end = out.find('\n');
    view.report.emplace_back(out.substr(0, end));
    // A last line without a newline has already been taken whole by substr, because npos means the
    // rest of the text.
    if (end == std::string_view::npos) break;
    out.remove_prefix(end + 1);
  }
  // The script numbers leaf parts from 0 without gaps, so the first missing file marks the end.
  for (int i = 0; fs::exists(dir / ("part" + std::to_string(i) + ".bin")); ++i)
    view.payloads.push_back(testing::ReadFileBytes(dir / ("part" + std::to_string(i) + ".bin")));
  return view;
}

// The weekday is set by hand because nothing here calls mktime to work it out; 5 March 2024 was a
// Tuesday, which is 2 when counting from Sunday.
std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_wday = 2;
  t.tm_hour = 9;
  t.tm_min = 4;
  t.tm_sec = 5;
  return t;
}

// A message with its date, boundary tick and Message-ID pinned, so that tests can compare the
// built text exactly. The zone 900 reads as hours and minutes and prints as "+0900"; the tick
// appears in hex at the end of the boundary, as in "Halvorantis_000_1234ABCD".
CMimeMessage FixedMessage() {
  CMimeMessage m;
  m.SetDate(FixedTime(), 900);
  m.SetBoundaryTick(0x1234ABCD);
  m.SetJapanese(false);
  m.SetMessageId("id1@station");
  // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
  // function that returns a message.
  EXPECT_TRUE(m.SetFrom({"cam@example.org", "Halvorantis 2"}));
  EXPECT_TRUE(m.SetRecipient({"ops@example.org", "ops"}));
  EXPECT_TRUE(m.AddTo({"ops@example.org", "ops"}));
  EXPECT_TRUE(m.SetSubject("Motion"));
  return m;
}

// ---------------------------------------------------------------- encodings

TEST(MimeEncoding, ChoosesAnEncodingThatCarriesTheContentUnchanged) {
  struct Case {
    const char* what;
    std::string content;
    bool is_text;
    TransferEncoding expected;
  };
  const Case cases[] = {
      {"empty", "", true, TransferEncoding::k7Bit},
      {"empty file", "", false, TransferEncoding::k7Bit},
      {"74 printable", std::string(74, 'a'), true, TransferEncoding::k7Bit},
      {"76 printable", std::string(76, 'a'), true, TransferEncoding::k7Bit},
      {"77 printable", std::string(77, 'a'), true, TransferEncoding::kQuotedPrintable},
      {"86 printable", std::string(86, 'a'), true, TransferEncoding::kQuotedPrintable},
      {"short lines with LF only", std::string(60, 'a') + "\n" + std::string(60, 'b'), true,
       TransferEncoding::k7Bit},
      {"long line after LF", "a\n" + std::string(80, 'b'), true,
       TransferEncoding::kQuotedPrintable},
      {"mostly ASCII UTF-8 text", "Bewegung am Tor erkannt \xc3\xa4", true,
       TransferEncoding::kQuotedPrintable},
      {"8 of 10 printable", "abcdefg\x01\x02\x03", true, TransferEncoding::kBase64},
      {"printable but not text", "hello", false, TransferEncoding::kBase64},
  };
  // The share of unprintable bytes also decides: two high bytes among 26 still give
  // quoted-printable, while three control bytes among ten give base64.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ChooseEncoding(c.content, c.is_text), c.expected);
  }
}

// Each row pins one line rule. In quoted-printable at most 75 characters precede the soft break's
// "=". An escape starting after 73 characters would end at 76, so it moves whole to the next line.
// In base64, 60 bytes become 80 characters, cut into 76 and 4.
TEST(MimeEncoding, EncodesEachFormWithinItsLineRules) {
  struct Case {
    const char* what;
    TransferEncoding encoding;
    std::string content;
    std::string expected;
  };
  const std::string word100(100, 'w');
  // The 7bit rows cut after the last break character if the line has one: 70 letters plus ", "
  // make 72, and the ten letters after it would pass 76. A word without any break character is cut
  // at 76 exactly.
  const Case cases[] = {
      {"7bit replaces high bytes", TransferEncoding::k7Bit, "caf\xc3\xa9\r\n", "caf??\r\n"},
      {"7bit cuts a long word at 76", TransferEncoding::k7Bit, word100 + " end",
       word100.substr(0, 76) + "\r\n" + word100.substr(76) + " end"},
      {"7bit cuts after the last break character", TransferEncoding::k7Bit,
       std::string(70, 'a') + ", " + std::string(10, 'b'),
       std::string(70, 'a') + ", \r\n" + std::string(10, 'b')},
      {"bare LF and CR become CRLF", TransferEncoding::k7Bit, "a\nb\rc\r\n", "a\r\nb\r\nc\r\n"},
      {"qp soft break after 75", TransferEncoding::kQuotedPrintable, std::string(86, 'a'),
       std::string(75, 'a') + "=\r\n" + std::string(11, 'a')},
      {"qp keeps an escape at 74 whole", TransferEncoding::kQuotedPrintable,
       std::string(74, 'a') + "=" + std::string(10, 'b'),
       std::string(74, 'a') + "=\r\n=3D" + std::string(10, 'b')},
      {"qp keeps an escape at 73 whole", TransferEncoding::kQuotedPrintable,
       std::string(73, 'a') + "=" + std::string(10, 'b'),
       std::string(73, 'a') + "=\r\n=3D" + std::string(10, 'b')},
      {"qp escapes a trailing blank and tab", TransferEncoding::kQuotedPrintable, "end \r\nx\t",
       "end=20\r\nx=09"},
      {"qp escapes bytes outside ASCII", TransferEncoding::kQuotedPrintable,
       "\xc3\xa9=", "=C3=A9=3D"},
      {"a lone dot line is doubled, first and later", TransferEncoding::k7Bit, ".\r\nok\r\n.\r\n",
       "..\r\nok\r\n..\r\n"},
      {"a dot opening a qp line is doubled", TransferEncoding::kQuotedPrintable,
       std::string(75, 'a') + ".b", std::string(75, 'a') + "=\r\n..b"},
      {"base64 in lines of 76", TransferEncoding::kBase64, std::string(60, '\xff'),
       std::string(76, '/') + "\r\n////"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EncodedContent e = EncodeContent(c.encoding, c.content, true);
    EXPECT_EQ(e.text, c.expected);
    EXPECT_EQ(e.encoding, c.encoding);
    // Width is measured after removing doubled dots, as the extra dot is not part of the line the
    // receiver sees.
    for (const std::string& line : Lines(Unstuff(e.text))) EXPECT_LE(line.size(), kMimeLineWidth);
  }
}

// The seed is fixed, so every run encodes the same text. Breaks are generated only as whole CRLF
// pairs, which lets the decoded output be compared byte for byte without adjusting line ends.
TEST(MimeEncoding, QuotedPrintableOfRandomTextDecodesBackInPython) {
  std::mt19937 rng(3);
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    // Out of 100 draws, about 3 give a line break, 5 a blank, 2 an "=", 2 a tab and 3 a high byte.
    // The rest are characters from '!' to 'z', which include the dot and a few more "=".
    const unsigned r = rng() % 100;
    text += r < 3    ? "\r\n"s
            : r < 8  ? " "s
            : r < 10 ? "="s
            : r < 12 ? "\t"s
            : r < 15 ? std::string(1, static_cast<char>(0x80 + rng() % 128))
                     : std::string(1, static_cast<char>('!' + rng() % 90));
  }
  text += "\r\n";
  const std::string encoded = EncodeQuotedPrintable(text);
  // This runs before the python3 check, so the line rules are tested even where the decoding is
  // skipped. The encoded text is also handed over without Unstuff: a dot doubled at this level
  // would show up as a difference.
  ExpectLinesWithin(encoded, kMimeLineWidth);
  if (!testing::OnPath("python3")) GTEST_SKIP() << "python3 is not installed";
  testing::TempDir dir;
  ASSERT_TRUE(testing::WriteFileBytes(dir / "qp.txt", encoded));
  const auto result = testing::RunProgram(
      {"python3", "-c",
       "import "
       "sys,quopri;sys.stdout.buffer.write(quopri.decodestring(open(sys.argv[1],'rb').read()))",
       (dir / "qp.txt").string()});
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.output, text);
}

// ---------------------------------------------------------------- headers

TEST(MimeHeader, EncodesJapaneseInIso2022JpAndFallsBackToUtf8) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"three JIS characters", "テスト", "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?="},
      {"plain ASCII stays", "Motion at gate 2", "Motion at gate 2"},
      {"half-width katakana has no ISO-2022-JP form", "ｱ", "=?UTF-8?B?772x?="},
      {"an emoji neither", "A\xf0\x9f\x98\x80", "=?UTF-8?B?QfCfmIA=?="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EncodeHeaderWord(c.text), c.expected);
  }
  // Here the caller's flag decides: false gives UTF-8, true gives ISO-2022-JP for text that has
  // such a form.
  EXPECT_EQ(EncodeHeaderText("é", false), "=?UTF-8?B?w6k=?=");
  EXPECT_EQ(EncodeHeaderText("テスト", true), "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=");
}

// The long subject has 160 characters, or 480 bytes in UTF-8, so it cannot fit into one encoded
// word. Each word must decode by itself, and the joined words must give back the exact subject.
TEST(MimeHeader, LongSubjectsSplitIntoShortWordsThatDecodeBack) {
  std::string japanese;
  for (int i = 0; i < 40; ++i) japanese += "動体検知";
  const std::string mixed = "Alarm " + japanese + " ｱ end";  // katakana forces UTF-8
  testing::TempDir dir;
  for (const bool jp : {true, false}) {
    for (const std::string& subject : {"テスト"s, japanese, mixed}) {
      // Twelve bytes end on a whole character in all three subjects, so the trace label stays
      // valid UTF-8.
      SCOPED_TRACE(std::string(jp ? "japanese " : "utf-8 ") + subject.substr(0, 12));
      CMimeMessage m = FixedMessage();
      m.SetJapanese(jp);
      ASSERT_TRUE(m.SetSubject(subject));
      const std::string text = m.Build();
      // The header ends at the first empty line; adding 2 keeps the CRLF of its last line.
      const std::string header = text.substr(0, text.find("\r\n\r\n") + 2);
      ExpectLinesWithin(header, kMimeLineWidth);
      for (const std::string& line : Lines(header)) {
        // Every encoded word is at most 75 characters.
        for (size_t p = line.find("=?"); p != std::string::npos; p = line.find("=?", p + 2)) {
          // An encoded word reads =?charset?encoding?data?=. The two inner searches step past the
          // question marks after the charset and the encoding letter, so "?=" is looked for only
          // from the data onwards.
          const size_t end = line.find("?=", line.find('?', line.find('?', p + 2) + 1) + 1);
          ASSERT_NE(end, std::string::npos);
          // The length covers the whole word, from "=?" up to and including "?=", whose two
          // characters are the +2.
          EXPECT_LE(end + 2 - p, 75u);
          p = end;
        }
      }
      // Moves on to the next subject instead of skipping the test, so the width checks above still
      // run for every combination.
      if (!testing::OnPath("python3")) continue;
      // All rounds share one directory and overwrite the message file; that is harmless here
      // because only the report is read, not the payloads.
      PythonView view = ParseWithPython(text, dir.path());
      EXPECT_NE(std::find(view.report.begin(), view.report.end(), "Subject: " + subject),
                view.report.end());
    }
  }
}

// A value with blanks is folded at them to stay within the normal width, while a run without any
// blank can only be cut, and is held just to the larger kMaxMailLineBytes.
TEST(MimeHeader, FoldsLongValuesAtBlanksAndCutsEndlessRuns) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  const std::string folded = FoldHeaderLine("Subject: " + words);
  ExpectLinesWithin(folded, kMimeLineWidth);
  // Unfolding gives the value back.
  std::string unfolded = folded;
  // Only the two bytes of CRLF are removed. The blank that opens a continuation line belongs to
  // the value, so erasing it as well would join two words.
  for (size_t p; (p = unfolded.find("\r\n")) != std::string::npos;) unfolded.erase(p, 2);
  EXPECT_EQ(unfolded, "Subject: " + words);

  const std::string run(3000, 'x');
  const std::string cut = FoldHeaderLine("X-Long: " + run);
  ExpectLinesWithin(cut, kMaxMailLineBytes);
  // A pre-folded To line with its Cc continuation keeps its own breaks.
  EXPECT_EQ(FoldHeaderLine("To: <a@b>,\r\n\t<c@d>\r\nCc:<e@f>"),
            "To: <a@b>,\r\n\t<c@d>\r\nCc:<e@f>");
}

// Each setter must refuse a value with CR, LF or NUL, in the address as well as in the name, since
// a line break would start a new header. The s suffix matters for the last value: it keeps the NUL
// inside the string, where a plain literal would end at it.
TEST(MimeHeader, RefusesValuesThatWouldAddLinesOrCommands) {
  for (const std::string& bad :
       {"x\r\nBcc: evil@example.org"s, "x\nRCPT TO:<e@f>"s, "x\rY"s, "a\0b"s}) {
    SCOPED_TRACE(bad);
    CMimeMessage m = FixedMessage();
    EXPECT_FALSE(m.SetSubject(bad));
    EXPECT_FALSE(m.SetFrom({"cam@example.org", bad}));
    EXPECT_FALSE(m.SetFrom({bad, "name"}));
    EXPECT_FALSE(m.SetRecipient({bad, ""}));
    EXPECT_FALSE(m.AddTo({"a@b", bad}));
    EXPECT_FALSE(m.AddCc({bad, ""}));
    EXPECT_FALSE(m.AddBcc({bad, ""}));
    EXPECT_FALSE(m.SetHeader("X-Custom", bad));
    EXPECT_FALSE(m.SetMessageId(bad));
    EXPECT_FALSE(m.AddPart({"body", "text/plain", bad, "", TransferEncoding::kAuto}));
    CMimeAttachment a;
    a.path = "/tmp/x.jpg";
    a.display_name = bad;
    EXPECT_FALSE(m.AddAttachment(a));
    // The display name is cleared so that the next refusal can come only from the path.
    a.display_name.clear();
    a.path = "/tmp/" + bad;
    EXPECT_FALSE(m.AddAttachment(a));
    // Nothing of it reached the message.
    const std::string text = m.Build();
    EXPECT_EQ(text.find("evil"), std::string::npos);
    EXPECT_EQ(text.find("RCPT"), std::string::npos);
    // A refused setter leaves the earlier value in place, so the subject from FixedMessage is
    // still there.
    EXPECT_EQ(m.Subject(), "Motion");
  }
  CMimeMessage m = FixedMessage();
  // A ">" inside the address would close its angle bracket early.
  EXPECT_FALSE(m.SetFrom({"a>b@c", ""}));
  // A colon ends a header's name and a blank is not allowed in it, so neither may be part of a
  // custom name.
  EXPECT_FALSE(m.SetHeader("Bad Name", "v"));
  EXPECT_FALSE(m.SetHeader("Bad:Name", "v"));
  EXPECT_FALSE(m.SetMessageId("a b@c"));
}

// ---------------------------------------------------------------- date and types

TEST(MimeDate, WritesTheZoneAsSignedHoursAndMinutes) {
  struct Case {
    int bias;
    const char* printed;
  };
  const Case cases[] = {{-540, "+0900"}, {300, "-0500"},  {210, "-0330"},
                        {0, "+0000"},    {-330, "+0530"}, {-345, "+0545"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    const std::string date = FormatMailDate(FixedTime(), ZoneFromBias(c.bias));
    EXPECT_EQ(date, std::string("Tue, 5 Mar 2024 09:04:05 ") + c.printed);
    // The same zone given as seconds east of UTC must agree: a bias of -540 minutes is an offset
    // of +32400 seconds.
    EXPECT_EQ(ZoneFromUtcOffset(-c.bias * 60L), ZoneFromBias(c.bias));
  }
}

// One instant seen from three zones. St. John's is 3 hours 30 behind UTC on this date, so 00:04:05
// becomes 20:34:05 of the day before, and weekday and date have to change with it.
TEST(MimeDate, TakesTheZoneOfTheRealLocalTime) {
  struct Case {
    const char* tz;
    const char* date;
  };
  const Case cases[] = {{"Asia/Tokyo", "Tue, 5 Mar 2024 09:04:05 +0900"},
                        {"America/St_Johns", "Mon, 4 Mar 2024 20:34:05 -0330"},
                        {"UTC", "Tue, 5 Mar 2024 00:04:05 +0000"}};
  for (const Case& c : cases) {
    // Without its zone file the C library would not know the zone's offset, so such a case is
    // passed over; UTC needs no file.
    if (std::string_view(c.tz) != "UTC" && !fs::exists(fs::path("/usr/share/zoneinfo") / c.tz))
      continue;
    SCOPED_TRACE(c.tz);
    // The override lasts for one round of the loop. tzset has to follow each change of TZ so that
    // the C library takes up the new zone; the call after the loop does the same once the last
    // override is gone.
    testing::ScopedEnv env("TZ", c.tz);
    ::tzset();
    const MailTime t = LocalMailTime(1709597045);  // 2024-03-05 00:04:05 UTC
    EXPECT_EQ(FormatMailDate(t.local, t.zone), c.date);
  }
  ::tzset();
}

// Each line gives a type and then its extensions, and "#" starts a comment. Bad entries are
// dropped one by one: on the "application/ok" line, the extension with a slash and the one of 40
// letters go, while OK2 is kept. When an extension is listed twice, the first type wins.
TEST(MimeTypes, ParsesTheSystemFormatSafelyAndKeepsBuiltInTypes) {
  const std::string text =
      "# comment line\n"
      "image/x-test\t\ttst  jpg\n"  // may not change the built-in jpg
      "text/csv csv # trailing comment\n"
      "application/x-first dup\n"
      "application/x-second dup\n"
      "not-a-type ext1\n"
      "bad/ty(pe ext2\n"
      "application/ok ../evil " +
      std::string(40, 'e') + " OK2\n" + "application/long " + std::string(5000, 'l') + "\n";
  const MimeTypeMap map = ParseMimeTypes(text);
  struct Case {
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {"a.tst", "image/x-test"},
      {"pic.JPG", "image/jpeg"},
      {"20240305-090405.jpg", "image/jpeg"},
      {"t.csv", "text/csv"},
      {"x.dup", "application/x-first"},
      {"x.ext1", "application/octet-stream"},
      {"x.ext2", "application/octet-stream"},
      {"x.ok2", "application/ok"},
      {"noext", "application/octet-stream"},
      {"dir.d/noext", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
  };
  // Extensions match without regard to case, so "pic.JPG" and "OK2" are found. A dot in a
  // directory name does not count, and a name with no extension, an empty one or an unknown one
  // gets application/octet-stream.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContentTypeForName(c.name, map), c.type);
  }
  EXPECT_EQ(map.count("../evil"), 0u);
  EXPECT_EQ(map.count(std::string(40, 'e')), 0u);
  // Without any system table the station's own pictures are still JPEG.
  EXPECT_EQ(ContentTypeForName("x.jpeg", MimeTypeMap{}), "image/jpeg");
  // A missing table gives an empty map and no error, and the built-in picture types work with
  // that.
  EXPECT_TRUE(LoadMimeTypesFile("/nonexistent/mime.types").empty());
}

// ---------------------------------------------------------------- whole messages

TEST(MimeMessage, SinglePartMessageIsExactlyTheseLines) {
  CMimeMessage m = FixedMessage();
  ASSERT_TRUE(m.AddPart(
      {"Halvorantis 2 Event report.\r\n.\r\n", "text/plain", "", "", TransferEncoding::kAuto}));
  EXPECT_EQ(m.Build(),
            "From: \"Halvorantis 2\" <cam@example.org>\r\n"
            "To: \"ops\" <ops@example.org>\r\n"
            "Subject: Motion\r\n"
            "Date: Tue, 5 Mar 2024 09:04:05 +0900\r\n"
            "Importance: Normal\r\n"
            "X-Mailer: Halvorantis SMTP Mailer\r\n"
            "X-MSMail-Priority: Normal\r\n"
            "X-Priority: 3 (Normal)\r\n"
            "Message-ID: <id1@station>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain;\r\n\tcharset=\"utf-8\"\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "Halvorantis 2 Event report.\r\n"
            "..\r\n");
}

// Further recipients continue the To header on a new line that starts with a tab, and Cc follows
// directly after it. A Bcc address must not appear in the text, where every recipient could read
// it, but it can still be asked for through Bcc().
TEST(MimeMessage, CcJoinsTheToLineAndBccStaysOutOfTheText) {
  CMimeMessage m = FixedMessage();
  ASSERT_TRUE(m.AddTo({"second@example.org", ""}));
  ASSERT_TRUE(m.AddCc({"cc@example.org", ""}));
  ASSERT_TRUE(m.AddBcc({"hidden@example.org", ""}));
  ASSERT_TRUE(m.AddPart({"x", "text/plain", "", "", TransferEncoding::kAuto}));
  const std::string text = m.Build();
  EXPECT_NE(text.find("To: \"ops\" <ops@example.org>,\r\n\t<second@example.org>\r\n"
                      "Cc:<cc@example.org>\r\nSubject: "),
            std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  ASSERT_EQ(m.Bcc().size(), 1u);
  EXPECT_EQ(m.Cc().front().address, "cc@example.org");
}

// Neither message is given an id, so Build has to make one; that is why it runs before MessageId
// is read.
TEST(MimeMessage, MakesAMessageIdWhenNoneIsGiven) {
  CMimeMessage a, b;
  a.Build();
  b.Build();
  EXPECT_NE(a.MessageId(), b.MessageId());
  EXPECT_NE(a.MessageId().find('@'), std::string::npos);
  EXPECT_GE(a.MessageId().find('@'), 32u);  // 128 random bits in hex come first
}

// Random binary content of 3000, 4000 and 5000 bytes goes through base64 and is compared after
// decoding. The fixed seed makes every run use the same pictures.
TEST(MimeMessage, ThreeJpegAttachmentsComeBackByteForByte) {
  testing::TempDir dir;
  std::mt19937 rng(11);
  std::vector<std::string> pictures;
  CMimeMessage m = FixedMessage();
  ASSERT_TRUE(
      m.AddPart({"Halvorantis 2 Event report - motion event occurred at 2024/03/05 "
                 "09:04:05.",
                 "text/plain", "", "", TransferEncoding::kAuto}));
  for (int i = 0; i < 3; ++i) {
    std::string bytes = "\xff\xd8\xff\xe0"s;
    bytes.resize(3000 + 1000 * static_cast<size_t>(i));
    for (size_t k = 4; k < bytes.size(); ++k) bytes[k] = static_cast<char>(rng() & 0xFF);
    const fs::path path = dir / ("2024030" + std::to_string(i) + "-090405.jpg");
    ASSERT_TRUE(testing::WriteFileBytes(path, bytes));
    pictures.push_back(bytes);
    CMimeAttachment a;
    a.path = path;
    ASSERT_TRUE(m.AddAttachment(a));
  }
  CMimeAttachment missing;
  missing.path = dir / "gone.jpg";
  // A file that does not exist is still accepted here. Its absence is noticed in Build, which
  // leaves it out, lists it in LeftOut and still produces the mail with the other pictures.
  ASSERT_TRUE(m.AddAttachment(missing));

  const std::string text = m.Build();
  EXPECT_EQ(m.GetMultipartKind(), MultipartKind::kMixed);
  ASSERT_EQ(m.LeftOut().size(), 1u);
  EXPECT_EQ(m.LeftOut().front(), missing.path);
  ExpectLinesWithin(text.substr(0, text.find("\r\n\r\n")), kMimeLineWidth);
  // The header is checked as it stands above; the whole text is checked without its doubled dots,
  // which may lengthen a line by one.
  ExpectLinesWithin(Unstuff(text), kMimeLineWidth);
  EXPECT_NE(text.find("Content-Type: multipart/mixed;\r\n\tboundary=\"Halvorantis_000_1234ABCD\""),
            std::string::npos);
  EXPECT_NE(text.find("\r\n\r\nThis is a multipart message in MIME format\r\n"), std::string::npos);

  const fs::path out = dir / "py";
  fs::create_directory(out);
  // The macro declares view and may skip the rest of the test, so the checks that need no Python
  // all come before it.
  PARSE_WITH_PYTHON(view, text, out);
  const std::vector<std::string> expected = {
      "multipart/mixed - - - defects=0",
      "text/plain - - 7bit defects=0",
      "image/jpeg attachment 20240300-090405.jpg base64 defects=0",
      "image/jpeg attachment 20240301-090405.jpg base64 defects=0",
      "image/jpeg attachment 20240302-090405.jpg base64 defects=0",
      "Subject: Motion",
      "From: \"Halvorantis 2\" <cam@example.org>",
      "To: \"ops\" <ops@example.org>",
  };
  EXPECT_EQ(view.report, expected);
  ASSERT_EQ(view.payloads.size(), 4u);
  // Payload 0 is the text part, so the pictures start at index 1.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(view.payloads[1 + i], pictures[i]) << i;
}

// Two text parts are versions of the same content and go into a multipart/alternative, which is
// itself the first part of the multipart/mixed that holds the files.
TEST(MimeMessage, TwoTextsAndAFileNestAnAlternativePart) {
  testing::TempDir dir;
  const fs::path empty = dir / "empty.jpg";
  ASSERT_TRUE(testing::WriteFileBytes(empty, ""));
  const fs::path named = dir / "plain.bin";
  ASSERT_TRUE(testing::WriteFileBytes(named, "abc"));
  CMimeMessage m = FixedMessage();
  m.SetJapanese(true);
  ASSERT_TRUE(m.SetFrom({"cam@example.org", "監視カメラ"}));
  // The line has 6 + 100 = 106 characters, more than 76, so automatic choice makes it
  // quoted-printable.
  ASSERT_TRUE(
      m.AddPart({"plain " + std::string(100, 'q'), "text/plain", "", "", TransferEncoding::kAuto}));
  ASSERT_TRUE(m.AddPart({"<p>caf\xc3\xa9</p>", "text/html", "", "", TransferEncoding::kAuto}));
  CMimeAttachment a;
  a.path = empty;
  ASSERT_TRUE(m.AddAttachment(a));
  // The same attachment object is changed and added again; the report below still expects both
  // files, so the message must keep its own copy of each.
  a.path = named;
  a.display_name = "Überwachung \"Tor\".dat";
  ASSERT_TRUE(m.AddAttachment(a));
  const std::string text = m.Build();
  ExpectLinesWithin(Unstuff(text), kMimeLineWidth);
  // Encoded words are not decoded inside a quoted string, so a mail reader would show the raw code
  // if this name were quoted like the ASCII ones.
  EXPECT_NE(text.find("From: =?ISO-2022-JP?B?"), std::string::npos);  // not in quotes

  const fs::path out = dir / "py";
  fs::create_directory(out);
  PARSE_WITH_PYTHON(view, text, out);
  const std::vector<std::string> expected = {
      "multipart/mixed - - - defects=0",
      "multipart/alternative - - - defects=0",
      "text/plain - - quoted-printable defects=0",
      "text/html - - base64 defects=0",  // 2 of 11 bytes not ASCII
      "image/jpeg attachment empty.jpg 7bit defects=0",
      "application/octet-stream attachment Überwachung \"Tor\".dat base64 defects=0",
      "Subject: Motion",
      "From: 監視カメラ <cam@example.org>",
      "To: \"ops\" <ops@example.org>",
  };
  EXPECT_EQ(view.report, expected);
  ASSERT_EQ(view.payloads.size(), 4u);
  EXPECT_EQ(view.payloads[0], "plain " + std::string(100, 'q'));
  EXPECT_EQ(view.payloads[1], "<p>caf\xc3\xa9</p>");
  // The empty file still travels as a part of its own and comes back with no bytes, so the payload
  // count stays at four.
  EXPECT_EQ(view.payloads[2], "");
  EXPECT_EQ(view.payloads[3], "abc");
}

}  // namespace
}  // namespace halv
