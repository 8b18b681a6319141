/*
 * Checks Vector as a growable array of Object pointers: its capacity rule, bounds errors that name
 * the operation, value searches, stack use, sorting, copying and enumeration. The plain Vector
 * here holds pointers to objects on the test's stack and deletes none of them. VectorAuto is
 * checked with a live-instance counter, which shows that it deletes each element it removes,
 * replaces, truncates or holds when it is destroyed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "lang/Exception.h"
#include "lang/Integer.h"
#include "lang/Vector.h"
#include "lang/VectorAuto.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::str;

TEST(VectorTest, GrowsByDoubling) {
  Vector v;
  Integer values[11] = {Integer(0), Integer(1), Integer(2), Integer(3), Integer(4), Integer(5),
                        Integer(6), Integer(7), Integer(8), Integer(9), Integer(10)};
  // A new vector starts with room for ten elements, so the eleventh addElement doubles the
  // capacity to 20.
  EXPECT_EQ(10u, v.capacity());
  for (Integer& i : values) v.addElement(&i);
  EXPECT_EQ(20u, v.capacity());
  EXPECT_EQ(11u, v.size());
  // trimToSize cuts the capacity to the size, 11, so growing to 12 doubles from there to 22, not
  // from 20.
  v.trimToSize();
  EXPECT_EQ(11u, v.capacity());
  v.setSize(12);
  EXPECT_EQ(22u, v.capacity());
  // Slots added by setSize on a plain Vector hold null pointers.
  EXPECT_EQ(nullptr, v.elementAt(11));
  v.setSize(2);
  EXPECT_EQ("[0, 1]", str(v.toString()));
}

TEST(VectorTest, IndexErrorsNameTheOperation) {
  Vector v;
  Integer one(1), two(2);
  v.addElement(&one);
  // Inserting at index size, here 1, is allowed and appends; only an index above size is out of
  // bounds, as the case with index 4 at size 3 shows.
  v.insertElementAt(1, &two);  // at size: appends
  v.insertElementAt(0, &two);
  EXPECT_EQ("[2, 1, 2]", str(v.toString()));
  struct {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[&] { v.insertElementAt(4, &one); }, "Exception: Vector index out of bounds in add"},
      {[&] { v.elementAt(3); }, "Exception: Vector index out of bounds in get"},
      {[&] { v.remove(3); }, "Exception: Vector index out of bounds in remove"},
      {[&] { v.set(3, &one); }, "Exception: Vector index out of bounds in set"},
      {[&] { v.elementAt(static_cast<uint32_t>(-1)); },
       "Exception: Vector index out of bounds in get"},
  };
  for (const auto& c : cases) EXPECT_THROW_TEXT(c.call(), Exception, c.text);
  // Each case above throws before changing anything, so the size stays at the three elements
  // inserted before them.
  EXPECT_EQ(3u, v.size()) << "nothing changes when an operation raises";
}

TEST(VectorTest, SearchesAndStackOperations) {
  Vector v;
  Integer a(1), b(2), c(1);
  v.addElement(&a);
  v.addElement(&b);
  v.addElement(&c);
  // indexOf compares by value, so a fresh Integer(1) finds the element a. Starting at 1 it skips a
  // and finds c at 2; starting at 3, which equals the size, it finds nothing and returns -1.
  EXPECT_EQ(0, v.indexOf(Integer(1)));
  EXPECT_EQ(2, v.indexOf(Integer(1), 1));
  EXPECT_EQ(-1, v.indexOf(Integer(1), 3));
  EXPECT_TRUE(v.contains(Integer(2)));
  EXPECT_TRUE(v.removeElement(Integer(2)));
  EXPECT_FALSE(v.removeElement(Integer(5)));
  // pop and peek work on the end of the vector; after removeElement(2) the vector holds [a, c], so
  // c comes off first and a is then the top.
  EXPECT_EQ(&c, v.pop());
  EXPECT_EQ(&a, v.peek());
  v.pop();
  EXPECT_THROW_TEXT(v.pop(), Exception, "Exception: empty stack (pop)");
  EXPECT_THROW_TEXT(v.peek(), Exception, "Exception: empty stack (peek)");
  EXPECT_EQ("[]", str(v.toString()));
}

TEST(VectorTest, SortsByCompareTo) {
  String words[] = {String("pear"), String("apple"), String("fig"), String("apple")};
  Vector v;
  for (String& w : words) v.addElement(&w);
  // sort orders elements by compareTo, and equal strings are both kept.
  v.sort();
  EXPECT_EQ("[apple, apple, fig, pear]", str(v.toString()));
  // The copy holds the same pointers, so equals is true until the copy loses an element.
  Vector copy(v);
  EXPECT_TRUE(copy.equals(v));
  copy.pop();
  EXPECT_FALSE(copy.equals(v));
}

TEST(VectorTest, EnumerationWalksTheElementsItSaw) {
  Integer a(1), b(2);
  Vector v;
  v.addElement(&a);
  v.addElement(&b);
  Vector::Enumeration e = v.elements();
  EXPECT_EQ(&a, e.nextElement());
  v.remove(1);
  // The enumeration still reports a next element after the vector has shrunk to one; fetching it
  // then goes through get's bounds check and throws that error, not its own.
  EXPECT_TRUE(e.hasMoreElements());
  EXPECT_THROW_TEXT(e.nextElement(), Exception, "Exception: Vector index out of bounds in get");
  Vector::Enumeration done = v.elements();
  done.nextElement();
  EXPECT_FALSE(done.hasMoreElements());
  // Once an enumeration has returned every element it reports none left, and one more call raises
  // its own no-such-element error.
  EXPECT_THROW_TEXT(done.nextElement(), Exception, "Exception: Vector: no such element");
}

// Counts live instances, to see what an owning vector deletes.
struct Tracked : Object {
  // Each instance adds one to the counter it points to and takes one off when it is destroyed, so
  // the counter equals the number of live instances.
  explicit Tracked(int* live) : live_(live) { ++*live_; }
  ~Tracked() override { --*live_; }
  int* live_;
};

TEST(VectorAutoTest, DeletesWhatItDrops) {
  int live = 0;
  {
    VectorAuto v;
    for (int i = 0; i < 5; ++i) v.addElement(new Tracked(&live));
    // A null element counts in the size but is never deleted, so the counter stays at 5.
    v.addElement(nullptr);
    EXPECT_EQ(5, live);
    v.remove(0);
    EXPECT_EQ(4, live);
    // Replacing an element deletes the old one, so creating one and deleting one leaves the count
    // at 4.
    v.set(0, new Tracked(&live));
    EXPECT_EQ(4, live);
    // The error text names get, not set: with six elements index 9 fails there, and no element is
    // deleted.
    EXPECT_THROW_TEXT(v.set(9, nullptr), Exception, "Exception: Vector index out of bounds in get");
    // The vector holds a new element, three of the first ones and the null; cutting it to two
    // deletes two instances and skips the null, leaving 2.
    v.setSize(2);
    EXPECT_EQ(2, live);
  }
  // Destroying the vector deletes the two elements it still holds.
  EXPECT_EQ(0, live);
}

TEST(VectorAutoTest, SetSizeGrowsWithEmptyStrings) {
  VectorAuto v;
  // Unlike a plain Vector, which fills new slots with null, VectorAuto fills them with new empty
  // String objects.
  v.setSize(3);
  ASSERT_EQ(3u, v.size());
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_NE(nullptr, v.elementAt(i));
    EXPECT_EQ(0u, static_cast<String*>(v.elementAt(i))->length());
  }
  v.setSize(1);
  EXPECT_EQ(1u, v.size());
  v.clear();
  EXPECT_EQ(0u, v.size());
}

}  // namespace
