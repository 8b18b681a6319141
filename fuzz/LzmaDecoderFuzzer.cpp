// Fuzz target: LzmaDecoder against liblzma, on the same data two ways.
//
// 1. The input is an LZMA-alone stream: the 13-byte header, then raw data.
//    The default variant and kPortable decode it, each fed in input pieces
//    and given output room of sizes drawn from the input's own bytes (into
//    a ring of the dictionary's size, or 8 bytes more, for the first; into
//    a buffer that grows for the second), and liblzma decodes it whole. Up
//    to where the first of them stops, all agree byte for byte; the two
//    variants agree in everything (bytes, result, and at an end marker the
//    input taken). Where the dictionary leaves no room for rounding, a
//    symbol one of them calls damage the other may not decode past.
// 2. The input's first three bytes choose lc, lp and pb (lc + lp <= 4), a
//    dictionary size (4 KiB to 1 MiB), liblzma's preset, an end marker or
//    not and a known size or not; liblzma encodes the rest of the input,
//    and every variant must give it back exactly.
//
// Any failed check prints what differed and aborts.
//
// Memory: a header may declare any dictionary and size. The output stops
// after kMaxOutput bytes, so a larger dictionary is never filled: liblzma is
// given kMaxOutput instead, which accepts and refuses the same distances.
// Only dictionaries up to kMaxRing get a ring of their size; larger ones a
// buffer that grows with the output.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/LzmaDecoder.h"
#include "tests/support/LzmaReference.h"

namespace {

using testsupport::LzmaReference;
using Result = LzmaDecoder::Result;
using Variant = LzmaDecoder::Variant;

constexpr size_t kHeaderSize = LzmaReference::kHeaderSize;
// Three outputs this long and liblzma's dictionary stay far below the
// fuzzer's 1 GiB malloc limit.
constexpr size_t kMaxOutput = 16u << 20;
constexpr uint32_t kMaxRing = 1u << 20;
// A ring this much longer than the dictionary lets the decoder's wide
// copies overrun a match.
constexpr size_t kCopySlack = LzmaDecoder::kWriteSlack;
// A growing buffer starts this small.
constexpr size_t kFirstBufferSize = 4096;
// How many bytes of part 2's input choose its settings.
constexpr size_t kSettingBytes = 3;

const char* nameOf(Result result) {
  static const char* const kNames[] = {"kLimitReached", "kNeedsInput", "kEndMarker", "kDamaged"};
  return kNames[static_cast<int>(result)];
}

void check(bool condition, const char* what, const std::string& detail = "") {
  if (condition) return;
  fprintf(stderr, "LzmaDecoderFuzzer: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  abort();
}

// Sizes drawn from bytes of the input, round and round: a few bytes (about
// the most a symbol takes), about the longest match, many, or all there is,
// so that the decoder's runs and its single steps meet every boundary.
class Sizes {
 public:
  Sizes(const uint8_t* bytes, size_t count, size_t start)
      : bytes_(bytes), count_(count), at_(start) {}

  size_t next() {
    if (count_ == 0) return SIZE_MAX;
    uint32_t byte = bytes_[at_++ % count_];
    switch (byte & 3) {
      case 0:
        return 1 + (byte >> 2) % 24;
      case 1:
        return 260 + (byte >> 2) % 32;
      case 2:
        return 1 + (byte >> 2) * 1024;
      default:
        return SIZE_MAX;
    }
  }

 private:
  const uint8_t* bytes_;
  size_t count_;
  size_t at_;
};

struct Decoded {
  std::string bytes;
  Result result = Result::kNeedsInput;
  size_t inputUsed = 0;
};

std::string describe(const Decoded& decoded) {
  return std::to_string(decoded.bytes.size()) + " bytes, " + nameOf(decoded.result) + ", " +
         std::to_string(decoded.inputUsed) + " input bytes";
}

// Decodes `data` in pieces of `input` sizes with output room of `room` sizes,
// up to `outputLimit` bytes, into a ring of `ringSize` bytes (0: a buffer
// that grows), checking what each call promises.
Decoded decode(const LzmaDecoder::Properties& properties, Variant variant, const std::string& data,
               uint64_t outputLimit, size_t ringSize, Sizes input, Sizes room) {
  LzmaDecoder decoder(properties, variant);
  std::vector<unsigned char> buffer(ringSize != 0 ? ringSize : kFirstBufferSize);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(data.data());
  Decoded decoded;
  size_t position = 0;
  for (;;) {
    if (position == buffer.size()) {
      if (ringSize != 0) {
        position = 0;
      } else {
        buffer.resize(static_cast<size_t>(std::min<uint64_t>(buffer.size() * 2, outputLimit)));
      }
    }
    size_t offered = std::min(input.next(), data.size() - decoded.inputUsed);
    size_t limit = static_cast<size_t>(
        std::min<uint64_t>({buffer.size(), position + std::min(room.next(), buffer.size()),
                            position + outputLimit - decoded.bytes.size()}));
    size_t before = position;
    size_t used = offered;
    decoded.result = decoder.decode(buffer.data(), buffer.size(), &position, limit,
                                    in + decoded.inputUsed, &used);
    check(used <= offered && before <= position && position <= limit, "a call went out of bounds",
          std::to_string(used) + " of " + std::to_string(offered) + " input bytes taken, " +
              std::to_string(before) + " to " + std::to_string(position) + " in a limit of " +
              std::to_string(limit));
    decoded.bytes.append(reinterpret_cast<const char*>(buffer.data()) + before, position - before);
    decoded.inputUsed += used;
    if (decoded.result == Result::kLimitReached) {
      check(position == limit, "kLimitReached short of the limit");
      if (decoded.bytes.size() == outputLimit) break;
    } else if (decoded.result == Result::kNeedsInput) {
      check(used == offered, "kNeedsInput with input left");
      if (decoded.inputUsed == data.size()) break;
    } else {
      size_t again = data.size() - decoded.inputUsed;
      const unsigned char kMore[] = {0};
      size_t at = position;
      check(decoder.decode(buffer.data(), buffer.size(), &at, buffer.size(),
                           again != 0 ? in + decoded.inputUsed : kMore, &again) == decoded.result &&
                again == 0 && at == position,
            "a final result did not stay final");
      break;
    }
  }
  check(decoder.decodedSize() == decoded.bytes.size(), "decodedSize() differs from the output");
  return decoded;
}

void checkCommonPrefix(const std::string& reference, const std::string& got, const char* what) {
  size_t common = std::min(reference.size(), got.size());
  size_t at = std::mismatch(reference.begin(), reference.begin() + common, got.begin()).first -
              reference.begin();
  check(at == common, what,
        "first difference at " + std::to_string(at) + " of " + std::to_string(reference.size()) +
            " and " + std::to_string(got.size()) + " bytes");
}

// Part 1: the input as an LZMA-alone stream.
void decodeAsStream(const uint8_t* bytes, size_t size) {
  if (size < kHeaderSize) return;
  std::string stream(reinterpret_cast<const char*>(bytes), size);
  LzmaDecoder::Properties properties;
  LzmaReference::Settings settings;
  uint64_t declared;
  bool ours = LzmaDecoder::parseProperties(bytes, &properties);
  check(ours == LzmaReference::parseHeader(stream, &settings, &declared),
        "parseProperties disagrees on the properties byte", std::to_string(bytes[0]));
  if (!ours) return;
  check(properties.lc == settings.lc && properties.lp == settings.lp &&
            properties.pb == settings.pb &&
            properties.dictionarySize ==
                std::max(settings.dictionarySize, LzmaDecoder::kMinDictionarySize),
        "parseProperties read other properties");
  uint64_t outputLimit = std::min<uint64_t>(declared, kMaxOutput);
  std::string data = stream.substr(kHeaderSize);
  size_t ringSize = 0;
  if (properties.dictionarySize <= kMaxRing) {
    ringSize = properties.dictionarySize + (bytes[size - 1] & 1 ? kCopySlack : 0);
  }
  Decoded fast = decode(properties, Variant::kDefault, data, outputLimit, ringSize,
                        Sizes(bytes, size, 0), Sizes(bytes, size, size / 2));
  Decoded portable = decode(properties, Variant::kPortable, data, outputLimit, 0,
                            Sizes(bytes, size, size / 3), Sizes(bytes, size, size / 5));
  check(fast.bytes == portable.bytes && fast.result == portable.result &&
            (fast.result != Result::kEndMarker || fast.inputUsed == portable.inputUsed),
        "kDefault and kPortable differ", describe(fast) + " and " + describe(portable));
  if (settings.lc + settings.lp > 4) return;  // liblzma cannot read these

  settings.dictionarySize = std::min<uint32_t>(settings.dictionarySize, kMaxOutput);
  LzmaReference::Decoded reference =
      LzmaReference::decodeRaw(data, settings, declared, static_cast<size_t>(outputLimit));
  checkCommonPrefix(reference.bytes, fast.bytes, "liblzma and LzmaDecoder differ");
  // Where a dictionary size is not a multiple of 4096, liblzma may round it
  // up and accept a little further back.
  if (properties.dictionarySize % 4096 != 0 && properties.dictionarySize < outputLimit) return;
  check(fast.result != Result::kDamaged || reference.bytes.size() <= fast.bytes.size(),
        "liblzma decodes past what LzmaDecoder calls damage", describe(fast));
  check(!reference.failed || fast.bytes.size() <= reference.bytes.size(),
        "LzmaDecoder decodes past what liblzma calls damage",
        describe(fast) + ", liblzma " + std::to_string(reference.bytes.size()));
}

// Part 2: the rest of the input encoded by liblzma as the first bytes say.
void roundTrip(const uint8_t* bytes, size_t size) {
  if (size < kSettingBytes) return;
  // The pairs of lc and lp that liblzma writes.
  static const uint8_t kLiteralBits[][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4},
                                            {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0},
                                            {2, 1}, {2, 2}, {3, 0}, {3, 1}, {4, 0}};
  LzmaReference::Settings settings;
  settings.lc = kLiteralBits[bytes[0] % 15][0];
  settings.lp = kLiteralBits[bytes[0] % 15][1];
  settings.pb = bytes[0] / 15 % 5;
  settings.dictionarySize = 4096u << (bytes[1] % 9);
  if ((bytes[1] & 0x80) != 0 && settings.dictionarySize < kMaxRing) {
    settings.dictionarySize += settings.dictionarySize / 2;
  }
  settings.endMarker = (bytes[2] & 1) != 0;
  settings.knownSize = (bytes[2] & 2) != 0;
  settings.preset = (bytes[2] >> 2) % 10;
  std::string data(reinterpret_cast<const char*>(bytes) + kSettingBytes, size - kSettingBytes);
  std::string encoded = LzmaReference::encodeRaw(data, settings);
  LzmaDecoder::Properties properties;
  properties.lc = settings.lc;
  properties.lp = settings.lp;
  properties.pb = settings.pb;
  properties.dictionarySize = settings.dictionarySize;
  uint64_t outputLimit = settings.knownSize ? data.size() : kMaxOutput;
  const Variant kVariants[] = {Variant::kSimple, Variant::kRun, Variant::kWideCopy,
                               Variant::kBranchless, Variant::kAssembly};
  Decoded first;
  for (size_t i = 0; i < sizeof kVariants / sizeof kVariants[0]; ++i) {
    size_t ringSize = i % 2 == 0 ? 0 : settings.dictionarySize + (i == 1 ? 0 : kCopySlack);
    Decoded decoded = decode(properties, kVariants[i], encoded, outputLimit, ringSize,
                             Sizes(bytes, size, i * 7), Sizes(bytes, size, i * 13));
    std::string what = "variant " + std::to_string(i) + ": " + describe(decoded) + " of " +
                       std::to_string(data.size());
    if (i == 0) first = decoded;
    check(decoded.bytes == first.bytes && decoded.result == first.result,
          "the variants differ on liblzma's data", what + ", kSimple " + describe(first));
    if (settings.knownSize || settings.endMarker) {
      check(decoded.bytes == data, "a round trip came back different", what);
      check(decoded.result == (settings.knownSize ? Result::kLimitReached : Result::kEndMarker),
            "a round trip ended otherwise", what);
    } else {
      // Without a size or marker, the data's last bytes may decode to more.
      check(decoded.bytes.compare(0, data.size(), data) == 0, "a round trip came back different",
            what);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decodeAsStream(data, size);
  roundTrip(data, size);
  return 0;
}
