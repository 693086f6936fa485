/*
 * Tests the event log by comparing the bytes of its file, and the records read back from it, with
 * expectations built by separate helpers. The file is a four-byte header that holds the number of
 * the newest slot (-1 when empty), followed by a ring of equal slots. The fixture gives each test
 * a directory of its own and a clock that counts up by one, so the time of every stored record is
 * known in advance. Most cases put a file or some settings in place, open the log, act on it and
 * then look at both the raw slots and the decoded texts. The last tests write from several threads
 * while a read pass or a resize is going on.
 */
#include "station/core/event_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "station/core/log_record.h"
#include "station/core/station_ports.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using halv::testing::ReadFileBytes;
using halv::testing::TempDir;
using halv::testing::WriteFileBytes;

// Four bytes of time, four of type and 260 of text. One byte of the text field is for the
// terminator, so a text has at most 259.
constexpr size_t kSlotBytes = 268;
constexpr size_t kFileBytes100 = 4 + kSlotBytes * 100;  // 26804

// Writes the lowest byte first on any host. The unsigned copy keeps the shifts well defined for
// negative values: -1 becomes four FF bytes.
void AppendI32(std::string& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// A slot as the file layout describes it, built without the code under test.
std::string SlotBytes(int32_t time, int32_t type, std::string_view text) {
  std::string out;
  AppendI32(out, time);
  AppendI32(out, type);
  out.append(text);
  // Pads with zeros up to the slot size, which also ends the text. A text of exactly 260 bytes
  // fills the field and leaves no terminator; the garbage test uses that.
  out.resize(kSlotBytes, '\0');
  return out;
}

int32_t HeaderOf(const std::string& file) {
  // No test expects INT32_MIN as a header, so a file that is too short fails the comparison
  // instead of being read past its end.
  if (file.size() < 4) return INT32_MIN;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i)
    u |= static_cast<uint32_t>(static_cast<unsigned char>(file[static_cast<size_t>(i)])) << (8 * i);
  return static_cast<int32_t>(u);
}

std::string SlotOf(const std::string& file, size_t slot) {
  // The file must reach this slot: substr throws when the start lies beyond the end, and returns
  // fewer bytes for a slot that is cut off.
  return file.substr(4 + kSlotBytes * slot, kSlotBytes);
}

// A whole file: header, then `slot_count` slots, some of them filled.
std::string FileBytes(int32_t header, size_t slot_count,
                      const std::vector<std::pair<size_t, std::string>>& filled = {}) {
  std::string out;
  AppendI32(out, header);
  out.resize(4 + kSlotBytes * slot_count, '\0');
  // Each filled slot must be below slot_count and its bytes exactly one slot long; replacing with
  // another length would shift every slot behind it.
  for (const auto& [slot, bytes] : filled) out.replace(4 + kSlotBytes * slot, kSlotBytes, bytes);
  return out;
}

class EventLogTest : public ::testing::Test {
 protected:
  fs::path Ini() const { return dir_ / "halvorantis.ini"; }
  fs::path Dat() const { return dir_ / "Log.Dat"; }
  std::string DatBytes() const { return ReadFileBytes(Dat()); }

  std::unique_ptr<CEventLog> MakeLog() {
    // The clock holds the fixture's pointer, so a log must not outlive its test. Each call moves
    // the time on by one; after a stored write now_ is that record's time, which the expected
    // slots rely on.
    return std::make_unique<CEventLog>([this] { return static_cast<std::time_t>(++now_); });
  }
  std::unique_ptr<CEventLog> OpenLog(std::string_view ini = {}, int expect = 1) {
    // With no text the ini file is left as it is, so a second OpenLog() in a test reads what the
    // first log saved. `expect` is the result wanted from Open: 1 for success, 0 for failure.
    if (!ini.empty()) {
      EXPECT_TRUE(WriteFileBytes(Ini(), ini));
    }
    auto log = MakeLog();
    EXPECT_EQ(log->Open(Ini(), dir_.path()), expect) << log->ErrorText();
    return log;
  }

  static std::vector<LogRecord> ReadAll(CEventLog& log) {
    std::vector<LogRecord> out;
    // A pass that cannot start gives an empty list, the same as an empty log, and needs no
    // EndRead. One that did start must be ended, because writers wait for it.
    if (!log.BeginRead()) return out;
    LogRecord record;
    while (log.ReadNext(record)) out.push_back(record);
    log.EndRead();
    return out;
  }
  static std::vector<std::string> Texts(CEventLog& log) {
    std::vector<std::string> out;
    for (const auto& record : ReadAll(log)) out.push_back(record.text);
    return out;
  }
  static std::vector<std::string> Numbered(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) out.push_back("r" + std::to_string(i));
    return out;
  }
  static void WriteNumbered(CEventLog& log, int first, int last) {
    for (int i = first; i <= last; ++i)
      ASSERT_EQ(log.Write(halv::LOG_OPERATION, "r" + std::to_string(i)), 1) << log.ErrorText();
  }

  TempDir dir_;
  // Atomic because the threaded tests call Write, and with it the clock, from several threads.
  std::atomic<int32_t> now_{1'150'000'000};
};

TEST_F(EventLogTest, SettingsAreReadAndRangeChecked) {
  struct Case {
    std::string_view ini;
    int max_of_logs, motion, connections;
  };
  // The ring size is accepted from 100 to 1000 and a flag only as 0 or 1. Anything else falls back
  // to the default, so 99, 1001 and "lots" all give 100, and a flag of 2 or -1 gives 0. Section
  // and key names match in any case.
  const Case cases[] = {
      {"", 100, 0, 0},
      {"[Log]\nnMaxOfLogs=250\nfCountInMotionEvents=1\nfCountInRemoteConnections=1\n", 250, 1, 1},
      {"[log]\r\nNMAXOFLOGS=1000\r\n", 1000, 0, 0},
      {"[Log]\nnMaxOfLogs=99\nfCountInMotionEvents=2\n", 100, 0, 0},
      {"[Log]\nnMaxOfLogs=1001\nfCountInRemoteConnections=-1\n", 100, 0, 0},
      {"[Log]\nnMaxOfLogs=lots\n", 100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    // A ring left by the case before would be adapted to the new size, and the check for a newly
    // made file would then prove nothing.
    fs::remove(Dat());
    fs::remove(Ini());
    auto log = OpenLog(c.ini);
    EXPECT_EQ(log->MaxOfLogs(), c.max_of_logs);
    EXPECT_EQ(log->CountInMotionEvents(), c.motion);
    EXPECT_EQ(log->CountInRemoteConnections(), c.connections);
    // A new log is a whole ring of empty slots behind the "empty" header.
    EXPECT_EQ(DatBytes(), FileBytes(-1, static_cast<size_t>(c.max_of_logs)));
  }
}

TEST_F(EventLogTest, RingWrapsOverTheOldestAndReadsOldestFirst) {
  auto log = OpenLog();
  EXPECT_TRUE(ReadAll(*log).empty());
  EXPECT_EQ(log->CountRecords(), 0);

  const int32_t first_time = now_ + 1;
  ASSERT_EQ(log->Write(halv::LOG_OPTION, "Modify the motion detection area."), 1);
  std::string file = DatBytes();
  EXPECT_EQ(HeaderOf(file), 0);
  EXPECT_EQ(SlotOf(file, 0), SlotBytes(first_time, 2, "Modify the motion detection area."));

  // The first record took slot 0, so "r2" goes to slot 1 and "r100" to slot 99. "r101" wraps round
  // to slot 0 and replaces the first record, which puts the header back at 0 while the oldest
  // record is now in slot 1.
  WriteNumbered(*log, 2, 101);
  file = DatBytes();
  EXPECT_EQ(file.size(), kFileBytes100);
  EXPECT_EQ(HeaderOf(file), 0);
  EXPECT_EQ(SlotOf(file, 0), SlotBytes(first_time + 100, 0, "r101"));
  EXPECT_EQ(SlotOf(file, 1), SlotBytes(first_time + 1, 0, "r2"));
  EXPECT_EQ(Texts(*log), Numbered(2, 101));
  EXPECT_EQ(log->CountRecords(), 100);

  // The raw pass walks the whole ring once, from the slot after the newest.
  ASSERT_EQ(log->BeginRead(), 1);
  LogRecord record;
  std::vector<std::string> raw;
  while (log->ReadRaw(record)) raw.push_back(record.text);
  log->EndRead();
  ASSERT_EQ(raw.size(), 100u);
  EXPECT_EQ(raw.front(), "r2");
  EXPECT_EQ(raw.back(), "r101");
}

TEST_F(EventLogTest, FilteredTypesReturnSuccessAndLeaveTheFileAlone) {
  struct Case {
    int type, motion, connections;
    bool stored;
  };
  // Each filtered type is tried with its own flag off and the other on, then the reverse, so a log
  // that mixed up the two flags would fail. The last two types are stored with both flags off.
  const Case cases[] = {
      {halv::LOG_EVENT, 0, 1, false},      {halv::LOG_EVENT, 1, 0, true},
      {halv::LOG_CONNECTION, 1, 0, false}, {halv::LOG_CONNECTION, 0, 1, true},
      {halv::LOG_OPERATION, 0, 0, true},   {halv::LOG_OPTION, 0, 0, true},
  };
  auto log = OpenLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    log->SetCountInMotionEvents(c.motion);
    log->SetCountInRemoteConnections(c.connections);
    const std::string before = DatBytes();
    // A filtered record still returns 1: the caller must not take it for a failed write.
    EXPECT_EQ(log->Write(c.type, "Motion event."), 1);
    const std::string after = DatBytes();
    if (c.stored) {
      EXPECT_NE(after, before);
      EXPECT_EQ(SlotOf(after, static_cast<size_t>(HeaderOf(after))),
                SlotBytes(now_, c.type, "Motion event."));
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(EventLogTest, TextIsCutToTheFieldOnACharacterBoundary) {
  struct Case {
    std::string text, stored;
  };
  std::string e_acute_150;
  for (int i = 0; i < 150; ++i) e_acute_150 += "\xC3\xA9";
  // The third case has 150 characters of two bytes each; the cut goes back from 259 to 258 bytes,
  // which is 129 whole characters. The fourth gives its length explicitly to keep the zero byte
  // inside the string, and the text ends there. An empty text is still stored as a record.
  const Case cases[] = {
      {std::string(300, 'a'), std::string(259, 'a')},
      {std::string(259, 'b'), std::string(259, 'b')},
      // 259 bytes would split the 130th two-byte character.
      {e_acute_150, e_acute_150.substr(0, 258)},
      {std::string("abc\0def", 7), "abc"},
      {"", ""},
  };
  auto log = OpenLog();
  for (const auto& c : cases) {
    ASSERT_EQ(log->Write(halv::LOG_OPERATION, c.text), 1);
    const std::string file = DatBytes();
    EXPECT_EQ(SlotOf(file, static_cast<size_t>(HeaderOf(file))), SlotBytes(now_, 0, c.stored));
    EXPECT_EQ(ReadAll(*log).back().text, c.stored);
  }
}

// The choice is made for the whole field: if it is valid UTF-8 it is returned unchanged, otherwise
// each byte is converted from Windows-1252 by itself. ED A0 80 is no valid UTF-8, so it comes out
// as three characters. Bytes such as 81 and 9D, which have no Windows-1252 character, become the
// code points of the same value.
TEST(LogRecordText, StoredTextDecodesAsUtf8ElseAsWindows1252) {
  struct Case {
    std::string field, text;
  };
  const Case cases[] = {
      {"Received a web server request from 10.0.0.7.",
       "Received a web server request from 10.0.0.7."},
      {"Z\xC3\xBCrich", "Z\xC3\xBCrich"},
      {"caf\xE9", "caf\xC3\xA9"},
      {"\x80 5, \x93quoted\x94", "\xE2\x82\xAC 5, \xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"\x81\x9D", "\xC2\x81\xC2\x9D"},
      {"\xC3", "\xC3\x83"},                              // a lone lead byte
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // an encoded surrogate is not UTF-8
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                  // nor is an overlong form
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> field(260, 0);
    std::copy(c.field.begin(), c.field.end(), field.begin());
    EXPECT_EQ(halv::DecodeStoredText(field), c.text) << c.field;
  }
  // A field without a terminator ends with the field, never past it.
  const std::vector<uint8_t> full(260, 'x');
  EXPECT_EQ(halv::DecodeStoredText(full), std::string(259, 'x'));
  const std::vector<uint8_t> full_ansi(260, 0xE9);
  // The limit counts stored bytes, not decoded ones: 259 bytes of E9 become 518 bytes of UTF-8.
  EXPECT_EQ(halv::DecodeStoredText(full_ansi).size(), 259u * 2);
}

TEST_F(EventLogTest, FileWrittenByTheOlderProgramIsReadAndContinued) {
  // Header 1 makes slot 1 the newest, so the next write belongs in slot 2. The lone E9 byte in the
  // second text forces the Windows-1252 reading.
  const std::string original =
      FileBytes(1, 100,
                {{0, SlotBytes(1000, 2, "Modify the options of motion detection.")},
                 {1, SlotBytes(2000, 3, "Received a web server request from caf\xE9.")}});
  ASSERT_TRUE(WriteFileBytes(Dat(), original));
  auto log = OpenLog();
  EXPECT_EQ(DatBytes(), original);  // a sound file is not rewritten

  const auto records = ReadAll(*log);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].time, 1000);
  EXPECT_EQ(records[0].type, halv::LOG_OPTION);
  EXPECT_EQ(records[0].text, "Modify the options of motion detection.");
  EXPECT_EQ(records[1].type, halv::LOG_CONNECTION);
  EXPECT_EQ(records[1].text, "Received a web server request from caf\xC3\xA9.");

  ASSERT_EQ(log->Write(halv::LOG_OPERATION, "Close the program."), 1);
  const std::string file = DatBytes();
  EXPECT_EQ(HeaderOf(file), 2);
  EXPECT_EQ(SlotOf(file, 2), SlotBytes(now_, 0, "Close the program."));
  // The two old slots keep their bytes, E9 included: the conversion happens on reading and is not
  // written back.
  EXPECT_EQ(file.substr(0, 4 + 2 * kSlotBytes).substr(4), original.substr(4, 2 * kSlotBytes));
}

TEST_F(EventLogTest, FileTooShortForItsHeaderIsDeletedAndTheLogTurnedOff) {
  // Zero, two and three bytes, all short of the four a header needs. A file of exactly four bytes
  // is not deleted; the misfit test below covers it as "header only".
  for (const auto& content : {std::string(), std::string("\xFF\xFF", 2), std::string(3, '\0')}) {
    SCOPED_TRACE(content.size());
    ASSERT_TRUE(WriteFileBytes(Dat(), content));
    auto log = OpenLog({}, 0);
    EXPECT_FALSE(fs::exists(Dat()));
    EXPECT_EQ(log->IsDisabled(), 1);
    EXPECT_EQ(log->ErrorText(), "Fail to read the log count value in the log file!");
    EXPECT_EQ(log->Write(halv::LOG_OPERATION, "Close the program."), 0);
    EXPECT_EQ(log->BeginRead(), 0);
    EXPECT_EQ(log->Resize(100, 200), 0);
    EXPECT_FALSE(fs::exists(Dat()));  // nothing brings it back during this run

    // A second object stands for the next program start. The disabled state stays with the first
    // one, and since the file is gone an empty ring is made.
    auto next_start = OpenLog();
    EXPECT_EQ(DatBytes(), FileBytes(-1, 100));
  }
}

TEST_F(EventLogTest, MisfitFilesAreRewrittenKeepingTheirNewestRecords) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> texts;  // expected, oldest first
  };
  // The text repeats the time, so the expected lists show directly which records were kept and in
  // which order.
  auto rec = [](int32_t time) { return SlotBytes(time, 0, "t" + std::to_string(time)); };
  auto texts = [](std::initializer_list<int> times) {
    std::vector<std::string> out;
    for (int t : times) out.push_back("t" + std::to_string(t));
    return out;
  };
  // A 200-slot ring (the settings said 200 once), newest in slot 49: times 1..200 in ring order.
  std::vector<std::pair<size_t, std::string>> wide;
  // Time 1 goes to slot 50 and the last, k = 199, to (50 + 199) % 200 = 49 with time 200, which is
  // the slot the header names.
  for (int k = 0; k < 200; ++k) wide.push_back({static_cast<size_t>((50 + k) % 200), rec(k + 1)});
  std::vector<std::string> newest_100;
  for (int t = 101; t <= 200; ++t) newest_100.push_back("t" + std::to_string(t));
  // A ring cut inside slot 60: 60 whole slots, newest in slot 5.
  std::string cut = FileBytes(5, 61, {{5, rec(60)}, {6, rec(1)}, {59, rec(54)}, {0, rec(55)}});
  // Going round the 60 whole slots from the one after the newest meets slots 6, 59, 0 and 5, hence
  // times 1, 54, 55 and 60. The 100 bytes left of slot 60 are dropped.
  cut.resize(4 + kSlotBytes * 60 + 100);

  // When the header names no slot of the ring, the expected order is that of the times: slots 0, 1
  // and 7 with times 30, 10 and 20 come out as 10, 20, 30. In the narrower ring the record with
  // time 0 does not count as a record and is lost.
  const Case cases[] = {
      {"header beyond the ring", FileBytes(150, 100, {{0, rec(30)}, {1, rec(10)}, {7, rec(20)}}),
       texts({10, 20, 30})},
      {"negative header", FileBytes(-7, 100, {{3, rec(5)}, {4, rec(4)}}), texts({4, 5})},
      {"huge header", FileBytes(INT32_MAX, 100, {{99, rec(2)}, {0, rec(3)}}), texts({2, 3})},
      {"wider ring", FileBytes(49, 200, wide), newest_100},
      {"narrower ring", FileBytes(9, 50, {{0, rec(1)}, {9, rec(10)}, {10, rec(0)}}),
       texts({1, 10})},
      {"cut slot", cut, texts({1, 54, 55, 60})},
      {"header only", FileBytes(-1, 0), {}},
      {"header of a lost ring", FileBytes(3, 0), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileBytes(Dat(), c.file));
    auto log = OpenLog();
    const std::string file = DatBytes();
    EXPECT_EQ(file.size(), kFileBytes100);
    // A rewritten ring starts at slot 0, so the header is the count less one: three records give
    // 2, and none gives -1, the mark of an empty log.
    EXPECT_EQ(HeaderOf(file), static_cast<int32_t>(c.texts.size()) - 1);
    EXPECT_EQ(Texts(*log), c.texts);
    EXPECT_FALSE(fs::exists(dir_ / "Log.Dat1"));
    ASSERT_EQ(log->Write(halv::LOG_OPERATION, "next"), 1);
    // The next write goes to the slot after the last one kept. With 100 records kept the ring is
    // full and it wraps to slot 0.
    EXPECT_EQ(HeaderOf(DatBytes()), static_cast<int32_t>(c.texts.size() % 100));
  }
}

// A slot as a reader of the format accepts it: all zero (empty), or a record with a time, one of
// the four types and a terminated text.
bool SlotIsSound(const std::string& slot) {
  if (slot == std::string(kSlotBytes, '\0')) return true;
  // HeaderOf reads the 32-bit number at the start of any string, so it serves here for the type at
  // offset 4 and below for the time at offset 0.
  const int32_t type = HeaderOf(slot.substr(4, 4));
  return HeaderOf(slot) != 0 && type >= 0 && type <= 3 && slot.find('\0', 8) != std::string::npos;
}

// Random bytes where the ring should be: on opening, every slot that is not a record is cleared
// and the records among the garbage are kept in order, whatever the file's size and header.
TEST_F(EventLogTest, GarbageSlotsAreClearedAndRecordsAmongThemKept) {
  // The fixed seed gives the same garbage on every run. A random slot passes for a record only if
  // its type happens to be 0 to 3, four values out of 2^32, so just the three records placed below
  // are expected to survive.
  std::mt19937 random(1234);
  auto garbage = [&random](size_t bytes) {
    std::string out(bytes, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
  };
  struct Case {
    const char* name;
    int32_t header;
    size_t bytes;
  };
  const Case cases[] = {
      {"ring of the right size and header", 12, kFileBytes100},
      {"ring of the right size, header out of range", 1'000'000, kFileBytes100},
      {"wider ring", 12, 4 + kSlotBytes * 130},
      {"ring cut inside a slot", 12, 4 + kSlotBytes * 60 + 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = garbage(c.bytes);
    file.replace(0, 4, FileBytes(c.header, 0));
    // Records in slots 10 to 12 (the newest): one whose text lacks its terminator (kept, cut to
    // the 259 bytes a text may have), one full length, one short.
    file.replace(4 + kSlotBytes * 10, kSlotBytes, SlotBytes(400, 0, std::string(260, 'u')));
    file.replace(4 + kSlotBytes * 11, kSlotBytes, SlotBytes(500, 1, std::string(259, 'a')));
    file.replace(4 + kSlotBytes * 12, kSlotBytes, SlotBytes(600, 3, "kept"));
    ASSERT_TRUE(WriteFileBytes(Dat(), file));
    auto log = OpenLog();
    const std::string after = DatBytes();
    ASSERT_EQ(after.size(), kFileBytes100);
    for (size_t slot = 0; slot < 100; ++slot) {
      EXPECT_TRUE(SlotIsSound(SlotOf(after, slot))) << "slot " << slot;
    }
    EXPECT_EQ(Texts(*log),
              (std::vector<std::string>{std::string(259, 'u'), std::string(259, 'a'), "kept"}));
    // The three records end up in slots 0 to 2, even in the case where size and header were right
    // from the start.
    EXPECT_EQ(HeaderOf(after), 2);
  }
}

// A disk too full for a whole ring: Open reports the failure and leaves the log off instead of
// writing into a file it could not make sound, and a ring it could not rewrite is left as it was.
TEST_F(EventLogTest, ARingThatCannotBeWrittenWholeFailsOpen) {
  const std::string misfit =
      FileBytes(1, 50, {{0, SlotBytes(7, 0, "kept")}, {1, SlotBytes(8, 0, "too")}});
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "a ring of 50 slots to rewrite" : "no file yet");
    std::error_code ignored;
    fs::remove(Dat(), ignored);
    if (exists) {
      ASSERT_TRUE(WriteFileBytes(Dat(), misfit));
    }
    // Room for the old ring but not for a ring of 100 slots.
    const auto code = halv::testing::RunInChild([&] {
      // The limit is 13402 bytes where a whole ring takes 26804. It is set in a child so that the
      // tests that follow can still write their files. The returned code tells which step failed,
      // and 0 means that all went as expected.
      if (!halv::testing::LimitFileSize(kFileBytes100 / 2)) return 2;
      auto log = MakeLog();
      if (log->Open(Ini(), dir_.path()) != 0) return 3;
      if (!log->IsDisabled() || log->ErrorText().empty()) return 4;
      return log->Write(halv::LOG_OPERATION, "lost") == 0 ? 0 : 5;
    });
    EXPECT_EQ(code, 0);
    // A failed start must neither remove the old file nor leave part of a new one behind.
    EXPECT_EQ(fs::exists(Dat()), exists);
    if (exists) {
      EXPECT_EQ(DatBytes(), misfit);
    }
    EXPECT_FALSE(fs::exists(dir_ / "Log.Dat1"));
  }
}

TEST_F(EventLogTest, ResizeKeepsTheNewestRecordsFromSlotZero) {
  struct Case {
    int from, writes, to;
    int first, last;  // numbers of the records kept; last 0 = none
  };
  // In the third case 150 writes into a ring of 100 leave records 51 to 150, and all of them fit
  // into 300 slots. In the first, 200 records shrink to the newest 100, which are 101 to 200.
  const Case cases[] = {
      {200, 200, 100, 101, 200}, {100, 30, 200, 1, 30},        {100, 150, 300, 51, 150},
      {100, 0, 200, 0, 0},       {1000, 1000, 100, 901, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    fs::remove(Dat());
    auto log = OpenLog("[Log]\nnMaxOfLogs=" + std::to_string(c.from) + "\n");
    WriteNumbered(*log, 1, c.writes);
    ASSERT_EQ(log->Resize(c.from, c.to), 1) << log->ErrorText();

    const int kept = c.last ? c.last - c.first + 1 : 0;
    const std::string file = DatBytes();
    EXPECT_EQ(file.size(), 4 + kSlotBytes * static_cast<size_t>(c.to));
    EXPECT_EQ(HeaderOf(file), kept - 1);
    EXPECT_EQ(log->MaxOfLogs(), c.to);
    EXPECT_EQ(Texts(*log), c.last ? Numbered(c.first, c.last) : std::vector<std::string>{});
    for (size_t slot = static_cast<size_t>(kept); slot < static_cast<size_t>(c.to); ++slot)
      ASSERT_EQ(SlotOf(file, slot), std::string(kSlotBytes, '\0')) << slot;
    EXPECT_FALSE(fs::exists(dir_ / "Log.Dat1"));

    // Writes continue in the new ring.
    ASSERT_EQ(log->Write(halv::LOG_OPERATION, "after"), 1);
    // With 100 records in a ring of 100 the write wraps to slot 0; with 30 records in a ring of
    // 200 it goes to slot 30.
    EXPECT_EQ(HeaderOf(DatBytes()), kept % c.to);
  }
}

TEST_F(EventLogTest, RefusedResizeLeavesTheOldRingInForce) {
  auto log = OpenLog();
  WriteNumbered(*log, 1, 5);
  const std::string before = DatBytes();

  // Asking for the size already in force succeeds and changes nothing. 99 and 1001 are just
  // outside the accepted range.
  EXPECT_EQ(log->Resize(100, 100), 1);
  EXPECT_EQ(log->Resize(100, 99), 0);
  EXPECT_EQ(log->Resize(100, 1001), 0);
  fs::create_directory(dir_ / "Log.Dat1");  // the new ring cannot be written
  EXPECT_EQ(log->Resize(100, 200), 0);
  EXPECT_FALSE(log->ErrorText().empty());

  EXPECT_EQ(DatBytes(), before);
  EXPECT_EQ(log->MaxOfLogs(), 100);
  // The log must still work after the failures: the sixth record joins the first five in the old
  // ring.
  ASSERT_EQ(log->Write(halv::LOG_OPERATION, "r6"), 1);
  EXPECT_EQ(Texts(*log), Numbered(1, 6));
}

TEST_F(EventLogTest, DeletedFileFailsWritesAndIsNotRecreated) {
  auto log = OpenLog();
  fs::remove(Dat());
  // The write fails rather than starting a new file, which would hold one record and no ring
  // around it.
  EXPECT_EQ(log->Write(halv::LOG_OPERATION, "Close the program."), 0);
  EXPECT_FALSE(log->ErrorText().empty());
  EXPECT_EQ(log->BeginRead(), 0);
  EXPECT_EQ(log->CountRecords(), 0);
  EXPECT_FALSE(fs::exists(Dat()));
}

TEST_F(EventLogTest, SettingsAreSavedAndReadBack) {
  auto log = OpenLog("[Preference]\r\nnFileLength=5\r\n");
  // The arguments are the motion flag, the connection flag and the ring size. The ring on disk has
  // its 300 slots at once, before the settings are saved.
  log->ApplyViewerChoice(1, 0, 300);
  EXPECT_EQ(log->MaxOfLogs(), 300);
  EXPECT_EQ(DatBytes().size(), 4 + kSlotBytes * 300);
  ASSERT_EQ(log->SaveSettings(Ini()), 1);
  EXPECT_EQ(ReadFileBytes(Ini()),
            "[Preference]\r\nnFileLength=5\r\n[Log]\r\nnMaxOfLogs=300\r\n"
            "fCountInMotionEvents=1\r\nfCountInRemoteConnections=0\r\n");

  auto again = OpenLog();
  EXPECT_EQ(again->MaxOfLogs(), 300);
  EXPECT_EQ(again->CountInMotionEvents(), 1);
  EXPECT_EQ(again->CountInRemoteConnections(), 0);
  EXPECT_EQ(DatBytes().size(), 4 + kSlotBytes * 300);  // no rewrite: the ring fits
}

// Each writer thread's records carry its type and a text that repeats its own mark, so a record
// mixed from two writes shows.
std::string ThreadText(int thread, int seq) {
  std::string mark = "w" + std::to_string(thread) + "." + std::to_string(seq) + ";";
  // Whole marks only, up to 200 bytes: "w2.7;" fits 40 times and "w2.17;" 33 times, for 198 bytes.
  // That stays below the 259 bytes a text may have, so nothing is cut.
  std::string out;
  while (out.size() + mark.size() <= 200) out += mark;
  return out;
}

TEST_F(EventLogTest, WritersWaitForAReadPassAndNeverTearRecords) {
  // The thread number doubles as the record type, so both flags must be on or the writes of two
  // threads would be filtered out.
  auto log = OpenLog("[Log]\nfCountInMotionEvents=1\nfCountInRemoteConnections=1\n");
  // A full ring makes the test sharper: a write that slipped into the read pass would replace one
  // of these records.
  WriteNumbered(*log, 1, 100);

  constexpr int kThreads = 4, kWrites = 40;
  std::atomic<int> written{0}, failed{0};
  ASSERT_EQ(log->BeginRead(), 1);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) (log->Write(t, ThreadText(t, i)) ? written : failed)++;
    });
  // Gives the writers time to reach the log and wait there. On a slow machine they may not have
  // got that far, but the count is still 0, so the delay cannot cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(written.load(), 0);
  std::vector<std::string> seen;
  LogRecord record;
  while (log->ReadNext(record)) seen.push_back(record.text);
  EXPECT_EQ(seen, Numbered(1, 100));
  // Must come before the joins: the writers wait for the end of the pass, and the test would wait
  // for them without end.
  log->EndRead();
  for (auto& w : writers) w.join();
  EXPECT_EQ(written.load(), kThreads * kWrites);
  EXPECT_EQ(failed.load(), 0);

  // The ring holds the last 100 writes; each is whole and each writer's are in its own order.
  const auto records = ReadAll(*log);
  ASSERT_EQ(records.size(), 100u);
  int last_seq[kThreads] = {-1, -1, -1, -1};
  for (const auto& r : records) {
    ASSERT_GE(r.type, 0);
    ASSERT_LT(r.type, kThreads);
    const std::string prefix = "w" + std::to_string(r.type) + ".";
    ASSERT_EQ(r.text.rfind(prefix, 0), 0u) << r.text;
    // stoi stops at the first character that is no digit, so "17;w2.17;" gives 17.
    const int seq = std::stoi(r.text.substr(prefix.size()));
    EXPECT_EQ(r.text, ThreadText(r.type, seq));
    EXPECT_GT(seq, last_seq[r.type]);
    last_seq[r.type] = seq;
  }
}

TEST_F(EventLogTest, ResizeWhileWritingLosesNoRecord) {
  auto log = OpenLog("[Log]\nnMaxOfLogs=200\n");
  constexpr int kThreads = 4, kWrites = 40;  // 160 records: every ring below holds them all
  std::atomic<int> finished{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i)
        EXPECT_EQ(log->Write(halv::LOG_OPERATION, ThreadText(t, i)), 1);
      ++finished;
    });
  // Keep the ring changing size for as long as anyone writes.
  const int sizes[] = {300, 200, 400, 250, 500};
  int size = 200;
  for (int round = 0; finished.load() < kThreads; ++round) {
    const int next = sizes[round % 5];
    ASSERT_EQ(log->Resize(size, next), 1) << log->ErrorText();
    size = next;
  }
  for (auto& w : writers) w.join();

  // The threads' writes may interleave in any order, so the texts are compared as sets. Thread and
  // sequence number make each of the 160 texts unique, and a lost or damaged record shows as a
  // difference.
  std::set<std::string> expected, stored;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kWrites; ++i) expected.insert(ThreadText(t, i));
  for (const auto& r : ReadAll(*log)) stored.insert(r.text);
  EXPECT_EQ(stored, expected);
}

}  // namespace
