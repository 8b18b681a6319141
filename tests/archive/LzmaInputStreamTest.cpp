#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "archive/LzmaInputStream.h"
#include "io/RandomAccessFile.h"
#include "platform/ProgramLocation.h"
#include "tests/support/LzmaReference.h"
#include "tests/support/TestStreams.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::FailingSource;
using testsupport::MemorySource;
using testsupport::readAll;

const char kDecodeFailed[] = "Exception: data corrupt (LzmaDec_DecodeToDic)";

// Offsets in the 13-byte LZMA-alone header.
constexpr size_t kDictionaryOffset = 1;
constexpr size_t kSizeOffset = 5;
constexpr size_t kHeaderSize = 13;

void patchLittleEndian(std::string& bytes, size_t offset, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// Text that compresses well but not trivially: words drawn by a fixed
// generator.
std::string sampleText(size_t size) {
  static const char* const kWords[] = {"archive ", "entry ",  "cipher ", "block ",
                                       "stream ",  "header ", "\n",      "dictionary "};
  std::string text;
  uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += kWords[(state >> 16) % 8];
    if ((state >> 8) % 16 == 0) text += std::to_string(state % 100000);
  }
  text.resize(size);
  return text;
}

class LzmaInputStreamTest : public testsupport::TempDirTest {
 protected:
  // `data` compressed by xz as LZMA-alone (unknown size, with an end marker).
  std::string compress(const std::string& data, const std::string& options = "") {
    char xz[kProgramSearchBuffer];
    EXPECT_NE(0u, findProgramFile(nullptr, "xz", xz)) << "xz is not on PATH (scripts/setup)";
    testsupport::writeFile(dir_ + "/input", data);
    std::vector<std::string> argv = {xz, "--format=lzma", "--stdout"};
    if (!options.empty()) argv.push_back(options);
    argv.push_back(dir_ + "/input");
    testsupport::RunResult result = testsupport::run(argv);
    EXPECT_EQ(0, result.status) << result.err;
    return result.out;
  }
};

TEST_F(LzmaInputStreamTest, XzStreamsDecodeExactly) {
  struct {
    const char* name;
    const char* options;
    size_t size;
    uint32_t dictionary;
  } cases[] = {
      // 100 times the dictionary: the buffer is reused from its start.
      {"small dictionary", "--lzma1=dict=4KiB", 400000, 4096},
      {"large dictionary", "--lzma1=preset=6", 400000, 8u << 20},
      {"other lc, lp, pb", "--lzma1=dict=64KiB,lc=0,lp=2,pb=0", 300000, 64u << 10},
      {"one byte", "", 1, 8u << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = sampleText(c.size);
    std::string lzma = compress(data, c.options);
    ASSERT_LE(kHeaderSize, lzma.size());
    MemorySource source(lzma, {1, 1000, 3, 4096, 13});
    LzmaInputStream in(&source);
    EXPECT_EQ(0xFFFFFFFFu, in.getRemaining()) << "xz writes an unknown size";
    EXPECT_EQ(data, readAll(in, 777));
    char byte;
    EXPECT_EQ(-1, in.read(&byte, 1));
    EXPECT_EQ(0u, in.getRemaining()) << "the end marker ends the stream";
    // A stream longer than its dictionary keeps it once, with the slack
    // of the decoder's wide copies.
    EXPECT_GE(c.dictionary + LzmaDecoder::kWriteSlack, in.dictionaryCapacity());
  }
}

// The decoded size stands in the header; the stream ends there whatever
// follows (an end marker, the cipher's zero padding, more data).
TEST_F(LzmaInputStreamTest, DeclaredSizeEndsTheStream) {
  std::string data = sampleText(50000);
  std::string lzma = compress(data, "--lzma1=dict=4KiB") + std::string(7, '\0');
  for (uint32_t size : {50000u, 49000u, 4095u, 1u}) {
    std::string known = lzma;
    patchLittleEndian(known, kSizeOffset, size, 8);
    MemorySource source(known);
    LzmaInputStream in(&source);
    EXPECT_EQ(size, in.getRemaining());
    EXPECT_EQ(data.substr(0, size), readAll(in)) << size;
    EXPECT_EQ(0u, in.getRemaining());
    EXPECT_GE(size <= 4096 ? size : 4096u + LzmaDecoder::kWriteSlack, in.dictionaryCapacity())
        << size;
  }
}

// A hostile header declares a 4 GiB dictionary and output; the buffer grows
// only with the output that actually arrives.
TEST_F(LzmaInputStreamTest, HugeDeclaredSizesAllocateOnlyWhatArrives) {
  std::string data = sampleText(300000);
  std::string lzma = compress(data, "--lzma1=dict=4KiB");
  patchLittleEndian(lzma, kDictionaryOffset, 0xFFFFFFFFu, 4);
  patchLittleEndian(lzma, kSizeOffset, 0xFFFFFFFFu, 8);
  MemorySource source(lzma);
  LzmaInputStream in(&source);
  char head[10];
  in.readFully(head, sizeof head);
  EXPECT_EQ(data.substr(0, 10), std::string(head, 10));
  EXPECT_GE(64u * 1024, in.dictionaryCapacity());
  EXPECT_EQ(data.substr(10), readAll(in));
  EXPECT_GE(512u * 1024, in.dictionaryCapacity());
}

// A 4 GiB dictionary that a long stream really needs, where the process
// cannot have it (in a 32-bit address space, or beyond its memory): one line
// names the size that could not be had. The buffer grows only with output,
// so the data is limited in a child, and the failure comes after 16 MiB of
// zeros instead of gigabytes: with 40 MiB to grow by, the buffer reaches
// 16 MiB (24 MiB with the 8 MiB one it replaces, 32 MiB with all those an
// allocator keeps for a while), but not 32 MiB.
TEST_F(LzmaInputStreamTest, DictionaryBeyondTheMemoryLimitIsNamed) {
  testsupport::LzmaReference::Settings settings;
  settings.preset = 0;
  settings.dictionarySize = 64 * 1024;
  std::string lzma =
      testsupport::LzmaReference::encodeAlone(std::string(24u << 20, '\0'), settings);
  patchLittleEndian(lzma, kDictionaryOffset, 0xFFFFFFFFu, 4);
  int status = testsupport::inChild([&lzma] {
    testsupport::limitDataGrowth(40u << 20);
    MemorySource source(lzma);
    LzmaInputStream in(&source);
    // Read and dropped: the output must not take memory of its own.
    auto drain = [&in] {
      char piece[64 * 1024];
      while (in.read(piece, sizeof piece) > 0) {
      }
    };
    EXPECT_THROW_TEXT(drain(), Exception,
                      "Exception: not enough memory for the LZMA dictionary (33554432 bytes)");
  });
  if (status == testsupport::kSkipStatus) GTEST_SKIP() << "no /proc/self/status to limit the data";
  EXPECT_EQ(0, status);
}

TEST_F(LzmaInputStreamTest, ZeroDeclaredSizeIsEmpty) {
  std::string lzma = compress("abc");
  patchLittleEndian(lzma, kSizeOffset, 0, 8);
  MemorySource source(lzma);
  LzmaInputStream in(&source);
  char byte;
  EXPECT_EQ(0, in.read(&byte, 0));
  EXPECT_EQ(-1, in.read(&byte, 1));
}

TEST_F(LzmaInputStreamTest, BadHeadersAreRefused) {
  std::string valid = compress("abc");
  std::string badProperties = valid;
  badProperties[0] = static_cast<char>(225);
  struct {
    const char* name;
    std::string data;
    const char* text;
  } cases[] = {
      {"empty", "", "Exception: data corrupt (invalid header)"},
      {"12 bytes", valid.substr(0, 12), "Exception: data corrupt (invalid header)"},
      {"properties 225", badProperties, "Exception: data corrupt (LzmaDec_AllocateProbs)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.data, 5);
    EXPECT_THROW_TEXT(LzmaInputStream in(&source), Exception, c.text);
  }
  badProperties[0] = static_cast<char>(224);  // lc 8, lp 4, pb 4: the largest accepted
  MemorySource source(badProperties);
  EXPECT_NO_THROW(LzmaInputStream in(&source));
}

TEST_F(LzmaInputStreamTest, DecodingErrorStaysAnError) {
  std::string lzma = compress(sampleText(1000));
  lzma[kHeaderSize] = '\x80';  // the range coder's first byte must be 0
  MemorySource source(lzma);
  LzmaInputStream in(&source);
  char buffer[64];
  EXPECT_THROW_TEXT(in.read(buffer, sizeof buffer), Exception, kDecodeFailed);
  EXPECT_THROW_TEXT(in.read(buffer, sizeof buffer), Exception, kDecodeFailed);
}

// Damage anywhere in the data raises, ends the stream early or yields other
// bytes, but never reads or writes outside the buffers.
TEST_F(LzmaInputStreamTest, DamagedDataFailsSafely) {
  std::string data = sampleText(20000);
  std::string lzma = compress(data, "--lzma1=dict=4KiB");
  for (size_t position = kHeaderSize + 1; position < lzma.size(); position += lzma.size() / 40) {
    std::string damaged = lzma;
    damaged[position] = static_cast<char>(damaged[position] ^ 0x55);
    patchLittleEndian(damaged, kSizeOffset, data.size(), 8);
    MemorySource source(damaged);
    LzmaInputStream in(&source);
    try {
      EXPECT_GE(data.size(), readAll(in).size()) << "damage at " << position;
    } catch (const Exception& e) {
      EXPECT_EQ(kDecodeFailed, testsupport::str(e.toString())) << "damage at " << position;
    }
  }
}

// What a reader gets: the bytes, then "end" or the exception's text.
struct Outcome {
  std::string bytes, end;
  bool operator==(const Outcome& other) const { return bytes == other.bytes && end == other.end; }
};

Outcome outcome(LzmaInputStream& in) {
  Outcome result;
  char buffer[4096];
  try {
    for (int count; (count = in.read(buffer, sizeof buffer)) > 0;) {
      result.bytes.append(buffer, count);
    }
    result.end = "end";
  } catch (const Exception& e) {
    result.end = testsupport::str(e.toString());
  }
  return result;
}

// A source that hands out `data` in reads of at most `chunk` bytes and
// raises a file error once a read reaches `failAt`, after the bytes before
// it (as a read-ahead does).
class FailingFile : public FailingSource {
 public:
  FailingFile(std::string data, size_t failAt, uint32_t chunk)
      : FailingSource(std::move(data), failAt,
                      [] { throw RandomAccessFile::Exception("File read error", EIO, "x.data"); }),
        chunk_(chunk) {}
  int read(void* buffer, uint32_t length) override {
    return FailingSource::read(buffer, chunk_ == 0 ? length : std::min(length, chunk_));
  }

 private:
  uint32_t chunk_;
};

// However the source cuts the data, a reader meets the same bytes and then
// the same end or exception: damage, truncation, a failing source and a
// declared size shorter than the data, over a dictionary the output wraps
// around. A source's failure comes after everything decoded from the bytes
// before it.
TEST_F(LzmaInputStreamTest, OutcomeDoesNotDependOnHowTheSourceIsCut) {
  // Text with noise in it, so that the compressed data spans several input
  // buffers.
  std::string data = sampleText(500000);
  uint32_t noise = 7;
  for (size_t i = 0; i < data.size(); i += 5) {
    noise = noise * 1103515245u + 12345u;
    data[i] = static_cast<char>(noise >> 16);
  }
  std::string lzma = compress(data, "--lzma1=dict=16KiB");
  ASSERT_LT(3u * 65536, lzma.size()) << "several input buffers";
  uint32_t seed = 99;
  int failures = 0;
  for (int round = 0; round < 24; ++round) {
    seed = seed * 1103515245u + 12345u;
    size_t position = kHeaderSize + (seed >> 8) % (lzma.size() - kHeaderSize);
    std::string damaged = lzma;
    size_t failAt = std::string::npos;
    switch (round % 3) {
      case 0:
        damaged[position] = static_cast<char>(damaged[position] ^ (1 << (seed % 8)));
        break;
      case 1:
        damaged.resize(position);
        break;
      case 2:
        failAt = position;
        break;
    }
    bool shortened = round % 4 == 0;
    if (shortened) patchLittleEndian(damaged, kSizeOffset, (seed >> 4) % data.size(), 8);
    SCOPED_TRACE(testing::Message() << "round " << round << " at " << position);
    FailingFile wholeSource(damaged, failAt, 0);
    LzmaInputStream whole(&wholeSource);
    Outcome got = outcome(whole);
    for (uint32_t chunk : {1u, 4099u}) {
      FailingFile cutSource(damaged, failAt, chunk);
      LzmaInputStream cut(&cutSource);
      EXPECT_TRUE(got == outcome(cut)) << "reads of " << chunk << " bytes";
    }
    if (failAt != std::string::npos) {
      FailingFile cutSource(damaged.substr(0, failAt), std::string::npos, 0);
      LzmaInputStream cutStream(&cutSource);
      EXPECT_TRUE(got.bytes == outcome(cutStream).bytes) << "source failure at " << failAt;
      // Unless the declared size ends the stream before that point.
      if (!shortened) {
        EXPECT_EQ("File read error: x.data: Input/output error", got.end);
      }
    }
    if (got.end != "end") ++failures;
  }
  EXPECT_LE(10, failures) << "most damage is met as a failure";
}

// Whatever damage stops the stream (a flipped bit, the data cut short), the
// bytes it handed out before are liblzma's, as far as both went: with an end
// marker and no size, and with a known size and no marker, over a
// dictionary the buffer starts over in.
TEST_F(LzmaInputStreamTest, BytesBeforeAFailureAreLiblzmas) {
  using testsupport::LzmaReference;
  std::string data = sampleText(60000);
  std::string noise = testsupport::noise(6000);
  for (size_t i = 0; i < data.size(); i += 10) data[i] = noise[i / 10];
  LzmaReference::Settings marked;
  marked.dictionarySize = 16 * 1024;
  LzmaReference::Settings sized = marked;
  sized.lc = 0;
  sized.lp = 2;
  sized.pb = 0;
  sized.endMarker = false;
  sized.knownSize = true;
  for (const LzmaReference::Settings& settings : {marked, sized}) {
    std::string lzma = LzmaReference::encodeAlone(data, settings);
    int failures = 0;
    for (size_t position = kHeaderSize; position < lzma.size(); position += lzma.size() / 50) {
      for (bool cut : {false, true}) {
        std::string damaged = lzma;
        if (cut) {
          damaged.resize(position);
        } else {
          damaged[position] = static_cast<char>(damaged[position] ^ (1 << (position % 8)));
        }
        SCOPED_TRACE(testing::Message() << (settings.knownSize ? "known size, " : "end marker, ")
                                        << (cut ? "cut at " : "bit flipped at ") << position);
        MemorySource source(damaged, {4099, 1, 65536});
        LzmaInputStream in(&source);
        Outcome got = outcome(in);
        std::string reference = LzmaReference::decodeAlone(damaged).bytes;
        size_t common = std::min(reference.size(), got.bytes.size());
        EXPECT_EQ(reference.substr(0, common), got.bytes.substr(0, common));
        if (got.end != "end") {
          EXPECT_EQ(kDecodeFailed, got.end);
          ++failures;
        }
      }
    }
    EXPECT_LE(10, failures) << "damage is met as a failure";
  }
}

TEST_F(LzmaInputStreamTest, CloseEndsTheStreamAndLeavesTheSourceOpen) {
  MemorySource source(compress("some text"));
  LzmaInputStream in(&source);
  char buffer[4];
  ASSERT_EQ(4, in.read(buffer, 4));
  in.close();
  EXPECT_EQ(0u, in.getRemaining());
  EXPECT_EQ(-1, in.read(buffer, 4));
  EXPECT_EQ(0, source.closes);
}

// The LZMA-alone streams of the xz-utils test suite, which nobody here wrote.
TEST(LzmaInputStreamCorpusTest, DeliversWhatEachFileHolds) {
  std::string dir = testsupport::sharedTestData();
  if (dir.empty()) GTEST_SKIP() << "../shared/testdata is absent: the LZMA corpus cannot be read";
  const std::string kText = "Hello\nWorld!\n";
  struct {
    const char* file;
    std::string delivered;
  } cases[] = {
      {"good-known_size-without_eopm.lzma", kText},
      {"good-known_size-with_eopm.lzma", kText},
      {"good-unknown_size-with_eopm.lzma", kText},
      {"bad-unknown_size-without_eopm.lzma", kText},
      {"bad-too_big_size-with_eopm.lzma", kText},
      {"bad-too_small_size-without_eopm-1.lzma", "Hello\nWorld!"},
      {"bad-too_small_size-without_eopm-2.lzma", "Hel"},
      {"bad-too_small_size-without_eopm-3.lzma", "Hello\nYel"},
  };
  for (const auto& c : cases) {
    for (uint32_t chunk : {0u, 1u}) {
      MemorySource source(testsupport::readFile(dir + "/lzma/" + c.file), chunk);
      LzmaInputStream in(&source);
      EXPECT_EQ(c.delivered, readAll(in, chunk == 0 ? 4096 : 1)) << c.file;
      char byte;
      EXPECT_EQ(-1, in.read(&byte, 1)) << c.file;
    }
  }
}

}  // namespace
