/*
 * Tests StringBuffer's capacity rules, its edits and conversions, and the text, hash and equality
 * of the boxed Integer and Boolean and the base Object.
 */
#include <gtest/gtest.h>

#include "lang/Boolean.h"
#include "lang/Integer.h"
#include "lang/StringBuffer.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::str;

TEST(StringBufferTest, CapacityFollowsTheConstructionRules) {
  EXPECT_EQ(16u, StringBuffer().capacity());
  EXPECT_EQ(16u, StringBuffer(0u).capacity());
  EXPECT_EQ(16u, StringBuffer(1u).capacity());
  EXPECT_EQ(32u, StringBuffer(17u).capacity());
  EXPECT_EQ(16u, StringBuffer("").capacity());
  // Text needs its length plus a terminator, rounded up to sixteen: 15 + 1 fits in 16, while 16 +
  // 1 needs 32.
  EXPECT_EQ(16u, StringBuffer("fifteen bytes!!").capacity());
  EXPECT_EQ(32u, StringBuffer("sixteen bytes!!!").capacity());
  EXPECT_EQ(32u, StringBuffer(String("seventeen bytes!!")).capacity());
}

TEST(StringBufferTest, GrowthDoublesOrTakesTheNextMultipleOfSixteen) {
  std::string seventeen(17, 'x');
  StringBuffer a;
  // 17 bytes need 18; doubling 16 gives 32, which is enough.
  a.append(seventeen.c_str());
  EXPECT_EQ(32u, a.capacity());

  std::string forty(40, 'y');
  StringBuffer b;
  // 40 bytes need 41; doubling 16 gives only 32, so the next multiple of sixteen, 48, is taken.
  b.append(forty.c_str());
  EXPECT_EQ(48u, b.capacity());

  StringBuffer c;
  for (int i = 0; i < 15; ++i) c.append('z');
  EXPECT_EQ(16u, c.capacity());
  c.append('z');  // 16 bytes need 17 with the terminator
  EXPECT_EQ(32u, c.capacity());
  EXPECT_EQ(std::string(16, 'z'), str(c.toString()));
}

TEST(StringBufferTest, EditsKeepTheBytes) {
  StringBuffer buffer("hello");
  buffer.append(" world");
  // Appends one byte from offset 2, the '!'.
  buffer.append("xx!yy", 2, 1);
  buffer.insert(0, String(">> "));
  buffer.insert(buffer.length(), String("<<"));
  EXPECT_EQ(">> hello world!<<", str(buffer.toString()));
  // A null text appends nothing.
  buffer.append(static_cast<const char*>(nullptr));
  buffer.setLength(3);
  EXPECT_EQ(">> ", str(buffer.toString()));
  // Lengthening fills the new bytes with zeros.
  buffer.setLength(5);
  EXPECT_EQ(std::string(">> \0\0", 5), str(buffer.toString()));
  buffer.append(Integer(42));
  buffer.append(Boolean::TRUE);
  EXPECT_EQ(std::string(">> \0\0"
                        "42true",
                        11),
            str(buffer.toString()));
}

TEST(StringBufferTest, ToStringCopiesTheBytes) {
  StringBuffer buffer("abc");
  String text = buffer.toString();
  buffer.setLength(0);
  buffer.append("xyz");
  EXPECT_EQ("abc", str(text));
}

TEST(BoxedValueTest, IntegerAndBooleanConvert) {
  struct {
    const char* text;
    int radix;
    int value;
  } cases[] = {{"0x1f", 16, 31},
               {"12abc", 10, 12},
               {"abc", 10, 0},
               {"-7", 10, -7},
               // Beyond 32 bits: clamped, as with a 32-bit long, never wrapped.
               {"3000000000", 10, INT32_MAX},
               {"-3000000000", 10, INT32_MIN},
               {"100000000", 16, INT32_MAX}};
  for (const auto& c : cases) {
    // Parsing stops at the first byte that is not a digit, gives 0 when there is none, takes a 0x
    // prefix in radix 16, and clamps results beyond 32 bits.
    EXPECT_EQ(c.value, Integer(String(c.text), c.radix).intValue()) << c.text;
  }
  EXPECT_TRUE(Integer(5).equals(Integer(5)));
  // An Integer's hash is its value.
  EXPECT_EQ(5u, Integer(5).hashCode());
  EXPECT_EQ("-3", str(Integer(-3).toString()));
  // Only "true", in any case, parses as true.
  EXPECT_TRUE(Boolean::parseBoolean(String("TrUe")));
  EXPECT_FALSE(Boolean::parseBoolean(String("yes")));
  EXPECT_EQ("false", str(Boolean::FALSE.toString()));
  EXPECT_FALSE(Boolean::TRUE.equals(Boolean(true))) << "identity equality";
}

TEST(ObjectTest, DefaultTextIsTheHashInHex) {
  struct Fixed : Object {
    uint32_t hashCode() const override { return 0x1f00; }
  } fixed;
  // The default text is "Object@" followed by the hash in lowercase hex; the default equals is
  // identity.
  EXPECT_EQ("Object@1f00", str(fixed.toString()));
  Object plain;
  EXPECT_TRUE(plain.equals(plain));
  EXPECT_FALSE(plain.equals(fixed));
}

}  // namespace
