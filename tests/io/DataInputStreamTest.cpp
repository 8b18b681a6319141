/*
 * Checks a reader of big-endian unsigned integers of 0 to 8 bytes and of strings led by a 4-byte
 * big-endian length, whose bytes may include zeros. Short input raises "unexpected end of input"
 * for an integer, a length or a string body. The global operator new is replaced to record the
 * largest request, so that a test can show that memory follows the bytes that arrive rather than a
 * declared length.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "io/DataInputStream.h"
#include "tests/support/TestStreams.h"
#include "tests/support/TestSupport.h"

// This test program counts its allocations, so that a test can show that a
// corrupt length is not taken on trust. The replacement allocates with
// malloc, which GCC takes for a mismatch where it inlines new beside delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// The largest size asked of operator new since a test last reset it.
size_t largestAllocation = 0;
}  // namespace

void* operator new(size_t size) {
  if (size > largestAllocation) largestAllocation = size;
  // A zero-size request still takes one byte, so that a unique pointer comes back; a failed malloc
  // throws bad_alloc as operator new must.
  if (void* block = malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// Both forms release with free, to match the malloc above.
void operator delete(void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }

namespace {

using testsupport::MemorySource;
using testsupport::str;

TEST(DataInputStreamTest, ReadUnsignedIsBigEndianWithoutSignExtension) {
  struct {
    std::string data;
    uint32_t width;
    uint64_t value;
  } cases[] = {
      {"\x12\x34", 2, 0x1234},
      {"\xFF\xFF\xFF\xFE", 4, 0xFFFFFFFEu},
      {"\x80", 1, 0x80},
      {"\x01\x02\x03\x04\x05\x06\x07\x08", 8, 0x0102030405060708u},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8, UINT64_MAX},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    // The trailing "tail" and one-byte reads show that the reader takes exactly `width` bytes;
    // width 0 reads nothing and yields 0.
    MemorySource source(c.data + "tail", 1);
    DataInputStream data(&source);
    EXPECT_EQ(c.value, data.readUnsigned(c.width)) << "width " << c.width;
    EXPECT_EQ(c.width, source.position()) << "width " << c.width;
  }
}

TEST(DataInputStreamTest, ReadStringTakesTheLengthThenTheBytes) {
  // The length is explicit because the literal holds zeros: a zero length gives an empty string at
  // position 4, then length 5 takes "a\0b\0c" to position 13 and leaves "rest".
  MemorySource source(std::string("\0\0\0\0\0\0\0\x05"
                                  "a\0b\0c"
                                  "rest",
                                  17),
                      3);
  DataInputStream data(&source);
  EXPECT_EQ("", str(data.readString()));
  EXPECT_EQ(4u, source.position());
  EXPECT_EQ(std::string("a\0b\0c", 5), str(data.readString()));
  EXPECT_EQ(13u, source.position());
}

TEST(DataInputStreamTest, ShortInputRaises) {
  struct {
    const char* name;
    std::string data;
    void (*read)(DataInputStream&);
  } cases[] = {
      {"integer", "\x12", [](DataInputStream& data) { data.readUnsigned(2); }},
      {"string length", std::string("\0\0", 2), [](DataInputStream& data) { data.readString(); }},
      {"string body",
       std::string("\0\0\0\x0A"
                   "abcd",
                   8),
       [](DataInputStream& data) { data.readString(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.data);
    DataInputStream data(&source);
    EXPECT_THROW_TEXT(c.read(data), Exception, "Exception: unexpected end of input");
  }
}

// A corrupt length near 4 GiB before a few bytes: memory follows the bytes
// that arrive, not the length.
TEST(DataInputStreamTest, CorruptLengthDoesNotAllocateWhatNeverArrives) {
  // 0xFFFFFFF0 declares almost 4 GiB, but only 100 bytes follow; the allocations must stay within
  // 256 KiB.
  MemorySource source(std::string("\xFF\xFF\xFF\xF0", 4) + std::string(100, 'x'));
  DataInputStream data(&source);
  // Reset here so that the setup's own allocations do not count.
  largestAllocation = 0;
  EXPECT_THROW_TEXT(data.readString(), Exception, "Exception: unexpected end of input");
  EXPECT_GE(256u * 1024, largestAllocation);
}

TEST(DataInputStreamTest, LongStringArrivesWhole) {
  std::string text(300 * 1000, 'q');
  for (size_t i = 0; i < text.size(); i += 997) text[i] = static_cast<char>(i);
  // 300000 is 0x0493E0, so the top length byte is zero and the other three carry the size, most
  // significant first.
  std::string length = {'\0', static_cast<char>(text.size() >> 16),
                        static_cast<char>(text.size() >> 8), static_cast<char>(text.size())};
  // The source hands out pieces of 1000 and 7 bytes, so the 300000-byte string must be gathered
  // across many reads and still arrive whole.
  MemorySource source(length + text, {1000, 7});
  DataInputStream data(&source);
  EXPECT_EQ(text, str(data.readString()));
}

}  // namespace
