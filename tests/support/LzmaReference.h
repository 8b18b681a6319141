// LzmaReference puts liblzma beside our LZMA decoder, for tests and fuzz
// targets: it encodes bytes as raw LZMA1 data or as an LZMA-alone stream (a
// 13-byte header, then the raw data) with chosen properties, and decodes
// such data, handing back every byte liblzma produced before it stopped and
// how it stopped. It reads the header itself, not through LzmaDecoder, so
// that the two stay independent.
//
//   LzmaReference::Settings settings;
//   settings.lc = 0;
//   settings.knownSize = true;
//   settings.endMarker = false;
//   std::string stream = LzmaReference::encodeAlone(data, settings);
//   LzmaReference::Decoded reference = LzmaReference::decodeAlone(stream);
//
// liblzma encodes and decodes only lc + lp <= 4; encoding with more raises
// std::runtime_error, and decoding it ends as `failed` with no bytes. The
// decoder allocates the whole dictionary size at once: callers bound it.
// Test code only.
#ifndef VANTOREL_TESTS_SUPPORT_LZMAREFERENCE_H
#define VANTOREL_TESTS_SUPPORT_LZMAREFERENCE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

class LzmaReference {
 public:
  struct Settings {
    uint32_t lc = 3;  // literal context bits
    uint32_t lp = 0;  // literal position bits; lc + lp <= 4 for liblzma
    uint32_t pb = 2;  // position bits, 0 to 4
    uint32_t dictionarySize = 1u << 20;
    // liblzma's preset (0 to 9, optionally | LZMA_PRESET_EXTREME): the match
    // finder and how hard it searches. The fields above override its own.
    uint32_t preset = 6;
    // Whether the data ends with an end marker.
    bool endMarker = true;
    // Whether the header states the size; otherwise it holds all ones.
    bool knownSize = false;
  };

  // The LZMA-alone header: the properties byte (pb * 5 + lp) * 9 + lc, the
  // dictionary size (4 bytes), then the uncompressed size (8 bytes), all
  // little-endian; kUnknownSize is written as all ones.
  static constexpr size_t kHeaderSize = 13;
  static constexpr uint64_t kUnknownSize = UINT64_MAX;
  static std::string header(const Settings& settings, uint64_t size);

  // `data` as raw LZMA1 data, with or without an end marker.
  static std::string encodeRaw(const std::string& data, const Settings& settings);
  // The header (with data.size() when settings.knownSize, else unknown) and
  // encodeRaw(data, settings).
  static std::string encodeAlone(const std::string& data, const Settings& settings);

  // What liblzma produced.
  struct Decoded {
    // Every byte produced before it stopped, at most `maxOutput`.
    std::string bytes;
    // The data ended: at its end marker, or after the known size.
    bool ended = false;
    // liblzma refused the properties or found the data damaged.
    bool failed = false;
    // Neither: the input ran out, or `maxOutput` bytes were produced.
  };

  // Raw data with the properties of `settings` (the dictionary size below
  // 4096 counts as 4096). With a known `size`, exactly that many bytes are
  // decoded, and an end marker may follow them; with kUnknownSize the data
  // must end with an end marker.
  static Decoded decodeRaw(const std::string& data, const Settings& settings, uint64_t size,
                           size_t maxOutput = SIZE_MAX);
  // An LZMA-alone stream, as its header says. A properties byte of 225 or
  // more, or a stream shorter than the header, ends as `failed`.
  static Decoded decodeAlone(const std::string& stream, size_t maxOutput = SIZE_MAX);
  // Reads an LZMA-alone header: false for a properties byte of 225 or more.
  static bool parseHeader(const std::string& stream, Settings* settings, uint64_t* size);
};

}  // namespace testsupport

#endif  // VANTOREL_TESTS_SUPPORT_LZMAREFERENCE_H
