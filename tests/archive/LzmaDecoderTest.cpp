#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "archive/LzmaDecoder.h"
#include "tests/support/LzmaReference.h"
#include "tests/support/TestSupport.h"

using Result = LzmaDecoder::Result;
using Variant = LzmaDecoder::Variant;
using testsupport::LzmaReference;

// GoogleTest finds these beside the enums, in the global namespace.
void PrintTo(Result result, std::ostream* out) {
  static const char* const kNames[] = {"kLimitReached", "kNeedsInput", "kEndMarker", "kDamaged"};
  *out << kNames[static_cast<int>(result)];
}

void PrintTo(Variant variant, std::ostream* out) {
  static const char* const kNames[] = {"kSimple", "kRun", "kWideCopy", "kBranchless", "kAssembly"};
  *out << kNames[static_cast<int>(variant)];
}

namespace {

constexpr Variant kVariants[] = {Variant::kSimple, Variant::kRun, Variant::kWideCopy,
                                 Variant::kBranchless, Variant::kAssembly};
constexpr uint64_t kUnknownSize = LzmaReference::kUnknownSize;
constexpr size_t kHeaderSize = LzmaReference::kHeaderSize;
// The decoder's wide copies may fill this many bytes beyond a match: a ring
// this much longer than the dictionary lets them.
constexpr size_t kCopySlack = LzmaDecoder::kWriteSlack;

// How a test hands the data to the decoder: the input bytes offered and the
// output room given in each call, taken in turn ({}: all there is).
struct Feed {
  const char* name;
  std::vector<size_t> input;
  std::vector<size_t> room;
};

// The sizes around which the decoder switches between its fast runs and
// its careful single steps.
constexpr size_t kRunInput = LzmaDecoder::kMaxSymbolInput;
constexpr size_t kRunRoom = LzmaDecoder::kMaxMatchLength + kCopySlack;

const Feed kWhole = {"whole", {}, {}};
const Feed kFeeds[] = {
    kWhole,
    {"input byte by byte", {1}, {}},
    {"output byte by byte", {}, {1}},
    {"odd pieces",
     {kRunInput - 1, kRunInput, kRunInput + 1, 3, 3000, 7},
     {kRunRoom - 1, kRunRoom, 1, 5000, 17, kRunRoom + 1}},
};

// A buffer that never starts over starts this small and doubles whenever
// the output reaches its end.
constexpr size_t kFirstGrowingSize = 1000;

// What a decoder made of some data: every byte it wrote, how its last call
// ended, and the input bytes it took in all.
struct Decoded {
  std::string bytes;
  Result result = Result::kNeedsInput;
  size_t inputUsed = 0;
};

// Where two outputs first differ, for the failure message.
std::string firstDifference(const std::string& want, const std::string& got) {
  size_t at =
      std::mismatch(want.begin(), want.begin() + std::min(want.size(), got.size()), got.begin())
          .first -
      want.begin();
  return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size()) +
         ", first difference at " + std::to_string(at);
}

void expectSame(const Decoded& want, const Decoded& got) {
  EXPECT_TRUE(want.bytes == got.bytes) << firstDifference(want.bytes, got.bytes);
  EXPECT_EQ(want.result, got.result);
  EXPECT_EQ(want.inputUsed, got.inputUsed);
}

// Whether one output begins the other: what two decoders have both written
// must agree even where one stops earlier.
void expectCommonPrefix(const std::string& reference, const std::string& got) {
  size_t common = std::min(reference.size(), got.size());
  EXPECT_TRUE(reference.compare(0, common, got, 0, common) == 0) << firstDifference(reference, got);
}

// Decodes raw data as `feed` says into a ring of `ringSize` bytes that starts
// over at its end, or (ringSize 0) into a buffer that grows and never starts
// over; stops after `size` bytes when that is known. Checks what every call
// promises: no input taken beyond what was offered, the output within the
// limit, all input taken on kNeedsInput, the limit reached on kLimitReached,
// and after kEndMarker or kDamaged, the same again with no input taken.
Decoded decode(const LzmaDecoder::Properties& properties, Variant variant, const std::string& data,
               const Feed& feed = kWhole, size_t ringSize = 0, uint64_t size = kUnknownSize) {
  LzmaDecoder decoder(properties, variant);
  std::vector<unsigned char> buffer(ringSize != 0 ? ringSize : kFirstGrowingSize);
  const unsigned char* input = reinterpret_cast<const unsigned char*>(data.data());
  Decoded decoded;
  size_t position = 0;
  for (size_t call = 0;; ++call) {
    if (position == buffer.size()) {
      if (ringSize != 0) {
        position = 0;
      } else {
        buffer.resize(buffer.size() * 2);
      }
    }
    size_t offered = data.size() - decoded.inputUsed;
    if (!feed.input.empty()) offered = std::min(offered, feed.input[call % feed.input.size()]);
    size_t limit = buffer.size();
    if (!feed.room.empty()) limit = std::min(limit, position + feed.room[call % feed.room.size()]);
    if (size != kUnknownSize) {
      limit =
          static_cast<size_t>(std::min<uint64_t>(limit, position + size - decoded.bytes.size()));
    }
    size_t before = position;
    size_t used = offered;
    decoded.result = decoder.decode(buffer.data(), buffer.size(), &position, limit,
                                    input + decoded.inputUsed, &used);
    if (used > offered || position < before || position > limit) {
      ADD_FAILURE() << "call " << call << " took " << used << " of " << offered
                    << " input bytes and moved from " << before << " to " << position
                    << " with the limit at " << limit;
      return decoded;
    }
    decoded.bytes.append(reinterpret_cast<const char*>(buffer.data()) + before, position - before);
    decoded.inputUsed += used;
    if (decoded.result == Result::kLimitReached) {
      EXPECT_EQ(limit, position) << "call " << call;
      if (decoded.bytes.size() == size) break;
    } else if (decoded.result == Result::kNeedsInput) {
      EXPECT_EQ(offered, used) << "call " << call;
      if (decoded.inputUsed == data.size()) break;
    } else {
      break;
    }
  }
  EXPECT_EQ(decoded.bytes.size(), decoder.decodedSize());
  if (decoded.result == Result::kEndMarker || decoded.result == Result::kDamaged) {
    // The rest of the input, or a byte of our own when none is left.
    const unsigned char kMore[] = {0x5A};
    const unsigned char* more = decoded.inputUsed < data.size() ? input + decoded.inputUsed : kMore;
    size_t used = decoded.inputUsed < data.size() ? data.size() - decoded.inputUsed : 1;
    size_t before = position;
    EXPECT_EQ(decoded.result,
              decoder.decode(buffer.data(), buffer.size(), &position, buffer.size(), more, &used));
    EXPECT_EQ(0u, used) << "a final result takes no more input";
    EXPECT_EQ(before, position) << "a final result writes nothing more";
  }
  return decoded;
}

// Every variant decodes the same: returns the simplest one's result after
// comparing the others with it.
Decoded decodeEveryVariant(const LzmaDecoder::Properties& properties, const std::string& data,
                           const Feed& feed = kWhole, size_t ringSize = 0,
                           uint64_t size = kUnknownSize) {
  Decoded simple = decode(properties, Variant::kSimple, data, feed, ringSize, size);
  for (Variant variant : kVariants) {
    if (variant == Variant::kSimple) continue;
    SCOPED_TRACE(testing::PrintToString(variant));
    expectSame(simple, decode(properties, variant, data, feed, ringSize, size));
  }
  return simple;
}

// The same for an LZMA-alone stream, as its header says: a known size ends
// the output.
Decoded decodeAloneEveryVariant(const std::string& stream, const Feed& feed = kWhole,
                                size_t ringSize = 0) {
  LzmaDecoder::Properties properties;
  EXPECT_TRUE(LzmaDecoder::parseProperties(reinterpret_cast<const unsigned char*>(stream.data()),
                                           &properties));
  LzmaReference::Settings settings;
  uint64_t size = kUnknownSize;
  EXPECT_TRUE(LzmaReference::parseHeader(stream, &settings, &size));
  return decodeEveryVariant(properties, stream.substr(kHeaderSize), feed, ringSize, size);
}

LzmaDecoder::Properties propertiesOf(const LzmaReference::Settings& settings) {
  LzmaDecoder::Properties properties;
  properties.lc = settings.lc;
  properties.lp = settings.lp;
  properties.pb = settings.pb;
  properties.dictionarySize = std::max(settings.dictionarySize, LzmaDecoder::kMinDictionarySize);
  return properties;
}

// Data with every kind of symbol in it: words (short matches at repeated
// distances), noise (literals, and literals right after a match), records of
// 12 bytes (the position bits matter), a long run (the longest matches) and
// a block seen a while before (a distant match).
std::string mixedData(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"archive ", "entry ", "cipher ", "block ",
                                       "stream ",  "\n",     "header ", "dictionary "};
  std::string noise = testsupport::noise(4096);
  std::string data;
  uint32_t state = seed;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  while (data.size() < size) {
    switch (next() % 5) {
      case 0:
        for (int i = 0; i < 200; ++i) data += kWords[next() % 8];
        break;
      case 1: {
        // One draw per statement: the order of a call's arguments is the
        // compiler's choice, and the data must not depend on it.
        uint32_t start = next() % 2048;
        data += noise.substr(start, 300 + next() % 700);
        break;
      }
      case 2:
        for (uint32_t i = 0, count = 20 + next() % 40; i < count; ++i) {
          uint32_t key = next();
          data.append("\x01\x00\x00\x00", 4);
          data.append(reinterpret_cast<const char*>(&key), 4);
          data.append(4, static_cast<char>(i));
        }
        break;
      case 3: {
        uint32_t length = 300 + next() % 2000;
        data.append(length, static_cast<char>(next()));
        break;
      }
      case 4:
        if (data.size() > 8192) data += data.substr(data.size() - 8192 + next() % 4096, 1500);
        break;
    }
  }
  data.resize(size);
  return data;
}

// Writes raw LZMA1 data symbol by symbol, as a test chooses them: data that
// liblzma will not write (lc + lp above 4, a match reaching too far back, a
// bad last byte). It follows LzmaFormat.md and shares nothing with the
// decoder. Literals come only after literals (no matched literals).
class SymbolWriter {
 public:
  SymbolWriter(uint32_t lc, uint32_t lp, uint32_t pb)
      : lc_(lc), lp_(lp), pb_(pb), literals_(size_t{0x300} << (lc + lp), kStart) {
    std::fill_n(&isMatch_[0][0], sizeof isMatch_ / sizeof(uint16_t), kStart);
    std::fill_n(isRep_, kStates, kStart);
    std::fill_n(isRepG0_, kStates, kStart);
    std::fill_n(&isRep0Long_[0][0], sizeof isRep0Long_ / sizeof(uint16_t), kStart);
    std::fill_n(&length_[0], sizeof length_ / sizeof(uint16_t), kStart);
    std::fill_n(&slot_[0][0], sizeof slot_ / sizeof(uint16_t), kStart);
    std::fill_n(&distance_[0][0], sizeof distance_ / sizeof(uint16_t), kStart);
    std::fill_n(align_, 16, kStart);
  }

  SymbolWriter& literals(const std::string& bytes) {
    for (char c : bytes) {
      EXPECT_GT(7u, state_) << "a literal after a match would be a matched literal";
      unsigned char byte = static_cast<unsigned char>(c);
      bit(isMatch_[state_][positionState()], 0);
      uint32_t previous = text_.empty() ? 0 : static_cast<unsigned char>(text_.back());
      size_t context = ((text_.size() & ((1u << lp_) - 1)) << lc_) + (previous >> (8 - lc_));
      tree(&literals_[0x300 * context], byte, 8);
      text_ += static_cast<char>(byte);
      state_ = state_ < 4 ? 0 : state_ - 3;
    }
    return *this;
  }

  // A match of `length` bytes (2 to 273) from `distance` + 1 bytes back.
  SymbolWriter& match(uint32_t distance, uint32_t length) {
    bit(isMatch_[state_][positionState()], 1);
    bit(isRep_[state_], 0);
    matchLength(length - 2);
    uint32_t slot = slotOf(distance);
    tree(slot_[std::min(length - 2, 3u)], slot, 6);
    if (slot >= 4) {
      uint32_t bits = (slot >> 1) - 1;
      uint32_t reduced = distance - ((2 | (slot & 1)) << bits);
      if (slot < 14) {
        reverseTree(distance_[slot - 4], reduced, bits);
      } else {
        for (uint32_t i = bits - 4; i-- > 0;) directBit((reduced >> (i + 4)) & 1);
        reverseTree(align_, reduced & 15, 4);
      }
    }
    for (uint32_t i = 0; i < length && distance < text_.size(); ++i) {
      text_ += text_[text_.size() - distance - 1];
    }
    rep0_ = distance;
    state_ = state_ < 7 ? 7 : 10;
    return *this;
  }

  // One byte from the last match's distance (at first 0: one byte back).
  SymbolWriter& shortRep() {
    bit(isMatch_[state_][positionState()], 1);
    bit(isRep_[state_], 1);
    bit(isRepG0_[state_], 0);
    bit(isRep0Long_[state_][positionState()], 0);
    if (rep0_ < text_.size()) text_ += text_[text_.size() - rep0_ - 1];
    state_ = state_ < 7 ? 9 : 11;
    return *this;
  }

  SymbolWriter& endMarker() { return match(0xFFFFFFFF, 2); }

  // The data: the coder's pending bytes flushed.
  std::string finish() {
    for (int i = 0; i < 5; ++i) shiftLow();
    return out_;
  }

 private:
  static constexpr uint16_t kStart = 1024;
  static constexpr uint32_t kStates = 12;

  uint32_t positionState() const { return text_.size() & ((1u << pb_) - 1); }

  static uint32_t slotOf(uint32_t distance) {
    if (distance < 4) return distance;
    uint32_t top = 31;
    while ((distance >> top) == 0) --top;
    return top * 2 + ((distance >> (top - 1)) & 1);
  }

  void matchLength(uint32_t length) {
    // choice, choice2, low[16][8], mid[16][8], high[256] in one array.
    uint16_t* choice = &length_[0];
    uint16_t* low = &length_[2 + 8 * positionState()];
    uint16_t* mid = &length_[2 + 128 + 8 * positionState()];
    uint16_t* high = &length_[2 + 256];
    if (length < 8) {
      bit(choice[0], 0);
      tree(low, length, 3);
    } else if (length < 16) {
      bit(choice[0], 1);
      bit(choice[1], 0);
      tree(mid, length - 8, 3);
    } else {
      bit(choice[0], 1);
      bit(choice[1], 1);
      tree(high, length - 16, 8);
    }
  }

  void tree(uint16_t* probabilities, uint32_t value, uint32_t bits) {
    uint32_t node = 1;
    for (uint32_t i = bits; i-- > 0;) {
      uint32_t b = (value >> i) & 1;
      bit(probabilities[node], b);
      node = node * 2 + b;
    }
  }

  void reverseTree(uint16_t* probabilities, uint32_t value, uint32_t bits) {
    uint32_t node = 1;
    for (uint32_t i = 0; i < bits; ++i) {
      uint32_t b = (value >> i) & 1;
      bit(probabilities[node], b);
      node = node * 2 + b;
    }
  }

  void bit(uint16_t& probability, uint32_t value) {
    uint32_t bound = (range_ >> 11) * probability;
    if (value == 0) {
      range_ = bound;
      probability = static_cast<uint16_t>(probability + ((2048 - probability) >> 5));
    } else {
      low_ += bound;
      range_ -= bound;
      probability = static_cast<uint16_t>(probability - (probability >> 5));
    }
    normalize();
  }

  void directBit(uint32_t value) {
    range_ >>= 1;
    if (value != 0) low_ += range_;
    normalize();
  }

  void normalize() {
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      shiftLow();
    }
  }

  // Sends the top byte of `low`, holding back 0xFF bytes while a carry may
  // still change them; the first byte sent is the carry slot, always 0.
  void shiftLow() {
    if (low_ < 0xFF000000u || low_ >= (uint64_t{1} << 32)) {
      unsigned char carry = static_cast<unsigned char>(low_ >> 32);
      unsigned char pending = cache_;
      do {
        out_ += static_cast<char>(pending + carry);
        pending = 0xFF;
      } while (--cacheSize_ != 0);
      cache_ = static_cast<unsigned char>(low_ >> 24);
    }
    ++cacheSize_;
    low_ = (low_ & 0x00FFFFFF) << 8;
  }

  const uint32_t lc_, lp_, pb_;
  std::vector<uint16_t> literals_;
  uint16_t isMatch_[kStates][16];
  uint16_t isRep_[kStates];
  uint16_t isRepG0_[kStates];
  uint16_t isRep0Long_[kStates][16];
  uint16_t length_[2 + 256 + 256];
  uint16_t slot_[4][64];
  uint16_t distance_[10][32];
  uint16_t align_[16];
  uint32_t state_ = 0;
  uint32_t rep0_ = 0;
  // The bytes the symbols stand for, as far as they are valid.
  std::string text_;

  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
  unsigned char cache_ = 0;
  uint64_t cacheSize_ = 1;
  std::string out_;
};

// The five header bytes of these properties.
std::string propertiesBytes(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize) {
  std::string bytes(LzmaDecoder::kPropertiesSize, '\0');
  bytes[0] = static_cast<char>((pb * 5 + lp) * 9 + lc);
  for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<char>(dictionarySize >> (8 * i));
  return bytes;
}

// `data` with the byte at `at` (counted from the end when negative) changed
// by `change`.
std::string withByte(std::string data, long at, int change) {
  size_t index = at < 0 ? data.size() - static_cast<size_t>(-at) : static_cast<size_t>(at);
  data[index] = static_cast<char>(data[index] ^ change);
  return data;
}

// How liblzma's data of these settings ends for a decoder that obeys its
// header: at the known size, at the end marker, or where the input runs out.
Result endOf(const LzmaReference::Settings& settings) {
  if (settings.knownSize) return Result::kLimitReached;
  return settings.endMarker ? Result::kEndMarker : Result::kNeedsInput;
}

std::string describe(const LzmaReference::Settings& settings) {
  return "lc " + std::to_string(settings.lc) + " lp " + std::to_string(settings.lp) + " pb " +
         std::to_string(settings.pb) + " dictionary " + std::to_string(settings.dictionarySize) +
         (settings.endMarker ? " with" : " without") + " end marker, " +
         (settings.knownSize ? "known" : "unknown") + " size";
}

// The LZMA-alone streams of the xz-utils test suite (../shared/testdata/lzma,
// see its README.md), which nobody here wrote: decoded as their headers say,
// and to the end of their data whatever the header's size.
TEST(LzmaDecoderTest, SharedStreamsDecodeAsTheirHeadersSay) {
  std::string dir = testsupport::sharedTestData();
  if (dir.empty()) GTEST_SKIP() << "../shared/testdata is absent: the LZMA corpus cannot be read";
  const std::string kText = "Hello\nWorld!\n";
  struct {
    const char* file;
    std::string bytes;
    Result result;
    // Without the header's size.
    std::string allBytes;
    Result allResult;
  } cases[] = {
      {"good-known_size-without_eopm.lzma", kText, Result::kLimitReached, kText,
       Result::kNeedsInput},
      {"good-known_size-with_eopm.lzma", kText, Result::kLimitReached, kText, Result::kEndMarker},
      {"good-unknown_size-with_eopm.lzma", kText, Result::kEndMarker, kText, Result::kEndMarker},
      {"bad-unknown_size-without_eopm.lzma", kText, Result::kNeedsInput, kText,
       Result::kNeedsInput},
      {"bad-too_big_size-with_eopm.lzma", kText, Result::kEndMarker, kText, Result::kEndMarker},
      {"bad-too_small_size-without_eopm-1.lzma", "Hello\nWorld!", Result::kLimitReached, kText,
       Result::kNeedsInput},
      {"bad-too_small_size-without_eopm-2.lzma", "Hel", Result::kLimitReached, kText,
       Result::kNeedsInput},
      {"bad-too_small_size-without_eopm-3.lzma", "Hello\nYel", Result::kLimitReached,
       "Hello\nYellow\nWorld!\n", Result::kNeedsInput},
  };
  for (const auto& c : cases) {
    std::string stream = testsupport::readFile(dir + "/lzma/" + c.file);
    LzmaDecoder::Properties properties;
    ASSERT_TRUE(LzmaDecoder::parseProperties(reinterpret_cast<const unsigned char*>(stream.data()),
                                             &properties));
    for (const Feed& feed : kFeeds) {
      SCOPED_TRACE(std::string(c.file) + ", " + feed.name);
      Decoded decoded = decodeAloneEveryVariant(stream, feed);
      EXPECT_EQ(c.bytes, decoded.bytes);
      EXPECT_EQ(c.result, decoded.result);
      Decoded all = decodeEveryVariant(properties, stream.substr(kHeaderSize), feed);
      EXPECT_EQ(c.allBytes, all.bytes);
      EXPECT_EQ(c.allResult, all.result);
      EXPECT_EQ(stream.size() - kHeaderSize, all.inputUsed) << "the marker ends the data";
    }
  }
}

// liblzma's data of every lc, lp and pb it writes (lc + lp <= 4), with and
// without an end marker and a known size, decodes to what it was made of.
// Data with neither ends only where its input does: the encoder's closing
// bytes may then decode as one more symbol, as liblzma decodes them too
// (lc 0, lp 3, pb 4 here).
TEST(LzmaDecoderTest, EveryLiteralAndPositionSettingRoundTrips) {
  std::string data = mixedData(30000, 7);
  int round = 0;
  for (uint32_t lc = 0; lc <= 4; ++lc) {
    for (uint32_t lp = 0; lc + lp <= 4; ++lp) {
      for (uint32_t pb = 0; pb <= 4; ++pb, ++round) {
        LzmaReference::Settings settings;
        settings.lc = lc;
        settings.lp = lp;
        settings.pb = pb;
        settings.dictionarySize = round % 2 == 0 ? 4096 : 64 * 1024;
        settings.endMarker = round % 4 < 2;
        settings.knownSize = round % 3 == 0;
        SCOPED_TRACE(describe(settings));
        std::string stream = LzmaReference::encodeAlone(data, settings);
        Decoded decoded = decodeAloneEveryVariant(stream);
        bool marked = settings.endMarker || settings.knownSize;
        std::string want = marked ? data : LzmaReference::decodeAlone(stream).bytes;
        EXPECT_TRUE(want.compare(0, data.size(), data) == 0) << firstDifference(data, want);
        EXPECT_TRUE(want == decoded.bytes) << firstDifference(want, decoded.bytes);
        EXPECT_EQ(endOf(settings), decoded.result);
      }
    }
  }
}

// However the input and the output room are cut, and whether the buffer
// grows or starts over at its end (at the dictionary's size, or 8 bytes
// beyond it), every variant writes the data and ends the same way.
TEST(LzmaDecoderTest, OutcomeDoesNotDependOnFeedOrBuffer) {
  // Ten times the dictionary: a ring starts over ten times.
  std::string data = mixedData(40000, 11);
  LzmaReference::Settings settings;
  settings.dictionarySize = 4096;
  for (bool endMarker : {false, true}) {
    for (bool knownSize : {false, true}) {
      settings.endMarker = endMarker;
      settings.knownSize = knownSize;
      std::string stream = LzmaReference::encodeAlone(data, settings);
      for (const Feed& feed : kFeeds) {
        for (size_t ringSize : {size_t{0}, size_t{4096}, 4096 + kCopySlack}) {
          SCOPED_TRACE(describe(settings) + ", " + feed.name + ", ring of " +
                       std::to_string(ringSize));
          Decoded decoded = decodeAloneEveryVariant(stream, feed, ringSize);
          EXPECT_TRUE(data == decoded.bytes) << firstDifference(data, decoded.bytes);
          EXPECT_EQ(endOf(settings), decoded.result);
          if (!knownSize) {
            EXPECT_EQ(stream.size() - kHeaderSize, decoded.inputUsed);
          }
        }
      }
    }
  }
}

// A 64 MiB dictionary, and a block that comes again 12 MiB later: decoded
// into a buffer that grows and into a ring of the dictionary's size. With
// the header's dictionary cut to 8 MiB the second block's match reaches too
// far: the decoder stops there, where liblzma does.
TEST(LzmaDecoderTest, LargeDictionaryReachesFarBack) {
  std::string block = testsupport::noise(600 * 1024).substr(500 * 1024);
  std::string filler = mixedData(256 * 1024, 3);
  std::string data = block;
  while (data.size() < (12u << 20)) data += filler;
  size_t again = data.size();
  data += block;
  LzmaReference::Settings settings;
  settings.dictionarySize = 64u << 20;
  settings.preset = 1;
  std::string stream = LzmaReference::encodeAlone(data, settings);
  Decoded decoded = decodeAloneEveryVariant(stream);
  EXPECT_TRUE(data == decoded.bytes) << firstDifference(data, decoded.bytes);
  EXPECT_EQ(Result::kEndMarker, decoded.result);
  for (size_t ringSize : {size_t{64} << 20, (size_t{64} << 20) + kCopySlack}) {
    Decoded ring = decode(propertiesOf(settings), Variant::kDefault, stream.substr(kHeaderSize),
                          kWhole, ringSize);
    EXPECT_TRUE(data == ring.bytes) << firstDifference(data, ring.bytes);
    EXPECT_EQ(Result::kEndMarker, ring.result);
  }

  settings.dictionarySize = 8u << 20;
  Decoded cut = decodeEveryVariant(propertiesOf(settings), stream.substr(kHeaderSize));
  EXPECT_EQ(Result::kDamaged, cut.result);
  EXPECT_LE(again, cut.bytes.size()) << "everything before the block decodes";
  EXPECT_GT(again + block.size(), cut.bytes.size());
  LzmaReference::Decoded reference =
      LzmaReference::decodeRaw(stream.substr(kHeaderSize), settings, kUnknownSize);
  EXPECT_TRUE(reference.failed);
  EXPECT_TRUE(reference.bytes == cut.bytes) << firstDifference(reference.bytes, cut.bytes);
}

// Damage anywhere in liblzma's data: a flipped bit, a byte set to 0 or
// 0xFF, the data cut short. Every variant writes the same, however it is fed
// and whatever its buffer, and what it wrote is what liblzma wrote as far as
// both went. Damage it finds, liblzma finds at the same byte; in data of
// unknown size the reverse holds too (with a known size liblzma also checks
// the coder beyond the last byte, where the decoder is never asked to go).
TEST(LzmaDecoderTest, DamagedDataAgreesAcrossVariantsAndWithLiblzma) {
  LzmaReference::Settings marked;
  marked.dictionarySize = 4096;
  LzmaReference::Settings sized;
  sized.lc = 0;
  sized.lp = 2;
  sized.pb = 0;
  sized.dictionarySize = 64 * 1024;
  sized.endMarker = false;
  sized.knownSize = true;
  int round = 0;
  for (const LzmaReference::Settings& settings : {marked, sized}) {
    std::string data = mixedData(12000, settings.lc + 5);
    std::string clean = LzmaReference::encodeRaw(data, settings);
    uint64_t size = settings.knownSize ? data.size() : kUnknownSize;
    // Every byte of the coder's start and of the first symbols, the last
    // bytes, and places between.
    std::vector<size_t> positions;
    for (size_t at = 0; at < 48; ++at) positions.push_back(at);
    for (size_t at = 48; at + 12 < clean.size(); at += clean.size() / 60) positions.push_back(at);
    for (size_t at = clean.size() - 12; at < clean.size(); ++at) positions.push_back(at);
    int found = 0;
    for (size_t at : positions) {
      for (int kind = 0; kind < 4; ++kind, ++round) {
        std::string damaged = clean;
        const char* what = "cut";
        switch (kind) {
          case 0:
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
            what = "bit flipped";
            break;
          case 1:
            damaged[at] = 0;
            what = "set to 0";
            break;
          case 2:
            damaged[at] = static_cast<char>(0xFF);
            what = "set to 0xFF";
            break;
          case 3:
            damaged.resize(at);
            break;
        }
        const Feed& feed = kFeeds[round % 4];
        size_t ringSize = round % 2 == 0 ? 0 : settings.dictionarySize;
        SCOPED_TRACE(describe(settings) + ", " + what + " at " + std::to_string(at) + ", " +
                     feed.name + ", ring of " + std::to_string(ringSize));
        Decoded decoded = decodeEveryVariant(propertiesOf(settings), damaged, feed, ringSize, size);
        LzmaReference::Decoded reference = LzmaReference::decodeRaw(damaged, settings, size);
        expectCommonPrefix(reference.bytes, decoded.bytes);
        if (decoded.result == Result::kDamaged) {
          ++found;
          EXPECT_TRUE(reference.failed);
          EXPECT_EQ(reference.bytes.size(), decoded.bytes.size());
        } else if (!settings.knownSize) {
          EXPECT_FALSE(reference.failed);
        }
      }
    }
    EXPECT_LE(positions.size(), static_cast<size_t>(found)) << "most damage is found";
  }
}

TEST(LzmaDecoderTest, ParsePropertiesReadsTheFiveHeaderBytes) {
  struct {
    unsigned char bytes[LzmaDecoder::kPropertiesSize];
    bool accepted;
    uint32_t lc, lp, pb, dictionarySize;
  } cases[] = {
      {{0x5D, 0x00, 0x00, 0x80, 0x00}, true, 3, 0, 2, 8u << 20},
      // (1 * 5 + 2) * 9 + 4; the size is little-endian.
      {{0x43, 0x04, 0x03, 0x02, 0x01}, true, 4, 2, 1, 0x01020304},
      {{0x2C, 0xFF, 0xFF, 0xFF, 0xFF}, true, 8, 4, 0, 0xFFFFFFFF},
      // The largest accepted: lc 8, lp 4, pb 4.
      {{0xE0, 0x01, 0x10, 0x00, 0x00}, true, 8, 4, 4, 4097},
      // Smaller dictionaries count as 4096.
      {{0x00, 0x00, 0x10, 0x00, 0x00}, true, 0, 0, 0, 4096},
      {{0x00, 0xFF, 0x0F, 0x00, 0x00}, true, 0, 0, 0, 4096},
      {{0x00, 0x00, 0x00, 0x00, 0x00}, true, 0, 0, 0, 4096},
      {{0xE1, 0x00, 0x10, 0x00, 0x00}, false, 0, 0, 0, 0},
      {{0xFF, 0x00, 0x10, 0x00, 0x00}, false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("properties byte " + std::to_string(c.bytes[0]));
    LzmaDecoder::Properties properties;
    ASSERT_EQ(c.accepted, LzmaDecoder::parseProperties(c.bytes, &properties));
    if (!c.accepted) continue;
    EXPECT_EQ(c.lc, properties.lc);
    EXPECT_EQ(c.lp, properties.lp);
    EXPECT_EQ(c.pb, properties.pb);
    EXPECT_EQ(c.dictionarySize, properties.dictionarySize);
  }
}

// Data written symbol by symbol: each case decodes to exactly its bytes and
// ends as it should, in every variant and however it is fed. Where liblzma
// can read the properties and has no say on the buffer, it agrees, which
// also shows that the writer writes what the format says.
TEST(LzmaDecoderTest, ChosenSymbolsDecodeExactly) {
  const std::string kNoise = testsupport::noise(4100);
  // Past the dictionary of 4096 by 4 bytes: a match from 4096 bytes back is
  // the farthest, one from 4097 too far.
  const std::string farthest =
      SymbolWriter(0, 0, 0).literals(kNoise).match(4095, 5).endMarker().finish();
  const std::string tooFar =
      SymbolWriter(0, 0, 0).literals(kNoise).match(4096, 5).endMarker().finish();
  const std::string kFarthestBytes = kNoise + kNoise.substr(4, 5);
  // A match that overlaps what it writes, and a short rep at its distance.
  const std::string symbols =
      SymbolWriter(0, 0, 0).literals("abc").match(2, 7).shortRep().endMarker().finish();
  const std::string kSymbolsBytes = "abcabcabcab";
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Line " + std::to_string(i) + ": " + kNoise.substr(i, 9);
  constexpr size_t kAnyInput = SIZE_MAX;
  struct {
    const char* name;
    std::string properties;
    std::string data;
    // A ring that starts over at this size; 0: a buffer that grows.
    size_t ringSize;
    std::string bytes;
    Result result;
    size_t inputUsed;
  } cases[] = {
      {"literals, an overlapping match, a short rep, the end marker",
       propertiesBytes(0, 0, 0, 4096), symbols, 0, kSymbolsBytes, Result::kEndMarker,
       symbols.size()},
      {"bytes after the end marker are left", propertiesBytes(0, 0, 0, 4096),
       symbols + "\x00\x01more", 0, kSymbolsBytes, Result::kEndMarker, symbols.size()},
      {"lc 8, lp 4, pb 4: the largest properties", propertiesBytes(8, 4, 4, 4096),
       SymbolWriter(8, 4, 4).literals(text).endMarker().finish(), 0, text, Result::kEndMarker,
       kAnyInput},
      {"the range coder's first byte is not 0", propertiesBytes(0, 0, 0, 4096),
       withByte(symbols, 0, 0x01), 0, "", Result::kDamaged, kAnyInput},
      {"the end marker is followed by a code other than 0", propertiesBytes(0, 0, 0, 4096),
       withByte(symbols, -1, 0x01), 0, kSymbolsBytes, Result::kDamaged, kAnyInput},
      {"a match from further back than the bytes decoded", propertiesBytes(0, 0, 0, 4096),
       SymbolWriter(0, 0, 0).literals("ab").match(2, 2).endMarker().finish(), 0, "ab",
       Result::kDamaged, kAnyInput},
      {"a match before any byte", propertiesBytes(0, 0, 0, 4096),
       SymbolWriter(0, 0, 0).match(0, 2).endMarker().finish(), 0, "", Result::kDamaged, kAnyInput},
      {"a short rep before any byte", propertiesBytes(0, 0, 0, 4096),
       SymbolWriter(0, 0, 0).shortRep().endMarker().finish(), 0, "", Result::kDamaged, kAnyInput},
      {"a match from the dictionary's far end", propertiesBytes(0, 0, 0, 4096), farthest, 0,
       kFarthestBytes, Result::kEndMarker, farthest.size()},
      {"a match from beyond the dictionary", propertiesBytes(0, 0, 0, 4096), tooFar, 0, kNoise,
       Result::kDamaged, kAnyInput},
      {"a dictionary size below 4096 counts as 4096", propertiesBytes(0, 0, 0, 0), farthest, 0,
       kFarthestBytes, Result::kEndMarker, farthest.size()},
      {"a dictionary size below 4096 counts as no more", propertiesBytes(0, 0, 0, 100), tooFar, 0,
       kNoise, Result::kDamaged, kAnyInput},
      {"a match from a ring's far end", propertiesBytes(0, 0, 0, 8192), farthest, 4096,
       kFarthestBytes, Result::kEndMarker, farthest.size()},
      {"a match from beyond a ring shorter than the dictionary", propertiesBytes(0, 0, 0, 8192),
       tooFar, 4096, kNoise, Result::kDamaged, kAnyInput},
  };
  for (const auto& c : cases) {
    LzmaDecoder::Properties properties;
    ASSERT_TRUE(LzmaDecoder::parseProperties(
        reinterpret_cast<const unsigned char*>(c.properties.data()), &properties))
        << c.name;
    for (const Feed& feed : kFeeds) {
      SCOPED_TRACE(std::string(c.name) + ", " + feed.name);
      Decoded decoded = decodeEveryVariant(properties, c.data, feed, c.ringSize);
      EXPECT_TRUE(c.bytes == decoded.bytes) << firstDifference(c.bytes, decoded.bytes);
      EXPECT_EQ(c.result, decoded.result);
      if (c.inputUsed != kAnyInput) {
        EXPECT_EQ(c.inputUsed, decoded.inputUsed);
      }
    }
    if (properties.lc + properties.lp > 4 || c.ringSize != 0) continue;
    SCOPED_TRACE(std::string(c.name) + ", liblzma");
    LzmaReference::Settings settings;
    uint64_t size;
    ASSERT_TRUE(
        LzmaReference::parseHeader(c.properties + std::string(8, '\xFF'), &settings, &size));
    LzmaReference::Decoded reference = LzmaReference::decodeRaw(c.data, settings, size);
    EXPECT_TRUE(c.bytes == reference.bytes) << firstDifference(c.bytes, reference.bytes);
    EXPECT_EQ(c.result == Result::kEndMarker, reference.ended);
    EXPECT_EQ(c.result == Result::kDamaged, reference.failed);
  }
}

// The last symbols of data without an end marker may need no input beyond
// the bytes the decoder has taken (the coder holds four bytes ahead, and a
// likely bit narrows the range by little): they must be decoded all the
// same when the input ends there, as no later call has input to offer.
// Written symbol by symbol, "a" and then short reps, of which liblzma (and
// the xz tool) decodes every byte; and liblzma 5.4's own data of a long run.
TEST(LzmaDecoderTest, SymbolsThatNeedNoMoreInputAreDecodedWhereTheInputEnds) {
  LzmaReference::Settings settings;
  settings.dictionarySize = 4096;
  settings.endMarker = false;
  struct Stream {
    std::string name;
    std::string data;
    std::string bytes;
  };
  std::vector<Stream> streams;
  for (int reps = 1; reps <= 40; ++reps) {
    SymbolWriter writer(settings.lc, settings.lp, settings.pb);
    writer.literals("a");
    for (int i = 0; i < reps; ++i) writer.shortRep();
    streams.push_back({"a and " + std::to_string(reps) + " short reps", writer.finish(),
                       std::string(reps + 1, 'a')});
  }
  std::string run = "Hello, world! Some text before a run of one byte: " + std::string(271090, 'a');
  streams.push_back({"liblzma's run", LzmaReference::encodeRaw(run, settings), run});
  for (const Stream& stream : streams) {
    LzmaReference::Decoded reference =
        LzmaReference::decodeRaw(stream.data, settings, stream.bytes.size());
    EXPECT_TRUE(reference.ended && reference.bytes == stream.bytes) << stream.name << ", liblzma";
    for (const Feed& feed : {kFeeds[0], kFeeds[1]}) {
      SCOPED_TRACE(stream.name + ", " + feed.name);
      Decoded decoded =
          decodeEveryVariant(propertiesOf(settings), stream.data, feed, 0, stream.bytes.size());
      EXPECT_EQ(stream.bytes.size(), decoded.bytes.size());
      EXPECT_EQ(Result::kLimitReached, decoded.result);
    }
  }
}

}  // namespace
