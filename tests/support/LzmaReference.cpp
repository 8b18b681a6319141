/*
 * Wraps liblzma's raw LZMA1 encoder and decoder so tests can compare their own decoder against it.
 * Settings are turned into liblzma options by starting from a preset and overriding the literal
 * and position bits and the dictionary size. Encoding can produce raw data or an LZMA-alone
 * stream, which is a header from header() followed by the raw data. Decoding reads the header with
 * parseHeader, then runs the raw decoder with the stated size. Decoding reports its outcome
 * through the ended and failed flags instead of throwing.
 */
#include "tests/support/LzmaReference.h"

#include <lzma.h>

#include <algorithm>
#include <stdexcept>

namespace testsupport {

namespace {

// A properties byte is (pb * 5 + lp) * 9 + lc with lc < 9, lp < 5, pb < 5.
constexpr uint32_t kPropertiesByteLimit = 9 * 5 * 5;
// Smaller dictionary sizes in a header count as this one (and liblzma
// takes no smaller one).
constexpr uint32_t kMinDictionarySize = 4096;
// Where the header's fields lie.
constexpr size_t kDictionaryOffset = 1;
constexpr size_t kSizeOffset = 5;
// liblzma's output is collected in pieces of this size.
constexpr size_t kOutputPiece = 64 * 1024;

// Starts from the preset so the match finder and search depth come from it, then overrides the
// fields Settings controls. An unknown preset throws. A dictionary size below the minimum is
// raised, so 1000 becomes 4096.
lzma_options_lzma optionsOf(const LzmaReference::Settings& settings) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, settings.preset)) {
    throw std::runtime_error("liblzma has no preset " + std::to_string(settings.preset));
  }
  options.lc = settings.lc;
  options.lp = settings.lp;
  options.pb = settings.pb;
  options.dict_size = std::max(settings.dictionarySize, kMinDictionarySize);
  return options;
}

// Writes the lowest byte first, so 0x100000 at width 4 becomes 00 00 10 00. The string must
// already hold offset + width bytes.
void putLittleEndian(std::string& bytes, size_t offset, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// Walks from the most significant byte down, shifting each one in, so it reverses putLittleEndian.
uint64_t getLittleEndian(const std::string& bytes, size_t offset, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

}  // namespace

// The dictionary size is written as given, without the 4096 floor. With lc 3, lp 0 and pb 2 the
// properties byte is (2*5+0)*9+3 = 93.
std::string LzmaReference::header(const Settings& settings, uint64_t size) {
  std::string bytes(kHeaderSize, '\0');
  bytes[0] = static_cast<char>((settings.pb * 5 + settings.lp) * 9 + settings.lc);
  putLittleEndian(bytes, kDictionaryOffset, settings.dictionarySize, 4);
  putLittleEndian(bytes, kSizeOffset, size, 8);
  return bytes;
}

std::string LzmaReference::encodeRaw(const std::string& data, const Settings& settings) {
  lzma_options_lzma options = optionsOf(settings);
  // The extended filter is the one that can leave the end marker out.
  options.ext_flags = settings.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  // Both halves all ones make UINT64_MAX, the same all-ones value the header uses for an unknown
  // size.
  options.ext_size_low = options.ext_size_high = UINT32_MAX;
  // liblzma expects the filter chain to end with an LZMA_VLI_UNKNOWN entry.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_ret started = lzma_raw_encoder(&stream, filters);
  if (started != LZMA_OK) {
    throw std::runtime_error("liblzma refuses to encode lc " + std::to_string(settings.lc) +
                             " lp " + std::to_string(settings.lp) + " pb " +
                             std::to_string(settings.pb) + " (" + std::to_string(started) + ")");
  }
  std::string encoded;
  stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
  stream.avail_in = data.size();
  lzma_ret result;
  do {
    uint8_t piece[kOutputPiece];
    stream.next_out = piece;
    stream.avail_out = sizeof piece;
    // All input is given at once with LZMA_FINISH. The loop keeps collecting output while liblzma
    // answers LZMA_OK, and only LZMA_STREAM_END counts as success.
    result = lzma_code(&stream, LZMA_FINISH);
    encoded.append(reinterpret_cast<const char*>(piece), sizeof piece - stream.avail_out);
  } while (result == LZMA_OK);
  // The stream is released before the result is checked, so the encoder's memory is freed on the
  // throwing path too.
  lzma_end(&stream);
  if (result != LZMA_STREAM_END) {
    throw std::runtime_error("liblzma failed to encode (" + std::to_string(result) + ")");
  }
  return encoded;
}

std::string LzmaReference::encodeAlone(const std::string& data, const Settings& settings) {
  // When knownSize is false, the header holds all ones, so a decoder can only stop at an end
  // marker.
  return header(settings, settings.knownSize ? data.size() : kUnknownSize) +
         encodeRaw(data, settings);
}

LzmaReference::Decoded LzmaReference::decodeRaw(const std::string& data, const Settings& settings,
                                                uint64_t size, size_t maxOutput) {
  Decoded decoded;
  lzma_options_lzma options = optionsOf(settings);
  // An end marker may follow a known size; an unknown size needs one.
  options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  // kUnknownSize splits into two all-ones halves.
  options.ext_size_low = static_cast<uint32_t>(size);
  options.ext_size_high = static_cast<uint32_t>(size >> 32);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
    decoded.failed = true;
    return decoded;
  }
  stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
  stream.avail_in = data.size();
  for (;;) {
    uint8_t piece[kOutputPiece];
    // Room is bounded by what maxOutput still allows. With maxOutput 100000 and 70000 bytes
    // already produced, room is min(65536, 30000) = 30000. At zero the loop stops with neither
    // flag set.
    size_t room = std::min(sizeof piece, maxOutput - decoded.bytes.size());
    if (room == 0) break;
    stream.next_out = piece;
    stream.avail_out = room;
    // LZMA_RUN: a stream that stops short is no error of its own here; the
    // caller sees that it neither ended nor failed.
    lzma_ret result = lzma_code(&stream, LZMA_RUN);
    size_t produced = room - stream.avail_out;
    decoded.bytes.append(reinterpret_cast<const char*>(piece), produced);
    if (result == LZMA_STREAM_END) {
      decoded.ended = true;
      break;
    }
    if (result != LZMA_OK) {
      decoded.failed = true;
      break;
    }
    // With all input consumed and output space left over, liblzma cannot make progress. A
    // truncated stream therefore ends here with neither ended nor failed.
    if (stream.avail_in == 0 && produced < room) break;
  }
  lzma_end(&stream);
  return decoded;
}

bool LzmaReference::parseHeader(const std::string& stream, Settings* settings, uint64_t* size) {
  if (stream.size() < kHeaderSize) return false;
  uint32_t byte = static_cast<unsigned char>(stream[0]);
  // Values of 225 (9*5*5) and above cannot come from valid lc, lp and pb.
  if (byte >= kPropertiesByteLimit) return false;
  // Byte 93 yields lc 93 % 9 = 3, lp 93 / 9 % 5 = 0 and pb 93 / 45 = 2.
  settings->lc = byte % 9;
  settings->lp = byte / 9 % 5;
  settings->pb = byte / 45;
  // Read as stored; optionsOf applies the 4096 floor when decoding.
  settings->dictionarySize = static_cast<uint32_t>(getLittleEndian(stream, kDictionaryOffset, 4));
  *size = getLittleEndian(stream, kSizeOffset, 8);
  settings->knownSize = *size != kUnknownSize;
  return true;
}

LzmaReference::Decoded LzmaReference::decodeAlone(const std::string& stream, size_t maxOutput) {
  Settings settings;
  uint64_t size;
  if (!parseHeader(stream, &settings, &size)) {
    Decoded refused;
    refused.failed = true;
    return refused;
  }
  // The header is stripped, and the size it states decides whether decodeRaw stops by count or by
  // end marker.
  return decodeRaw(stream.substr(kHeaderSize), settings, size, maxOutput);
}

}  // namespace testsupport
