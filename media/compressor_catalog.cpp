/*
 * Filters the installed GStreamer encoders by the caps names in their source pad templates and
 * turns a stream's negotiated caps into AVI stream formats. Listing and creating walk the same
 * rank-sorted, filtered factory list, so a listed encoder name leads back to the best-ranked
 * carried factory of that name. Templates are matched by caps name alone; sizes, rates and
 * channels are checked later, when the format functions see the real caps. No state is kept
 * between calls.
 */
#include "media/compressor_catalog.h"

#include <algorithm>
#include <cstring>

#include "common/riff.h"

namespace halv::gst {

namespace {

constexpr size_t kMaxNameBytes = 259;
// Bounds both sides, which also keeps biSizeImage within 32 bits: 16384 x 16384 at 24 bits gives
// 805306368 bytes.
constexpr int kMaxDimension = 16384;

// What the writer can carry: a video caps name and its FOURCC.
struct VideoCarriage {
  const char* caps_name;
  uint32_t fourcc;
  uint16_t bit_count;  // biBitCount the clip announces
};
constexpr VideoCarriage kVideoCarriage[] = {
    {"video/x-qv01", FourCC("QV01"), 12},
    {"image/jpeg", FourCC("MJPG"), 24},
};

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatGsm610 = 0x31;
constexpr uint16_t kGsmBlockBytes = 65;
constexpr uint16_t kGsmSamplesPerBlock = 320;

// The result points into the static table, so it stays valid and is not freed; null means the
// writer cannot carry these caps.
const VideoCarriage* VideoCarriageFor(std::string_view caps_name) {
  for (const VideoCarriage& c : kVideoCarriage)
    if (caps_name == c.caps_name) return &c;
  return nullptr;
}

bool AudioCarried(std::string_view caps_name) { return caps_name == "audio/ms-gsm"; }

// Whether any structure of a factory's source templates is one the writer carries.
bool FactoryOutputCarried(GstElementFactory* factory, CompressorKind kind) {
  for (const GList* l = gst_element_factory_get_static_pad_templates(factory); l; l = l->next) {
    auto* tmpl = static_cast<GstStaticPadTemplate*>(l->data);
    if (tmpl->direction != GST_PAD_SRC) continue;
    CapsPtr caps(gst_static_pad_template_get_caps(tmpl));
    if (!caps) continue;
    // One matching structure is enough. ANY caps hold no structures, so an encoder that promises
    // only those is left out.
    for (guint i = 0; i < gst_caps_get_size(caps.get()); ++i) {
      const char* name = gst_structure_get_name(gst_caps_get_structure(caps.get(), i));
      if (kind == CompressorKind::kVideo ? VideoCarriageFor(name) != nullptr : AudioCarried(name))
        return true;
    }
  }
  return false;
}

// The carried encoder factories of a kind, best rank first.
std::vector<GstElementFactory*> CarriedFactories(GList* all, CompressorKind kind) {
  // Borrowed pointers in the order of the list passed in; that list must outlive them.
  std::vector<GstElementFactory*> out;
  for (GList* l = all; l; l = l->next) {
    auto* factory = static_cast<GstElementFactory*>(l->data);
    if (FactoryOutputCarried(factory, kind)) out.push_back(factory);
  }
  return out;
}

// Owns the list and a reference to each factory in it, hence no copying: a second owner would free
// both again.
struct FactoryList {
  explicit FactoryList(CompressorKind kind)
      : list(gst_element_factory_list_get_elements(kind == CompressorKind::kVideo
                                                       ? GST_ELEMENT_FACTORY_TYPE_VIDEO_ENCODER
                                                       : GST_ELEMENT_FACTORY_TYPE_AUDIO_ENCODER,
                                                   GST_RANK_NONE)) {
    // Highest rank first, equal ranks by name; both callers rely on this order when several
    // factories share a long-name.
    list = g_list_sort(list, gst_plugin_feature_rank_compare_func);
  }
  ~FactoryList() { gst_plugin_feature_list_free(list); }
  FactoryList(const FactoryList&) = delete;
  FactoryList& operator=(const FactoryList&) = delete;
  GList* list;
};

// The view refers to the factory's own metadata, so it must be copied to outlive the factory; a
// missing long-name comes back empty.
std::string_view LongName(GstElementFactory* factory) {
  const char* name = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
  return name ? std::string_view(name) : std::string_view();
}

}  // namespace

std::vector<std::string> ListCompressors(CompressorKind kind) {
  std::vector<std::string> names;
  // Added before the check for an initialized GStreamer, so this choice is offered even without a
  // registry.
  if (kind == CompressorKind::kAudio) names.emplace_back(kPcmCompressor);
  if (!gst_is_initialized()) return names;
  FactoryList factories(kind);
  for (GstElementFactory* factory : CarriedFactories(factories.list, kind)) {
    const std::string_view name = LongName(factory);
    // An empty name could not be chosen anyway, as MakeCompressor refuses it.
    if (name.empty() || name.size() > kMaxNameBytes) continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  }
  return names;
}

ElementPtr MakeCompressor(CompressorKind kind, std::string_view long_name,
                          const char* element_name) {
  if (long_name.empty() || !gst_is_initialized()) return nullptr;
  FactoryList factories(kind);
  for (GstElementFactory* factory : CarriedFactories(factories.list, kind)) {
    if (LongName(factory) != long_name) continue;
    // The first match decides: if creating it fails, lower-ranked factories of the same name are
    // not tried.
    return AdoptElement(gst_element_factory_create(factory, element_name));
  }
  return nullptr;
}

std::optional<AviVideoFormat> AviVideoFormatForCaps(const GstCaps* caps) {
  if (!caps || gst_caps_get_size(caps) != 1) return std::nullopt;
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const VideoCarriage* carriage = VideoCarriageFor(gst_structure_get_name(s));
  // Reading a field as an int also fails when it holds a range or list, so caps that are not fixed
  // are refused here.
  int width = 0, height = 0;
  if (!carriage || !gst_structure_get_int(s, "width", &width) ||
      !gst_structure_get_int(s, "height", &height) || width <= 0 || height <= 0 ||
      width > kMaxDimension || height > kMaxDimension)
    return std::nullopt;
  AviVideoFormat format;
  format.handler = carriage->fourcc;
  format.header.biWidth = width;
  format.header.biHeight = height;
  format.header.biBitCount = carriage->bit_count;
  format.header.biCompression = format.handler;
  // Widened to 64 bits before multiplying. For 640 x 480, QV01 at 12 bits gives 460800 bytes and
  // MJPG at 24 bits 921600.
  format.header.biSizeImage =
      static_cast<uint32_t>(static_cast<uint64_t>(width) * height * carriage->bit_count / 8);
  return format;
}

std::optional<AviAudioFormat> AviAudioFormatForCaps(const GstCaps* caps) {
  if (!caps || gst_caps_get_size(caps) != 1) return std::nullopt;
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const std::string_view name = gst_structure_get_name(s);
  int rate = 0, channels = 0;
  if (!gst_structure_get_int(s, "rate", &rate) || !gst_structure_get_int(s, "channels", &channels))
    return std::nullopt;
  AviAudioFormat format;
  if (name == "audio/ms-gsm") {
    // Microsoft's GSM 6.10: 65-byte blocks of 320 samples, 8000 Hz mono only.
    if (rate != 8000 || channels != 1) return std::nullopt;
    format.wFormatTag = kWaveFormatGsm610;
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.nBlockAlign = kGsmBlockBytes;
    // 25 blocks a second of 65 bytes; dividing first loses nothing because 8000 is a multiple of
    // 320.
    format.nAvgBytesPerSec = 8000 / kGsmSamplesPerBlock * kGsmBlockBytes;  // 1625
    format.wBitsPerSample = 0;
    // The samples per block as a little-endian 16-bit value: 320 is 0x0140, stored as 0x40, 0x01.
    format.extra = {static_cast<uint8_t>(kGsmSamplesPerBlock & 0xFF),
                    static_cast<uint8_t>(kGsmSamplesPerBlock >> 8)};
    return format;
  }
  if (name == "audio/x-raw") {
    const char* layout = gst_structure_get_string(s, "format");
    if (!layout || (std::strcmp(layout, "S16LE") != 0 && std::strcmp(layout, "U8") != 0))
      return std::nullopt;
    // With these limits the byte rate peaks at 192000 * 16 = 3072000, far inside 32 bits.
    if (rate < 1000 || rate > 192000 || channels < 1 || channels > 8) return std::nullopt;
    const uint16_t bytes = std::strcmp(layout, "U8") == 0 ? 1 : 2;
    format.wFormatTag = kWaveFormatPcm;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = static_cast<uint32_t>(rate);
    // One sample for every channel: 48000 Hz stereo S16LE has 4-byte blocks and 192000 bytes a
    // second.
    format.nBlockAlign = static_cast<uint16_t>(bytes * channels);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.wBitsPerSample = static_cast<uint16_t>(8 * bytes);
    return format;
  }
  return std::nullopt;
}

}  // namespace halv::gst
