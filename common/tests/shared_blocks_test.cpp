/*
 * Pins down the byte layouts of three blocks that cross shared memory: a twelve-byte header, a
 * video format block and a password block. Values are encoded and compared with literal bytes or
 * offsets, then decoded and compared with the input, so a change in one direction alone fails.
 * Tables of wrong sizes check that encoders and decoders return no value instead of reading or
 * writing past a limit. The last test covers the wiping of secrets held in memory.
 */
#include "common/shared_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_order.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromText(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(SharedBlockHeaderTest, LittleEndianFieldsInOrder) {
  // The bytes of the first two fields all differ, so swapped bytes or swapped fields cannot pass.
  const SharedBlockHeader h{0x01020304, 0xA0B0C0D0, 56};
  std::array<uint8_t, 12> raw{};
  h.Store(raw);
  EXPECT_EQ(Bytes(raw.begin(), raw.end()),
            (Bytes{0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0, 56, 0, 0, 0}));
  EXPECT_EQ(SharedBlockHeader::Load(raw), h);
  EXPECT_EQ(SharedBlockHeader::Parse(raw), h);
  EXPECT_FALSE(SharedBlockHeader::Parse(std::span(raw).first(11)).has_value());
}

// The size field is a parameter so that tests can announce a header length that disagrees with the
// tail they supply.
halv::BitmapInfoHeader Yuy2Header(uint32_t biSize) {
  halv::BitmapInfoHeader h;
  h.biSize = biSize;
  h.biWidth = 640;
  h.biHeight = 480;
  h.biBitCount = 16;
  h.biCompression = halv::MakeFourCC('Y', 'U', 'Y', '2');
  h.biSizeImage = 640 * 480 * 2;
  return h;
}

const halv::Guid kYuy2 = halv::FourCCGuid(halv::MakeFourCC('Y', 'U', 'Y', '2'));

TEST(FormatBlockTest, PlainHeaderGivesFiftySixBytesWithGuidAtForty) {
  const auto header = Yuy2Header(40);
  auto block = FormatBlock::Encode(header, kYuy2);
  ASSERT_TRUE(block.has_value());
  ASSERT_EQ(block->size(), 56u);
  Bytes stored(40);
  header.Store(stored.data());
  EXPECT_EQ(Bytes(block->begin(), block->begin() + 40), stored);
  const auto guid = kYuy2.ToBytes();
  EXPECT_EQ(Bytes(block->begin() + 40, block->end()), Bytes(guid.begin(), guid.end()));
  EXPECT_EQ(block->at(40), 'Y');  // the FOURCC opens the subtype GUID

  auto back = FormatBlock::Decode(*block);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->header, header);
  EXPECT_TRUE(back->headerTail.empty());
  EXPECT_EQ(back->subtype, kYuy2);
}

// A biSize of 44 announces four bytes after the 40 stored ones, so the GUID starts at 44 and the
// block ends at 44 + 16 = 60.
TEST(FormatBlockTest, LongerHeaderKeepsItsTailAndMovesTheGuid) {
  const auto header = Yuy2Header(44);
  const Bytes tail{9, 8, 7, 6};
  auto block = FormatBlock{header, tail, kYuy2}.Encode();
  ASSERT_TRUE(block.has_value());
  ASSERT_EQ(block->size(), 60u);
  EXPECT_EQ(Bytes(block->begin() + 40, block->begin() + 44), tail);
  EXPECT_EQ(block->at(44), 'Y');
  auto back = FormatBlock::Decode(*block);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->headerTail, tail);
  EXPECT_EQ(back->subtype, kYuy2);
}

TEST(FormatBlockTest, EncodeRefusesHeadersThatDoNotMatchTheirSize) {
  struct Case {
    uint32_t biSize;
    size_t tail;
  };
  // Encode requires biSize to equal 40 plus the tail length: 44 with no tail lacks four bytes, 40
  // with two carries bytes nobody announced, and 44 with five has one too many.
  for (const Case c : {Case{39, 0}, Case{0, 0}, Case{44, 0}, Case{40, 2}, Case{44, 5}}) {
    EXPECT_FALSE(FormatBlock::Encode(Yuy2Header(c.biSize), kYuy2, Bytes(c.tail)).has_value())
        << "biSize " << c.biSize << " tail " << c.tail;
  }
}

// The 0x5A filler makes a GUID read from any offset past the size field start with 0x5A. A block
// under four bytes has no room for biSize and keeps only filler.
Bytes BlockWithBiSize(uint32_t biSize, size_t total) {
  Bytes b(total, 0x5A);
  if (total >= 4) halv::PutU32(b.data(), biSize);
  return b;
}

TEST(FormatBlockTest, DecodeTakesOnlyBlocksWhoseGuidFits) {
  struct Case {
    const char* what;
    uint32_t biSize;
    size_t total;
    bool ok;
  };
  // The GUID needs biSize + 16 bytes, so 100 fits exactly in 116. In 32-bit arithmetic 0xFFFFFFF8
  // + 16 wraps to 8, which would seem to fit in 56, so the bound must hold without wrapping.
  const Case cases[] = {
      {"exact", 40, 56, true},
      {"trailing bytes ignored", 40, 80, true},
      {"longer header", 100, 116, true},
      {"shorter than a header", 40, 39, false},
      {"biSize below 40", 39, 56, false},
      {"biSize zero", 0, 56, false},
      {"guid one byte short", 40, 55, false},
      {"biSize beyond the block", 200, 56, false},
      {"biSize that would wrap", 0xFFFFFFFF, 56, false},
      {"biSize wrapping with the guid", 0xFFFFFFF8, 56, false},
  };
  for (const Case& c : cases) {
    auto block = BlockWithBiSize(c.biSize, c.total);
    auto got = FormatBlock::Decode(block);
    EXPECT_EQ(got.has_value(), c.ok) << c.what;
    if (got) {
      EXPECT_EQ(got->headerTail.size(), c.biSize - 40u) << c.what;
      EXPECT_EQ(got->subtype.ToBytes()[0], 0x5A) << c.what;
    }
  }
}

// The count is in bytes, not characters: the three-character UTF-8 text counts five. The four
// count bytes and two closing zeros explain the size + 6.
TEST(PasswordBlockTest, EncodeCountTextAndTwoZeros) {
  struct Case {
    std::string password;
    Bytes block;
  };
  const std::string sixteen = "0123456789abcdef";
  Bytes sixteenBlock{16, 0, 0, 0};
  sixteenBlock.insert(sixteenBlock.end(), sixteen.begin(), sixteen.end());
  sixteenBlock.insert(sixteenBlock.end(), {0, 0});
  const Case cases[] = {
      {"", {0, 0, 0, 0, 0, 0}},
      {"abc", {3, 0, 0, 0, 'a', 'b', 'c', 0, 0}},
      {sixteen, sixteenBlock},
      {"\xC3\xA9t\xC3\xA9", {5, 0, 0, 0, 0xC3, 0xA9, 't', 0xC3, 0xA9, 0, 0}},
  };
  for (const Case& c : cases) {
    auto block = PasswordBlock::Encode(c.password);
    ASSERT_TRUE(block.has_value()) << c.password;
    EXPECT_EQ(*block, c.block) << c.password;
    EXPECT_EQ(block->size(), c.password.size() + 6);
    EXPECT_EQ(PasswordBlock::Decode(*block), c.password);
  }
}

TEST(PasswordBlockTest, DecodeTakesTextUpToFirstZeroWithinFourToTwentyTwoBytes) {
  struct Case {
    const char* what;
    Bytes block;
    std::optional<std::string> text;
  };
  // Encode accepts 17 characters, but 4 + 17 + 2 = 23 is one byte over what Decode takes.
  Bytes tooLong = *PasswordBlock::Encode("0123456789abcdefg");  // 23 bytes
  Bytes unterminated{18, 0, 0, 0};
  for (int i = 0; i < 18; ++i)
    unterminated.push_back(static_cast<uint8_t>('a' + i));  // 22 bytes, no zero at all
  // Decode finds the end of the text by the first zero or the end of the block, so a count of 99
  // before "xy" changes nothing. Four bytes with no text are a valid empty password, distinct from
  // a refusal.
  const Case cases[] = {
      {"bare count", {0, 0, 0, 0}, std::string()},
      {"three bytes", {0, 0, 0}, std::nullopt},
      {"empty", {}, std::nullopt},
      {"twenty-three bytes", tooLong, std::nullopt},
      {"stops at the first zero", {5, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 0, 0}, std::string("ab")},
      {"count is not trusted", {99, 0, 0, 0, 'x', 'y', 0, 0}, std::string("xy")},
      {"no terminator", {3, 0, 0, 0, 'p', 'q', 'r'}, std::string("pqr")},
      {"twenty-two without a zero", unterminated, std::string("abcdefghijklmnopqr")},
  };
  for (const Case& c : cases) EXPECT_EQ(PasswordBlock::Decode(c.block), c.text) << c.what;
}

TEST(WipeTest, BytesAndStringsAreZeroed) {
  Bytes secret = FromText("hunter2");
  halv::WipeBytes(secret);
  EXPECT_EQ(secret, Bytes(7, 0));
  std::string text = "hunter2";
  halv::WipeString(text);
  EXPECT_TRUE(text.empty());
}

}  // namespace
