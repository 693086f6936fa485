// CKXVFile: the viewer's recording file. It writes the compressed pictures exactly as they arrive
// into an AVI clip of the viewer's own layout (one stream, handler 'IYUV', strf the server's
// "QV01" BITMAPINFOHEADER, one '00dc' chunk per picture, 'idx1', and the trailer LIST 'HALV' with
// chunk 'LENG' {start, end, 0} inside the RIFF form), and gives the finished clip its final name
// "kx" + start + end + event flag + ".avi" from its start and end times.
//
// The stream client owns one and decides when a clip starts and ends:
//   Open -> SetVideoFormat -> (SetStartTime / SetEndTime, WriteFrame)* -> Close.
// Close deletes a clip that holds no picture; the caller adds a closed clip to the record index
// only when GetFrameCount() > 0, under GetPath() (the final name, or the old one when the rename
// was refused).
//
// Safety beyond the plain layout:
// - the provisional file is created exclusively: a name already taken (a one-second clip of the
//   same second) moves the new clip to the next second; no clip is ever truncated;
// - the final rename never replaces a file; when it cannot be done the clip keeps its old path;
// - IsFileTooLong also turns true once the file reaches its size cap (1 GiB), and no picture is
//   written that would take it near 2 GiB, so no size or offset wraps;
// - a write that fails (a full disk) finishes the file at once with what it holds; WriteFrame
//   then refuses further pictures and IsFileTooLong asks for a new clip.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/avi_info.h"
#include "common/avi_writer.h"
#include "common/log_file.h"
#include "common/riff.h"

class CKXVFile : public CLogFile {
 public:
  // Open's results.
  static constexpr int kOpenOk = 0;
  static constexpr int kOpenBadPath = 1;       // no day folder, or the path would be too long
  static constexpr int kOpenCreateFailed = 2;  // the file cannot be created
  // WriteFrame's key flag as the index stores it.
  static constexpr uint32_t kKeyPicture = 0x10;

  static constexpr int kDefaultFileLength = 5;  // minutes
  static constexpr uint64_t kDefaultSizeCap = uint64_t{1} << 30;
  static constexpr size_t kIndexStep = 100;
  // Seconds tried after the current one when the provisional name is taken.
  static constexpr int kNameTries = 60;

  using Clock = std::function<std::time_t()>;

  // `clock` gives the viewer's current time (the wall clock when empty); `size_cap` is the size at
  // which IsFileTooLong asks for a new clip.
  explicit CKXVFile(Clock clock = {}, uint64_t size_cap = kDefaultSizeCap);
  // Closes an open clip as Close does.
  ~CKXVFile() override;
  CKXVFile(const CKXVFile&) = delete;
  CKXVFile& operator=(const CKXVFile&) = delete;

  // Starts a clip in `day_folder`: start = end = now, counters 0, the file created under the
  // provisional name "kx" + now + now + flag + ".avi". kOpenOk on success, and also while a clip
  // is open (that clip stays open); kOpenBadPath or kOpenCreateFailed otherwise.
  int Open(std::string_view day_folder, bool event);
  // Writes the headers for the stream format (`format`: the 40-byte BITMAPINFOHEADER, then any
  // palette bytes) with `handler` as the stream's handler ('IYUV' for the stream client). 1 done;
  // 0 when no clip waits for its headers or they cannot be written: then the log line
  // "CKXVFile::SetVideoFormat(Fail:_aviFileSetVideoFormat)" and the file is finished at once.
  int SetVideoFormat(uint32_t handler, std::span<const uint8_t> format);
  // Appends one picture as a '00dc' chunk with its index entry (key: flag 0x10). 1 done; 0 when
  // no clip takes pictures, the picture would take the file near 2 GiB, or the write failed.
  int WriteFrame(std::span<const uint8_t> bytes, bool key);
  // At least one picture written and either the whole minutes from start to end exceed the file
  // length, or the file has reached its size cap or could not take the last picture.
  bool IsFileTooLong() const;
  // Finishes the clip ('movi' size, 'idx1', trailer, RIFF size, headers with the real values) and
  // renames it to its times; a clip without pictures is deleted instead. 1 when the clip was
  // finished into a whole AVI clip (on a full disk possibly without its index or trailer) and
  // named, or kept under its old path when the rename was refused; 0 when no clip was open, it
  // held no picture, or finishing failed (it then keeps its provisional name for the crash
  // recovery). The counters, times and path stay readable until the next Open.
  int Close();
  // Minutes for IsFileTooLong; 0 (or less) leaves the length unchanged.
  void SetFileLength(int minutes);
  int GetFileLength() const { return file_length_; }
  // A clip is open (between Open and Close), also after its file was finished early.
  bool IsOpen() const { return open_; }

  // The clip's times, server seconds: the stream client sets them from the pictures.
  void SetStartTime(uint32_t t) { start_ = t; }
  void SetEndTime(uint32_t t) { end_ = t; }
  uint32_t GetStartTime() const { return start_; }
  uint32_t GetEndTime() const { return end_; }
  bool IsEvent() const { return event_; }

  const std::string& GetPath() const { return path_; }
  uint32_t GetFrameCount() const { return frames_; }
  // The file's size in bytes: so far while writing, as finished after Close.
  uint64_t GetFileSize() const { return size_; }

 private:
  bool WriteHeaders(uint32_t handler, const halv::BitmapInfoHeader& header,
                    std::span<const uint8_t> format);
  // Ends the file: with headers written, the full layout (or, on a full disk, without the parts
  // that do not fit); closes it. True when the file is a whole AVI clip.
  bool Finish();
  void RenameToTimes();

  Clock clock_;
  uint64_t size_cap_;
  std::optional<halv::RiffFile> file_;
  bool open_ = false;
  bool headers_ = false;   // 'movi' is open and takes pictures
  bool failed_ = false;    // a write failed or a picture did not fit
  bool finished_ = false;  // Finish made a whole clip
  std::string path_;
  uint32_t start_ = 0, end_ = 0;
  bool event_ = false;
  int file_length_ = kDefaultFileLength;
  uint32_t frames_ = 0;
  uint32_t largest_ = 0;
  uint64_t size_ = 0;
  std::vector<halv::AviIndexEntry> index_;
  std::vector<uint8_t> chunk_;  // one picture's chunk, reused
  halv::RiffChunk riff_, movi_;
  halv::AviMainHeader main_;
  halv::AviStreamHeader stream_;
  uint64_t main_offset_ = 0, stream_offset_ = 0;
};
