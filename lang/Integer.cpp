#include "lang/Integer.h"

#include <algorithm>
#include <cstdlib>

namespace {

// strtol's value clamped to 32 bits, as strtol clamps where long has 32
// bits; a wider long must not wrap it instead.
int32_t parse(const String& text, int radix) {
  long value = strtol(text.c_str(), nullptr, radix);
  return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

Integer::Integer(const String& text, int radix) : value_(parse(text, radix)) {}

bool Integer::equals(const Object& other) const {
  return value_ == static_cast<const Integer&>(other).value_;
}

uint32_t Integer::hashCode() const { return static_cast<uint32_t>(value_); }

String Integer::toString() const { return String::valueOf(value_); }
