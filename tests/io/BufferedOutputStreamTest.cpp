/*
 * Checks a buffering writer over a RecordingSink, which records each write's length, counts
 * flushes and closes, and can be told to fail its writes. A full 4096-byte buffer goes to the sink
 * only when another byte arrives. Flush and close pass the buffer on even when it is empty.
 * Destruction writes the rest without flushing or closing, and its failure escapes only when no
 * other exception is in flight.
 */
#include <gtest/gtest.h>

#include "io/BufferedOutputStream.h"
#include "tests/support/TestStreams.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::RecordingSink;

TEST(BufferedOutputStreamTest, PassesAFullBufferOnlyWhenMoreArrives) {
  RecordingSink sink;
  BufferedOutputStream out(&sink);
  std::string block(4096, 'a');
  out.write(block.data(), 4096);
  // Exactly 4096 bytes fill the buffer, but nothing is written until the next byte needs room.
  EXPECT_TRUE(sink.writes.empty());
  out.write("b", 1);
  EXPECT_EQ((std::vector<uint32_t>{4096}), sink.writes);
  out.flush();
  EXPECT_EQ((std::vector<uint32_t>{4096, 1}), sink.writes);
  EXPECT_EQ(1, sink.flushes);
  EXPECT_EQ(block + "b", sink.data);
}

TEST(BufferedOutputStreamTest, LargeWritesGoThroughTheBufferInChunks) {
  RecordingSink sink;
  {
    BufferedOutputStream out(&sink);
    std::string big(10000, 'z');
    out.write(big.data(), 10000);
    // 10000 = 4096 + 4096 + 1808; the last 1808 bytes stay buffered until the stream is destroyed.
    EXPECT_EQ((std::vector<uint32_t>{4096, 4096}), sink.writes);
  }
  EXPECT_EQ((std::vector<uint32_t>{4096, 4096, 1808}), sink.writes)
      << "destruction writes the rest";
  EXPECT_EQ(0, sink.flushes);
  EXPECT_EQ(0, sink.closes);
}

TEST(BufferedOutputStreamTest, FlushAndCloseWriteEvenWhenEmpty) {
  RecordingSink sink;
  BufferedOutputStream out(&sink);
  out.flush();
  out.close();
  // Flush and close each pass the empty buffer on, so the sink sees two zero-length writes.
  EXPECT_EQ((std::vector<uint32_t>{0, 0}), sink.writes);
  EXPECT_EQ(1, sink.flushes);
  EXPECT_EQ(1, sink.closes);
}

TEST(BufferedOutputStreamTest, FailingFinalWritePropagatesFromTheDestructor) {
  RecordingSink sink;
  auto* out = new BufferedOutputStream(&sink);
  out->write("abc", 3);
  sink.failWrites = true;
  // Deleted through a pointer so that the throw from the destructor reaches the assertion.
  EXPECT_THROW_TEXT(delete out, Exception, "Exception: sink write failure");
}

TEST(BufferedOutputStreamTest, FailingFinalWriteIsDroppedWhileUnwinding) {
  RecordingSink sink;
  try {
    BufferedOutputStream out(&sink);
    out.write("abc", 3);
    sink.failWrites = true;
    // The destructor runs during this unwinding and meets the failing write; throwing from it
    // would end the program, so only the first exception may arrive.
    throw Exception("first failure");
  } catch (const Exception& e) {
    EXPECT_EQ("Exception: first failure", testsupport::str(e.toString()));
  }
}

}  // namespace
