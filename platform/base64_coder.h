// Base64 with the RFC 2045 alphabet and "=" padding: the mail builder's transfer encoding, the
// SMTP login exchange and the protected store's text form.
//
// Two decoders: a lenient one for text that comes from mail peers (blanks, line breaks and stray
// characters are skipped, as RFC 2045 asks of a reader), and a strict one for stored values, where
// a text has exactly one accepted spelling so that a changed character is never silently ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halv {

// The whole text without line breaks; empty for no bytes.
std::string Base64Encode(std::span<const unsigned char> bytes);
std::string Base64Encode(std::string_view bytes);

// The same text cut into lines of `line_width` characters (at least 4, rounded down to whole
// groups), joined by CRLF, without a line break after the last line.
std::string Base64EncodeLines(std::span<const unsigned char> bytes, size_t line_width);

// Lenient decoding. Bytes 7 to 13 and the blank are skipped; so is every other character outside
// the alphabet (the result then says `clean` false). "=" ends the group it stands in, so
// concatenated padded texts decode one after the other; a final group of two or three characters
// without padding gives its one or two bytes; a lone character (six bits, no whole byte) is dropped
// and makes the result not clean. Exactly the coded bytes come out: padding adds no zero bytes.
struct Base64Decoded {
  std::string bytes;
  bool clean = true;  // nothing but blanks was skipped and no bits were dropped
};
Base64Decoded Base64DecodeLenient(std::string_view text);

// Strict decoding: a multiple of 4 characters of the alphabet, padding only at the end, unused bits
// zero. None for anything else (blanks included).
std::optional<std::vector<unsigned char>> Base64DecodeStrict(std::string_view text);

// The coder object the mail code holds for one job: the last encoded text and the last decoded
// bytes stay in it until the next call.
class CBase64Coder {
 public:
  // Encodes the bytes; the text has no line breaks. Returns the encoded text.
  const std::string& Encode(std::span<const unsigned char> bytes);
  const std::string& Encode(std::string_view bytes);
  // Decodes leniently (Base64DecodeLenient). Returns false when the text was not clean; the bytes
  // that could be decoded are kept either way.
  bool Decode(std::string_view text);

  const std::string& GetEncoded() const { return encoded_; }
  // The decoded bytes (a std::string, so also readable as a zero-terminated text).
  const std::string& GetDecoded() const { return decoded_; }

 private:
  std::string encoded_;
  std::string decoded_;
};

}  // namespace halv
