// A damaged header must not size an allocation: this program replaces the global allocation
// functions to see the largest block asked for while a conversion runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/color_converter.h"
#include "common/media_subtype.h"

namespace {

// Largest size asked for since it was last set to 0. Its constant initialisation makes it usable
// by allocations that run before main.
std::atomic<size_t> g_largest{0};

// Notes the size before calling malloc, so a huge request counts even when it fails. A failed
// exchange reloads `seen`, and the loop ends once this size is stored or a larger one is there.
// Zero bytes become one because malloc(0) may return null, which would look like a failure.
void* Allocate(size_t n) {
  size_t seen = g_largest.load();
  while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
  }
  return std::malloc(n == 0 ? 1 : n);
}

}  // namespace

void* operator new(size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
// The array and nothrow forms go through the same count. The delete forms must be replaced along
// with them, since these blocks come from malloc and have to end in free.
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST(ColorConverterDib, AHugeHeaderWithFewBytesAllocatesNothingLarge) {
  struct Case {
    const char* name;
    halv::Guid subtype;
    int32_t width, height;
    uint16_t bits;
    int32_t expected_error;
  };
  // An RGB24 result of 16384 x 16384 would take about 805 MB, yet each source has 4096 bytes. The
  // RGB24 case shows that the subtype is judged before the size.
  const Case cases[] = {
      {"IYUV 16384 x 16384", halv::MEDIASUBTYPE_IYUV, 16384, 16384, 12,
       CColorConverter::kErrorBadFrame},
      {"RGB32 16384 x -16384", halv::MEDIASUBTYPE_RGB32, 16384, -16384, 32,
       CColorConverter::kErrorBadFrame},
      {"RGB24 16384 x 16384", halv::MEDIASUBTYPE_RGB24, 16384, 16384, 24,
       CColorConverter::kErrorUnsupportedSubtype},
  };
  const CColorConverter cc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halv::BitmapInfoHeader h;
    h.biWidth = c.width;
    h.biHeight = c.height;
    h.biBitCount = c.bits;
    std::vector<uint8_t> src(4096, 0x80);
    h.Store(src.data());
    // Reset after the source is built and read before the EXPECT lines, so that neither the test's
    // own buffer nor the test library's allocations are measured.
    g_largest = 0;
    const bool converted = cc.ToRGB24Dib(c.subtype, src).has_value();
    const size_t largest = g_largest;
    EXPECT_FALSE(converted);
    EXPECT_EQ(cc.LastError(), c.expected_error);
    EXPECT_LT(largest, size_t{1} << 20);
  }
}
