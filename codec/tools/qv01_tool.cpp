// qv01tool: the developers' way to try the codec on raw video.
//   qv01tool encode -s WxH [-q quantiser] [-k keyint] [-m mode] in.yuv out.qv01
//   qv01tool decode [-r reference.yuv] in.qv01 out.yuv
// Raw video is dense I420 (Y, U, V planes, frame after frame). A .qv01 file is the coded pictures
// back to back, which any H.263 elementary-stream reader also takes. Both commands print each
// picture's size and, where a source is known, its PSNR.
#include "codec/es_split.h"
#include "codec/psnr.h"
#include "codec/qv01.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose and File
// needs no null check of its own.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A stream to decode is read whole; this keeps a mistaken argument from exhausting memory.
constexpr long long kMaxStreamBytes = 1LL << 30;

// Returns the exit status 2, so callers can end with "return Usage()"; failures while running give
// 1 instead.
int Usage() {
  std::fputs(
      "usage: qv01tool encode -s WxH [-q quantiser 2..31] [-k keyint] [-m mode 0..2] in.yuv "
      "out.qv01\n"
      "       qv01tool decode [-r reference.yuv] in.qv01 out.yuv\n",
      stderr);
  return 2;
}

// Accepts decimal text only if from_chars consumes all of it and the result lies in lo..hi, both
// ends included. Empty text, "12a" and numbers too large for int all fail. On failure value keeps
// what it held, so defaults set by the caller survive.
bool ParseInt(std::string_view text, int lo, int hi, int& value) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  value = v;
  return true;
}

// Splits at the first 'x': "352x288" gives 352 and 288, while "352x288x1" fails because "288x1" is
// not wholly a number. Width is already written when the height turns out bad, so the outputs
// count only if the result is true.
bool ParseSize(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  return ParseInt(text.substr(0, x), 16, 4096, width) &&
         ParseInt(text.substr(x + 1), 16, 4096, height);
}

// A short read is false whether it comes from end of file or an error; callers that need to tell
// them apart must ask the stream. An empty span succeeds.
bool ReadExactly(std::FILE* f, std::span<std::uint8_t> out) {
  return std::fread(out.data(), 1, out.size(), f) == out.size();
}

bool WriteAll(std::FILE* f, std::span<const std::uint8_t> data) {
  return std::fwrite(data.data(), 1, data.size(), f) == data.size();
}

void PrintPsnrLine(const char* what, const halv::codec::PsnrMeter& m) {
  std::printf("%s PSNR Y %.2f U %.2f V %.2f all %.2f dB\n", what, m.Y(), m.U(), m.V(), m.All());
}

// Codes each frame, writes it, then decodes it back at once, so encoder and decoder step through
// the same pictures in the same order and a mismatch stops the run at the picture that caused it.
int Encode(int argc, char** argv) {
  int width = 0, height = 0, quantizer = 4, keyint = 30, mode = 0;
  int i = 0;
  // Options come in pairs of name and value, before the paths. With "-s 352x288 in.yuv out.qv01"
  // the loop stops at i = 2, leaving exactly the two paths the check below asks for.
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    const std::string_view opt = argv[i];
    const std::string_view val = argv[i + 1];
    bool ok = false;
    if (opt == "-s")
      ok = ParseSize(val, width, height);
    else if (opt == "-q")
      ok = ParseInt(val, 2, 31, quantizer);
    else if (opt == "-k")
      ok = ParseInt(val, 0, 1 << 30, keyint);
    else if (opt == "-m")
      ok = ParseInt(val, 0, 2, mode);
    // An unknown option leaves ok false too, so it is reported the same way as a bad value.
    if (!ok) {
      std::fprintf(stderr, "qv01tool: bad option %s %s\n", argv[i], argv[i + 1]);
      return Usage();
    }
  }
  // ParseSize accepts no side under 16, so a width still at 0 means that -s was not given.
  if (width == 0 || argc - i != 2) return Usage();
  const char* in_path = argv[i];
  const char* out_path = argv[i + 1];

  EncoderParams enc;
  enc.width = width;
  enc.height = height;
  enc.quantizer = quantizer;
  enc.key_frame_interval = keyint;
  enc.motion_search = mode;
  if (EncoderInit(&enc) != 0) {
    std::fprintf(stderr, "qv01tool: the encoder refuses %dx%d (each side a multiple of 16)\n",
                 width, height);
    return 1;
  }
  // Our own decoder gives the picture a receiver sees, which is what the PSNR is measured on.
  DecoderParams dec;
  dec.width = width;
  dec.height = height;
  // The release guard does not exist yet at this point, so a failure here has to release the
  // encoder by hand.
  if (DecoderInit(&dec) != 0) {
    EncoderRelease(&enc);
    return 1;
  }
  // Frees both codecs on every return below. It is built only after both inits have succeeded, so
  // it never releases one that failed to start.
  struct Release {
    EncoderParams* e;
    DecoderParams* d;
    ~Release() {
      EncoderRelease(e);
      DecoderRelease(d);
    }
  } release{&enc, &dec};

  File in(std::fopen(in_path, "rb"));
  if (!in) {
    std::perror(in_path);
    return 1;
  }
  // Mode "wb" empties an existing file, so the input is opened first: a mistyped input path leaves
  // the old output intact.
  File out(std::fopen(out_path, "wb"));
  if (!out) {
    std::perror(out_path);
    return 1;
  }

  const std::size_t frame_bytes = halv::codec::I420FrameBytes(width, height);
  const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The largest picture the encoder can write: every macroblock inter with 64 escaped levels in
  // each block, plus the header.
  const int capacity = (width / 16) * (height / 16) * 1062 + 64;
  Bytes frame(frame_bytes);
  Bytes picture(static_cast<std::size_t>(capacity));
  halv::codec::PsnrMeter total;
  std::uint64_t total_bytes = 0;
  int n = 0;
  // A partial frame at the end of the input stops the loop just as a clean end does, and is not
  // coded.
  while (ReadExactly(in.get(), frame)) {
    // The planes are offsets into one buffer. At 352x288 luma is 101376 bytes, so U starts at
    // 101376 and V, a quarter of luma further, at 126720.
    PlanarFrame src{frame.data(), frame.data() + luma, frame.data() + luma + luma / 4, width};
    const int length = EncodePicture(&enc, &src, picture.data(), capacity);
    if (length <= 0) {
      std::fprintf(stderr, "qv01tool: picture %d could not be coded\n", n);
      return 1;
    }
    const std::span<const std::uint8_t> coded(picture.data(), static_cast<std::size_t>(length));
    if (!WriteAll(out.get(), coded)) {
      std::perror(out_path);
      return 1;
    }
    PlanarFrame* decoded = nullptr;
    const int used = DecodePicture(&dec, &decoded, picture.data(), length);
    // The decoder must consume precisely the bytes the encoder produced; a picture that decodes
    // but leaves bytes over is also an error.
    if (used != length || decoded == nullptr) {
      std::fprintf(stderr, "qv01tool: picture %d does not decode back (%d of %d bytes)\n", n, used,
                   length);
      return 1;
    }
    halv::codec::PsnrMeter one;
    // Takes the decoded planes as one dense I420 run starting at y, the same layout as frame, so
    // the two can be compared directly.
    const std::span<const std::uint8_t> rec(decoded->y, frame_bytes);
    one.Add(frame, rec, width, height);
    total.Add(frame, rec, width, height);
    total_bytes += static_cast<std::uint64_t>(length);
    std::printf("picture %d %c %d bytes %d bits PSNR Y %.2f all %.2f dB\n", n,
                enc.key_frame ? 'I' : 'P', length, length * 8, one.Y(), one.All());
    ++n;
  }
  // Also keeps the average below from dividing by zero.
  if (n == 0) {
    std::fprintf(stderr, "qv01tool: %s holds no whole %dx%d frame\n", in_path, width, height);
    return 1;
  }
  std::printf("%d pictures, %" PRIu64 " bytes, %.1f bits per picture\n", n, total_bytes,
              8.0 * static_cast<double>(total_bytes) / n);
  PrintPsnrLine("sequence", total);
  return 0;
}

// Works on the whole stream in memory: split into pictures, then decode them in order with a
// single decoder. A refused picture does not stop the run but makes the exit status 1.
int Decode(int argc, char** argv) {
  const char* ref_path = nullptr;
  int i = 0;
  // The option is recognised only as the first argument.
  if (argc >= 2 && std::string_view(argv[0]) == "-r") {
    ref_path = argv[1];
    i = 2;
  }
  if (argc - i != 2) return Usage();
  const char* in_path = argv[i];
  const char* out_path = argv[i + 1];

  File in(std::fopen(in_path, "rb"));
  if (!in) {
    std::perror(in_path);
    return 1;
  }
  if (std::fseek(in.get(), 0, SEEK_END) != 0) return 1;
  const long size = std::ftell(in.get());
  // ftell reports failure as -1, which must be caught before the cast to size_t below turns it
  // into a huge allocation.
  if (size < 0 || size > kMaxStreamBytes) {
    std::fprintf(stderr, "qv01tool: %s is not a stream this tool reads (at most 1 GiB)\n", in_path);
    return 1;
  }
  std::rewind(in.get());
  Bytes stream(static_cast<std::size_t>(size));
  if (!ReadExactly(in.get(), stream)) {
    std::perror(in_path);
    return 1;
  }
  // Spans own no bytes, so stream must outlive this list and keep its size.
  std::vector<std::span<const std::uint8_t>> pictures;
  // One picture is at least a few bytes, so the stream's size bounds their number.
  const int split = halv::codec::SplitPictures(stream, stream.size() / 3 + 1, pictures);
  if (pictures.empty()) {
    std::fprintf(stderr, "qv01tool: %s holds no picture\n", in_path);
    return 1;
  }
  if (split == 0) std::fprintf(stderr, "qv01tool: bytes before the first picture skipped\n");

  File ref;
  if (ref_path != nullptr) {
    ref.reset(std::fopen(ref_path, "rb"));
    if (!ref) {
      std::perror(ref_path);
      return 1;
    }
  }
  // Opened only once the input has been found to hold pictures, since this empties an existing
  // file.
  File out(std::fopen(out_path, "wb"));
  if (!out) {
    std::perror(out_path);
    return 1;
  }

  DecoderParams dec;
  if (DecoderInit(&dec) != 0) return 1;
  struct Release {
    DecoderParams* d;
    ~Release() { DecoderRelease(d); }
  } release{&dec};

  halv::codec::PsnrMeter total;
  Bytes reference;
  int refused = 0;
  for (std::size_t n = 0; n < pictures.size(); ++n) {
    const std::span<const std::uint8_t> p = pictures[n];
    PlanarFrame* decoded = nullptr;
    const int used = DecodePicture(&dec, &decoded, p.data(), static_cast<int>(p.size()));
    // A refused picture writes nothing, so the output can hold fewer frames than the stream has
    // pictures.
    if (used < 0 || decoded == nullptr) {
      std::printf("picture %zu refused (%zu bytes)\n", n, p.size());
      ++refused;
      continue;
    }
    // The size is read from the decoder after each picture, because no size is given to it
    // beforehand.
    const std::size_t frame_bytes = halv::codec::I420FrameBytes(dec.width, dec.height);
    const std::span<const std::uint8_t> frame(decoded->y, frame_bytes);
    if (!WriteAll(out.get(), frame)) {
      std::perror(out_path);
      return 1;
    }
    std::printf("picture %zu %c %dx%d %zu bytes %zu bits", n, dec.key_frame ? 'I' : 'P', dec.width,
                dec.height, p.size(), p.size() * 8);
    // Unlike in Encode, leftover bytes are no error here, only noted on the picture's line.
    if (static_cast<std::size_t>(used) != p.size()) std::printf(" (%d bytes decoded)", used);
    if (ref) {
      reference.resize(frame_bytes);
      if (ReadExactly(ref.get(), reference)) {
        halv::codec::PsnrMeter one;
        one.Add(reference, frame, dec.width, dec.height);
        total.Add(reference, frame, dec.width, dec.height);
        std::printf(" PSNR Y %.2f all %.2f dB", one.Y(), one.All());
      } else {
        ref.reset();  // the reference ran out; measure no further
      }
    }
    std::printf("\n");
  }
  // The average covers the whole input, with refused pictures and their bytes included.
  std::printf("%zu pictures, %zu bytes, %.1f bits per picture\n", pictures.size(), stream.size(),
              8.0 * static_cast<double>(stream.size()) / static_cast<double>(pictures.size()));
  if (total.Frames() > 0) PrintPsnrLine("sequence", total);
  return refused == 0 ? 0 : 1;
}

}  // namespace

// Drops the program name and the command, so argv[0] inside Encode and Decode is the first option
// or path.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string_view command = argv[1];
  if (command == "encode") return Encode(argc - 2, argv + 2);
  if (command == "decode") return Decode(argc - 2, argv + 2);
  return Usage();
}
