/*
 * Checks Crc32 against a known value over "abc", shows that reset and an empty update leave zero,
 * and checks that update agrees with updateBytewise for lengths stepping by 7, with the data cut
 * in two at every fifth byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "archive/Crc32.h"

namespace {

TEST(Crc32Test, KnownAnswers) {
  // The check value of this CRC (no reflection, initial 0, no final XOR)
  // over "abc".
  Crc32 crc;
  crc.update("abc", 3);
  EXPECT_EQ(0x2C17398Cu, crc.value());
  crc.reset();
  EXPECT_EQ(0u, crc.value());
  crc.update("", 0);
  EXPECT_EQ(0u, crc.value());
}

TEST(Crc32Test, SlicingAgreesWithTheBytewiseReferenceForAnySplit) {
  std::string data(300, 0);
  uint32_t seed = 12345;
  for (char& c : data) {
    // A fixed-seed linear congruential step makes the same bytes on every run; the cast keeps bits
    // 16 to 23.
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  for (uint32_t length = 0; length <= data.size(); length += 7) {
    Crc32 reference;
    reference.updateBytewise(data.data(), length);
    for (uint32_t split = 0; split <= length; split += 5) {
      Crc32 fast;
      // Split 0 makes the first piece empty, and a split equal to the length makes the second
      // piece empty.
      fast.update(data.data(), split);
      fast.update(data.data() + split, length - split);
      ASSERT_EQ(reference.value(), fast.value()) << "length " << length << " split " << split;
    }
  }
}

}  // namespace
