#include "archive/LzmaDecoder.h"

#include <algorithm>
#include <cstring>

// The bit loops in x86-64 assembly: GCC and clang on x86-64, unless the build
// asks for the portable path everywhere.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(VANTOREL_PORTABLE)
#define VANTOREL_LZMA_ASSEMBLY 1
#else
#define VANTOREL_LZMA_ASSEMBLY 0
#endif

#if defined(__GNUC__)
#define LZMA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define LZMA_ALWAYS_INLINE inline
#endif

namespace {

// The range coder (see LzmaFormat.md). A probability is the chance of a 0
// bit in units of 1/2048; each decoded bit moves it 1/32 of the way towards
// the bit it was.
constexpr uint32_t kTopValue = 1u << 24;
constexpr uint32_t kProbabilityBits = 11;
constexpr uint32_t kProbabilityOne = 1u << kProbabilityBits;
constexpr uint32_t kAdaptShift = 5;
constexpr uint16_t kProbabilityStart = kProbabilityOne / 2;
// After a 0 bit, p + ((2048 - p) >> 5) == p - ((p - kZeroBias) >> 5) with an
// arithmetic shift: both updates then share one form.
constexpr int32_t kZeroBias = kProbabilityOne - (1 << kAdaptShift) + 1;

// The state machine: states 0 to 6 follow a literal, 7 to 11 a match.
constexpr uint32_t kStates = 12;
constexpr uint32_t kLiteralStates = 7;
constexpr uint8_t kStateAfterLiteral[kStates] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
LZMA_ALWAYS_INLINE uint32_t stateAfterMatch(uint32_t state) {
  return state < kLiteralStates ? 7 : 10;
}
LZMA_ALWAYS_INLINE uint32_t stateAfterRep(uint32_t state) {
  return state < kLiteralStates ? 8 : 11;
}
LZMA_ALWAYS_INLINE uint32_t stateAfterShortRep(uint32_t state) {
  return state < kLiteralStates ? 9 : 11;
}

constexpr uint32_t kMaxPositionStates = 1u << 4;  // pb is at most 4

// Lengths: 3 bits below 8, 3 more below 16, else 8 bits; plus kMinMatch.
constexpr uint32_t kLowLengthBits = 3;
constexpr uint32_t kMidLengthBits = 3;
constexpr uint32_t kHighLengthBits = 8;
constexpr uint32_t kMidLengthBase = 1u << kLowLengthBits;
constexpr uint32_t kHighLengthBase = kMidLengthBase + (1u << kMidLengthBits);
constexpr uint32_t kMinMatch = 2;

// Distances: a 6-bit slot chosen by the length (0, 1, 2, 3 or more); slots
// 0 to 3 are the distance itself; slots 4 to 13 add up to 5 bits coded with
// probabilities (in reverse order); from slot 14 the bits above the lowest
// four are sent directly, those four coded with one shared model.
constexpr uint32_t kDistanceStates = 4;
constexpr uint32_t kSlotBits = 6;
constexpr uint32_t kFirstModelSlot = 4;
constexpr uint32_t kFirstDirectSlot = 14;
constexpr uint32_t kMostModelBits = ((kFirstDirectSlot - 1) >> 1) - 1;  // 5, in slot 13
constexpr uint32_t kAlignBits = 4;
constexpr uint32_t kEndMarkerDistance = 0xFFFFFFFF;

// A literal coder: 0x100 probabilities for a plain byte, 0x200 for one
// decoded beside the byte a match would have given.
constexpr uint32_t kLiteralCoderSize = 0x300;

// A wide copy moves this many bytes at a time, from at least this far back.
constexpr size_t kCopyStep = 8;
static_assert(LzmaDecoder::kWriteSlack >= 2 * kCopyStep, "a wide copy's first two steps");

// What decodeSymbol found: a literal (already written), the end marker,
// damage; any other value is the length of a match at distance rep0 + 1 (1
// for a short rep).
constexpr uint32_t kLiteral = 0;
constexpr uint32_t kEndOfData = 0xFFFFFFFF;
constexpr uint32_t kBadData = 0xFFFFFFFE;

struct LengthModel {
  uint16_t choice;
  uint16_t choice2;
  uint16_t low[kMaxPositionStates][1u << kLowLengthBits];
  uint16_t mid[kMaxPositionStates][1u << kMidLengthBits];
  uint16_t high[1u << kHighLengthBits];
};

// Every probability starts at even odds.
void fill(uint16_t& probability) { probability = kProbabilityStart; }
template <class T, size_t N>
void fill(T (&array)[N]) {
  for (auto& element : array) fill(element);
}
void fill(LengthModel& model) {
  fill(model.choice);
  fill(model.choice2);
  fill(model.low);
  fill(model.mid);
  fill(model.high);
}

// The range coder over input that is known to hold the symbol: no check of
// its end. Bits are decoded with a branch on their value (kBranchless
// false) or with masks (true). With kDry (a trial decoding) the input's end
// is checked, the probabilities are left as they are and nothing is
// written: `shortInput` tells whether the symbol's input was whole.
template <bool kBranchless, bool kDry = false>
struct PortableCoder {
  static constexpr bool kTrial = kDry;

  uint32_t range;
  uint32_t code;
  const unsigned char* in;
  const unsigned char* end = nullptr;
  bool shortInput = false;

  LZMA_ALWAYS_INLINE void normalize() {
    if (range < kTopValue) {
      range <<= 8;
      uint32_t next = 0;
      if (!kDry || in < end) {
        next = *in;
      } else {
        shortInput = true;
      }
      ++in;
      code = (code << 8) | next;
    }
  }

  LZMA_ALWAYS_INLINE void store(uint16_t* probability, uint32_t value) {
    if (!kDry) *probability = static_cast<uint16_t>(value);
  }

  // A bit whose value decides what comes next: always a branch.
  LZMA_ALWAYS_INLINE uint32_t bit(uint16_t* probability) {
    normalize();
    uint32_t p = *probability;
    uint32_t bound = (range >> kProbabilityBits) * p;
    if (code < bound) {
      range = bound;
      store(probability, p + ((kProbabilityOne - p) >> kAdaptShift));
      return 0;
    }
    range -= bound;
    code -= bound;
    store(probability, p - (p >> kAdaptShift));
    return 1;
  }

  // One bit of a tree: returns symbol * 2 + the bit.
  LZMA_ALWAYS_INLINE size_t treeStep(uint16_t* probabilities, size_t symbol) {
    if (!kBranchless) return symbol * 2 + bit(probabilities + symbol);
    normalize();
    uint32_t p = probabilities[symbol];
    uint32_t bound = (range >> kProbabilityBits) * p;
    uint32_t one = code >= bound;
    uint32_t mask = 0u - one;
    range = (bound & ~mask) | ((range - bound) & mask);
    code -= bound & mask;
    int32_t moved = static_cast<int32_t>(p) - (kZeroBias & static_cast<int32_t>(~mask));
    store(probabilities + symbol, p - static_cast<uint32_t>(moved >> kAdaptShift));
    return symbol * 2 + one;
  }

  template <uint32_t kBits>
  LZMA_ALWAYS_INLINE uint32_t tree(uint16_t* probabilities) {
    size_t symbol = 1;
    for (uint32_t i = 0; i < kBits; ++i) symbol = treeStep(probabilities, symbol);
    return static_cast<uint32_t>(symbol - (size_t{1} << kBits));
  }

  // The bits of a reverse tree come lowest first.
  LZMA_ALWAYS_INLINE uint32_t reverseTree(uint16_t* probabilities, uint32_t bits) {
    size_t symbol = 1;
    uint32_t value = 0;
    for (uint32_t i = 0; i < bits; ++i) {
      symbol = treeStep(probabilities, symbol);
      value |= static_cast<uint32_t>(symbol & 1) << i;
    }
    return value;
  }

  template <uint32_t kBits>
  LZMA_ALWAYS_INLINE uint32_t reverseTree(uint16_t* probabilities) {
    return reverseTree(probabilities, kBits);
  }

  LZMA_ALWAYS_INLINE uint32_t literal(uint16_t* probabilities) { return tree<8>(probabilities); }

  // A literal after a match: while its bits agree with `matchByte`'s, each
  // bit has a probability chosen by the match's bit; from the first bit that
  // differs on, those of a plain literal. `offset` is 0x100 while they
  // agree and 0 after.
  LZMA_ALWAYS_INLINE uint32_t matchedLiteral(uint16_t* probabilities, uint32_t matchByte) {
    size_t symbol = 1;
    uint32_t offset = 0x100;
    for (int i = 0; i < 8; ++i) {
      matchByte <<= 1;
      uint32_t matchBit = matchByte & offset;
      symbol = treeStep(probabilities + offset + matchBit, symbol);
      // A 1 keeps the offset where the match's bit is 1; a 0 where it is 0.
      offset &= matchBit ^ (static_cast<uint32_t>(symbol & 1) - 1);
    }
    return static_cast<uint32_t>(symbol - 0x100);
  }

  // `count` bits at even odds, highest first.
  LZMA_ALWAYS_INLINE uint32_t direct(uint32_t count) {
    uint32_t value = 0;
    do {
      normalize();
      range >>= 1;
      code -= range;
      uint32_t zero = 0u - (code >> 31);  // all ones when code was below range
      code += range & zero;
      value = (value << 1) + (zero + 1);
    } while (--count != 0);
    return value;
  }
};

#if VANTOREL_LZMA_ASSEMBLY
// The bit loops in x86-64 assembly. A bit is decoded into the carry flag
// (set for a 0 bit), and the range, code, probability and symbol take their
// new values with conditional moves and carry arithmetic: no branch depends
// on a bit's value, which on compressed data is a coin toss for the branch
// predictor. Only the renormalization, taken about once per byte of input,
// stays a branch.
//
// Measured 2026-12-13 with scripts/bench (2-core Xeon, gcc 12 -O2), MB/s on
// the 64 MiB sample / bench/run's reference stream: branchless C++ 230 / 84,
// this assembly 313 / 114, liblzma 5.4.1 224 / 69. Loading both children
// ahead took matched literals from 16 dependent cycles a bit to about 6
// (the sample in 0.90 of the time). Tried and dropped: renormalization
// without a branch (1.02 and 1.06 of the time: the branch is well
// predicted), branches instead of conditional moves for any one kind of
// tree (1.01 to 1.43), 16-byte copies and one allocation for all
// probabilities (no change).
//
// (clang-format would fold the macros into the strings' lines.)
// clang-format off
//
// LZMA_NORMALIZE: range < 2^24 -> shift one more input byte into code (the
// byte goes straight into code's low byte, which the shift left at 0).
#define LZMA_NORMALIZE            \
  "cmpl $0x1000000, %[range]\n\t" \
  "jae 1f\n\t"                    \
  "shll $8, %[range]\n\t"         \
  "shll $8, %[code]\n\t"          \
  "movb (%[in]), %b[code]\n\t"    \
  "addq $1, %[in]\n"              \
  "1:\n\t"
// LZMA_DECODE, with %[prob] the probability: bound = (range >> 11) * prob;
// range -= bound; temp = code - bound (carry: the bit is 0); then code and
// range take the bit's values, and temp the probability's adjustment (the
// flags stay for the caller's use).
#define LZMA_DECODE                   \
  "movl %[range], %[bound]\n\t"       \
  "shrl $11, %[bound]\n\t"            \
  "imull %[prob], %[bound]\n\t"       \
  "subl %[bound], %[range]\n\t"       \
  "movl %[code], %[temp]\n\t"         \
  "subl %[bound], %[temp]\n\t"        \
  "cmovael %[temp], %[code]\n\t"      \
  "cmovbl %[bound], %[range]\n\t"     \
  "leal -2017(%q[prob]), %[temp]\n\t" \
  "cmovael %[prob], %[temp]\n\t"
// LZMA_UPDATE, with the flags no longer needed: prob -= temp >> 5
// (arithmetic), stored at %[probs][%[symbol]].
#define LZMA_UPDATE             \
  "sarl $5, %[temp]\n\t"        \
  "subl %[temp], %[prob]\n\t"   \
  "movw %w[prob], (%[probs],%[symbol],2)\n\t"

static_assert(kZeroBias == 2017, "the assembly's probability adjustment");
static_assert(kTopValue == 0x1000000, "the assembly's renormalization bound");

struct AssemblyCoder : PortableCoder<true> {
  // One bit of a tree whose node's probability `prob` is already loaded:
  // while the bit is decoded, both children's probabilities are loaded,
  // and the one the bit chooses is returned in *next for the next bit, so
  // that no load lies between one bit and the next.
  LZMA_ALWAYS_INLINE size_t stepAhead(uint16_t* probabilities, size_t symbol, uint32_t prob,
                                      uint32_t* next) {
    uint32_t bound, temp, high;
    size_t child;
    __asm__(LZMA_NORMALIZE
            "movzwl (%[probs],%[symbol],4), %[next]\n\t"
            "movzwl 2(%[probs],%[symbol],4), %[high]\n\t"
            LZMA_DECODE
            "cmovael %[high], %[next]\n\t"
            "leaq (%[symbol],%[symbol]), %[child]\n\t"
            "sbbq $-1, %[child]\n\t"
            LZMA_UPDATE
            : [range] "+&r"(range), [code] "+&q"(code), [in] "+&r"(in), [child] "=&r"(child),
              [prob] "+&r"(prob), [next] "=&r"(*next), [bound] "=&r"(bound),
              [temp] "=&r"(temp), [high] "=&r"(high)
            : [probs] "r"(probabilities), [symbol] "r"(symbol)
            : "cc", "memory");
    return child;
  }

  // A tree's last bit: its probability is loaded, its children are none.
  LZMA_ALWAYS_INLINE size_t stepLast(uint16_t* probabilities, size_t symbol, uint32_t prob) {
    uint32_t bound, temp;
    size_t child;
    __asm__(LZMA_NORMALIZE
            LZMA_DECODE
            "leaq (%[symbol],%[symbol]), %[child]\n\t"
            "sbbq $-1, %[child]\n\t"
            LZMA_UPDATE
            : [range] "+&r"(range), [code] "+&q"(code), [in] "+&r"(in), [child] "=&r"(child),
              [prob] "+&r"(prob), [bound] "=&r"(bound), [temp] "=&r"(temp)
            : [probs] "r"(probabilities), [symbol] "r"(symbol)
            : "cc", "memory");
    return child;
  }

  // kSteps bits of a tree from `symbol` on, unrolled; each bit's value
  // goes into *value at bit kBit and up (reverse trees; 0 for others).
  template <uint32_t kSteps, uint32_t kBit = 0>
  LZMA_ALWAYS_INLINE size_t stepsAhead(uint16_t* probabilities, size_t symbol, uint32_t* prob,
                                       uint32_t* value) {
    if constexpr (kSteps == 0) {
      return symbol;
    } else {
      symbol = stepAhead(probabilities, symbol, *prob, prob);
      *value |= static_cast<uint32_t>(symbol & 1) << kBit;
      return stepsAhead<kSteps - 1, kBit + 1>(probabilities, symbol, prob, value);
    }
  }

  template <uint32_t kBits>
  LZMA_ALWAYS_INLINE uint32_t tree(uint16_t* probabilities) {
    uint32_t prob = probabilities[1], unused = 0;
    size_t symbol = stepsAhead<kBits - 1>(probabilities, 1, &prob, &unused);
    symbol = stepLast(probabilities, symbol, prob);
    return static_cast<uint32_t>(symbol - (size_t{1} << kBits));
  }

  // The same walk; each bit, lowest first, goes into the value.
  LZMA_ALWAYS_INLINE uint32_t reverseTree(uint16_t* probabilities, uint32_t bits) {
    uint32_t prob = probabilities[1];
    size_t symbol = 1;
    uint32_t value = 0;
    for (uint32_t i = 0; i + 1 < bits; ++i) {
      symbol = stepAhead(probabilities, symbol, prob, &prob);
      value |= static_cast<uint32_t>(symbol & 1) << i;
    }
    symbol = stepLast(probabilities, symbol, prob);
    return value | static_cast<uint32_t>(symbol & 1) << (bits - 1);
  }

  template <uint32_t kBits>
  LZMA_ALWAYS_INLINE uint32_t reverseTree(uint16_t* probabilities) {
    uint32_t prob = probabilities[1], value = 0;
    size_t symbol = stepsAhead<kBits - 1>(probabilities, 1, &prob, &value);
    symbol = stepLast(probabilities, symbol, prob);
    return value | static_cast<uint32_t>(symbol & 1) << (kBits - 1);
  }

  LZMA_ALWAYS_INLINE uint32_t literal(uint16_t* probabilities) { return tree<8>(probabilities); }

  // A matched literal's bits, walked by the index of each bit's
  // probability in the literal coder: offset + matchBit + symbol, with
  // symbol below 0x100 and offset + matchBit 0 (after a bit that differed
  // from the match byte's), 0x100 (agreeing so far, the match's bit 0) or
  // 0x200 (agreeing, the match's bit 1). So the index alone tells the
  // symbol (its low 8 bits) and what the next bit's index is for either
  // value of this bit; both candidates' probabilities are loaded while this
  // bit is decoded, as in stepAhead:
  //   bit 0: 2 * symbol     + (agreeing with a match bit 0 ? next : 0)
  //   bit 1: 2 * symbol + 1 + (agreeing with a match bit 1 ? next : 0)
  // where next is 0x100 + the next match bit * 0x100. `match` holds the
  // match byte shifted so that its bit 7 is the next bit's match bit.
  LZMA_ALWAYS_INLINE size_t matchedStepAhead(uint16_t* probabilities, size_t index,
                                             uint32_t* prob, uint32_t* match) {
    uint32_t bound, temp, next, one, zeroProb, current = *prob;
    size_t zero;
    __asm__(LZMA_NORMALIZE
            "addl %[match], %[match]\n\t"
            "movl %[match], %[next]\n\t"
            "andl $0x100, %[next]\n\t"
            "addl $0x100, %[next]\n\t"
            "btl $8, %k[index]\n\t"
            "sbbl %k[zero], %k[zero]\n\t"
            "andl %[next], %k[zero]\n\t"
            "btl $9, %k[index]\n\t"
            "sbbl %[one], %[one]\n\t"
            "andl %[next], %[one]\n\t"
            "leal (%q[index],%q[index]), %[next]\n\t"
            "andl $0x1FE, %[next]\n\t"
            "addl %[next], %k[zero]\n\t"
            "leal 1(%q[next],%q[one]), %[one]\n\t"
            "movzwl (%[probs],%q[one],2), %[next]\n\t"
            "movzwl (%[probs],%[zero],2), %[zeroProb]\n\t"
            LZMA_DECODE
            "cmovael %[one], %k[zero]\n\t"
            "cmovael %[next], %[zeroProb]\n\t"
            "sarl $5, %[temp]\n\t"
            "subl %[temp], %[prob]\n\t"
            "movw %w[prob], (%[probs],%[index],2)\n\t"
            : [range] "+&r"(range), [code] "+&q"(code), [in] "+&r"(in), [prob] "+&r"(current),
              [match] "+&r"(*match), [bound] "=&r"(bound), [temp] "=&r"(temp),
              [next] "=&r"(next), [zero] "=&r"(zero), [one] "=&r"(one),
              [zeroProb] "=&r"(zeroProb)
            : [probs] "r"(probabilities), [index] "r"(index)
            : "cc", "memory");
    *prob = zeroProb;
    return zero;
  }

  template <uint32_t kSteps>
  LZMA_ALWAYS_INLINE size_t matchedStepsAhead(uint16_t* probabilities, size_t index,
                                              uint32_t* prob, uint32_t* match) {
    if constexpr (kSteps == 0) {
      return index;
    } else {
      index = matchedStepAhead(probabilities, index, prob, match);
      return matchedStepsAhead<kSteps - 1>(probabilities, index, prob, match);
    }
  }

  LZMA_ALWAYS_INLINE uint32_t matchedLiteral(uint16_t* probabilities, uint32_t matchByte) {
    size_t index = 0x101 + ((matchByte & 0x80) << 1);
    uint32_t prob = probabilities[index];
    uint32_t match = matchByte << 1;
    index = matchedStepsAhead<7>(probabilities, index, &prob, &match);
    // The last bit's index is its symbol's; its children are none.
    return static_cast<uint32_t>(stepLast(probabilities, index, prob) & 0xFF);
  }

  // Each bit: code - range, whose sign (the top bit, as in the C++, also for
  // a code out of range in damaged data) says 0; conditional moves keep the
  // old code and choose the value.
  LZMA_ALWAYS_INLINE uint32_t direct(uint32_t count) {
    uint32_t value = 0, temp, next;
    __asm__(
        "2:\n\t"
        LZMA_NORMALIZE
        "shrl $1, %[range]\n\t"
        "movl %[code], %[temp]\n\t"
        "leal 1(%q[value],%q[value]), %[next]\n\t"
        "addl %[value], %[value]\n\t"
        "subl %[range], %[code]\n\t"
        "cmovnsl %[next], %[value]\n\t"
        "cmovsl %[temp], %[code]\n\t"
        "subl $1, %[count]\n\t"
        "jnz 2b\n\t"
        : [range] "+&r"(range), [code] "+&q"(code), [in] "+&r"(in), [value] "+&r"(value),
          [count] "+&r"(count), [temp] "=&r"(temp), [next] "=&r"(next)
        :
        : "cc", "memory");
    return value;
  }
};
#undef LZMA_NORMALIZE
#undef LZMA_DECODE
#undef LZMA_UPDATE
// clang-format on
#else
// Builds without assembly take the branchless C++ for kAssembly.
using AssemblyCoder = PortableCoder<true>;
#endif

}  // namespace

struct LzmaDecoder::Model {
  uint16_t isMatch[kStates][kMaxPositionStates];
  uint16_t isRep[kStates];
  uint16_t isRepG0[kStates];
  uint16_t isRepG1[kStates];
  uint16_t isRepG2[kStates];
  uint16_t isRep0Long[kStates][kMaxPositionStates];
  uint16_t slot[kDistanceStates][1u << kSlotBits];
  // One reverse tree for each of the slots kFirstModelSlot to
  // kFirstDirectSlot - 1 (up to 5 bits, nodes 1 to 31).
  uint16_t distance[kFirstDirectSlot - kFirstModelSlot][1u << kMostModelBits];
  uint16_t align[1u << kAlignBits];
  LengthModel matchLength;
  LengthModel repLength;
};

// lc, and the masks of lp's and pb's bits of the position, kept in
// registers through a run.
struct LzmaDecoder::Shape {
  uint32_t lc;
  uint32_t lpMask;
  uint32_t pbMask;
};

namespace {

template <class Coder>
LZMA_ALWAYS_INLINE uint32_t decodeLength(Coder& coder, LengthModel& model, uint32_t positionState) {
  if (coder.bit(&model.choice) == 0) {
    return coder.template tree<kLowLengthBits>(model.low[positionState]);
  }
  if (coder.bit(&model.choice2) == 0) {
    return kMidLengthBase + coder.template tree<kMidLengthBits>(model.mid[positionState]);
  }
  return kHighLengthBase + coder.template tree<kHighLengthBits>(model.high);
}

// Where a match at distance rep + 1 starts, in a ring of `size` bytes.
LZMA_ALWAYS_INLINE size_t matchSource(size_t position, uint32_t rep, size_t size) {
  size_t back = size_t{rep} + 1;
  return position >= back ? position - back : position + size - back;
}

}  // namespace

// A literal is written (unless the coder makes a trial); a match is left to
// the caller, which copies it from rep0. Damage is found before anything of
// its symbol is written.
template <class Coder>
LZMA_ALWAYS_INLINE uint32_t LzmaDecoder::decodeSymbol(Coder& coder, Machine& machine, Model& model,
                                                      uint16_t* literals, Shape shape,
                                                      unsigned char* dictionary, size_t bufferSize,
                                                      size_t position, uint64_t total,
                                                      uint32_t window) {
  uint32_t positionState = static_cast<uint32_t>(total) & shape.pbMask;
  uint32_t state = machine.state;
  if (coder.bit(&model.isMatch[state][positionState]) == 0) {
    uint32_t previous = 0;
    if (total != 0) previous = dictionary[position != 0 ? position - 1 : bufferSize - 1];
    uint32_t context =
        ((static_cast<uint32_t>(total) & shape.lpMask) << shape.lc) + (previous >> (8 - shape.lc));
    uint16_t* probabilities = literals + size_t{kLiteralCoderSize} * context;
    uint32_t byte;
    if (state < kLiteralStates) {
      byte = coder.literal(probabilities);
    } else {
      byte = coder.matchedLiteral(probabilities,
                                  dictionary[matchSource(position, machine.rep0, bufferSize)]);
    }
    if (!Coder::kTrial) dictionary[position] = static_cast<unsigned char>(byte);
    machine.state = kStateAfterLiteral[state];
    return kLiteral;
  }

  uint32_t length;
  if (coder.bit(&model.isRep[state]) == 0) {
    length = decodeLength(coder, model.matchLength, positionState);
    uint32_t slot =
        coder.template tree<kSlotBits>(model.slot[std::min(length, kDistanceStates - 1)]);
    uint32_t distance = slot;
    if (slot >= kFirstModelSlot) {
      uint32_t bits = (slot >> 1) - 1;
      distance = (2 | (slot & 1)) << bits;
      if (slot < kFirstDirectSlot) {
        distance += coder.reverseTree(model.distance[slot - kFirstModelSlot], bits);
      } else {
        distance += coder.direct(bits - kAlignBits) << kAlignBits;
        distance += coder.template reverseTree<kAlignBits>(model.align);
        if (distance == kEndMarkerDistance) {
          // The coder's last byte comes with the marker.
          coder.normalize();
          return kEndOfData;
        }
      }
    }
    if (distance >= window) return kBadData;
    machine.rep3 = machine.rep2;
    machine.rep2 = machine.rep1;
    machine.rep1 = machine.rep0;
    machine.rep0 = distance;
    machine.state = stateAfterMatch(state);
  } else {
    if (coder.bit(&model.isRepG0[state]) == 0) {
      if (coder.bit(&model.isRep0Long[state][positionState]) == 0) {
        if (machine.rep0 >= window) return kBadData;
        machine.state = stateAfterShortRep(state);
        return 1;
      }
    } else {
      uint32_t distance;
      if (coder.bit(&model.isRepG1[state]) == 0) {
        distance = machine.rep1;
      } else {
        if (coder.bit(&model.isRepG2[state]) == 0) {
          distance = machine.rep2;
        } else {
          distance = machine.rep3;
          machine.rep3 = machine.rep2;
        }
        machine.rep2 = machine.rep1;
      }
      machine.rep1 = machine.rep0;
      machine.rep0 = distance;
    }
    length = decodeLength(coder, model.repLength, positionState);
    if (machine.rep0 >= window) return kBadData;
    machine.state = stateAfterRep(state);
  }
  return length + kMinMatch;
}

bool LzmaDecoder::parseProperties(const unsigned char* bytes, Properties* properties) {
  uint32_t byte = bytes[0];
  if (byte >= kPropertiesByteLimit) return false;
  properties->lc = byte % 9;
  byte /= 9;
  properties->lp = byte % 5;
  properties->pb = byte / 5;
  uint32_t size = uint32_t{bytes[1]} | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]} << 16 |
                  uint32_t{bytes[4]} << 24;
  properties->dictionarySize = std::max(size, kMinDictionarySize);
  return true;
}

bool LzmaDecoder::hasAssembly() { return VANTOREL_LZMA_ASSEMBLY != 0; }

LzmaDecoder::LzmaDecoder(const Properties& properties, Variant variant)
    : properties_(properties),
      variant_(variant),
      model_(new Model),
      literals_(new uint16_t[size_t{kLiteralCoderSize} << (properties.lc + properties.lp)]) {
  fill(model_->isMatch);
  fill(model_->isRep);
  fill(model_->isRepG0);
  fill(model_->isRepG1);
  fill(model_->isRepG2);
  fill(model_->isRep0Long);
  fill(model_->slot);
  fill(model_->distance);
  fill(model_->align);
  fill(model_->matchLength);
  fill(model_->repLength);
  std::fill_n(literals_.get(), size_t{kLiteralCoderSize} << (properties.lc + properties.lp),
              kProbabilityStart);
}

LzmaDecoder::~LzmaDecoder() = default;

LzmaDecoder::Shape LzmaDecoder::shape() const {
  return Shape{properties_.lc, (1u << properties_.lp) - 1, (1u << properties_.pb) - 1};
}

uint32_t LzmaDecoder::window(size_t bufferSize) const {
  uint64_t most = std::min<uint64_t>(properties_.dictionarySize, bufferSize);
  return static_cast<uint32_t>(std::min(total_, most));
}

bool LzmaDecoder::startCoder(const unsigned char* input, size_t inputLength, size_t* used) {
  // The first byte is always 0 (an encoder's first output is a carry slot),
  // then the code's four bytes, highest first.
  constexpr uint32_t kStartBytes = 5;
  while (heldCount_ < kStartBytes && *used < inputLength) held_[heldCount_++] = input[(*used)++];
  if (heldCount_ < kStartBytes) return false;
  heldCount_ = 0;
  if (held_[0] != 0) {
    end_ = Result::kDamaged;
    return false;
  }
  code_ = uint32_t{held_[1]} << 24 | uint32_t{held_[2]} << 16 | uint32_t{held_[3]} << 8 |
          uint32_t{held_[4]};
  range_ = 0xFFFFFFFF;
  started_ = true;
  return true;
}

void LzmaDecoder::finishMatch(unsigned char* dictionary, size_t bufferSize, size_t* position,
                              size_t limit) {
  size_t count = std::min<size_t>(pendingLength_, limit - *position);
  size_t source = matchSource(*position, machine_.rep0, bufferSize);
  for (size_t i = 0; i < count; ++i) {
    dictionary[(*position)++] = dictionary[source++];
    if (source == bufferSize) source = 0;
  }
  pendingLength_ -= static_cast<uint32_t>(count);
  total_ += count;
}

bool LzmaDecoder::step(unsigned char* dictionary, size_t bufferSize, size_t* position, size_t limit,
                       const unsigned char* input, size_t inputLength, size_t* used) {
  // The symbol's input: the bytes kept back with as many new ones as fit
  // beside them, or the new input itself.
  const unsigned char* source = input + *used;
  size_t available = inputLength - *used;
  uint32_t kept = heldCount_;
  if (kept != 0) {
    size_t added = std::min<size_t>(available, kMaxSymbolInput - kept);
    memcpy(held_ + kept, source, added);
    source = held_;
    available = kept + added;
  }
  uint32_t window = this->window(bufferSize);
  if (available < kMaxSymbolInput) {
    // A trial on a copy of the state: is the symbol's input whole?
    PortableCoder<false, true> trial{range_, code_, source, source + available};
    Machine machine = machine_;
    decodeSymbol(trial, machine, *model_, literals_.get(), shape(), dictionary, bufferSize,
                 *position, total_, window);
    if (trial.shortInput) {
      if (source != held_) memcpy(held_, source, available);
      heldCount_ = static_cast<uint32_t>(available);
      *used = inputLength;
      return false;
    }
  }
  PortableCoder<false> coder{range_, code_, source};
  uint32_t result = decodeSymbol(coder, machine_, *model_, literals_.get(), shape(), dictionary,
                                 bufferSize, *position, total_, window);
  range_ = coder.range;
  code_ = coder.code;
  // Kept bytes were too few for the symbol: it took them all.
  *used += static_cast<size_t>(coder.in - source) - kept;
  heldCount_ = 0;
  if (result == kLiteral) {
    ++*position;
    ++total_;
  } else if (result == kEndOfData) {
    end_ = code_ == 0 ? Result::kEndMarker : Result::kDamaged;
  } else if (result == kBadData) {
    end_ = Result::kDamaged;
  } else {
    pendingLength_ = result;
    finishMatch(dictionary, bufferSize, position, limit);
  }
  return true;
}

namespace {

// Copies a match of `length` bytes to `position` from `source` (a match
// never ends beyond the buffer; its source may wrap around). With kWide,
// kCopyStep bytes at a time where the distance is at least that and the
// source does not wrap; `overrun` allows writing up to kWriteSlack - 1
// bytes beyond the match (bytes no later match can reach, overwritten
// later), so that the first two steps, which cover most matches, need no
// test of the length.
template <bool kWide>
LZMA_ALWAYS_INLINE void copyMatch(unsigned char* dictionary, size_t bufferSize, size_t position,
                                  size_t source, size_t length, bool overrun) {
  unsigned char* to = dictionary + position;
  if (kWide && position - source >= kCopyStep && source < position) {
    const unsigned char* from = dictionary + source;
    if (overrun) {
      memcpy(to, from, kCopyStep);
      memcpy(to + kCopyStep, from + kCopyStep, kCopyStep);
      for (size_t i = 2 * kCopyStep; i < length; i += kCopyStep) {
        memcpy(to + i, from + i, kCopyStep);
      }
      return;
    }
    if (length >= kCopyStep) {
      size_t i = 0;
      for (; i + kCopyStep <= length; i += kCopyStep) memcpy(to + i, from + i, kCopyStep);
      if (i != length) memcpy(to + length - kCopyStep, from + length - kCopyStep, kCopyStep);
      return;
    }
  }
  for (size_t i = 0; i < length; ++i) {
    to[i] = dictionary[source++];
    if (source == bufferSize) source = 0;
  }
}

}  // namespace

template <class Coder, bool kWideCopy>
void LzmaDecoder::run(unsigned char* dictionary, size_t bufferSize, size_t* position, size_t limit,
                      const unsigned char* input, size_t inputLength, size_t* used) {
  // The run goes on while the longest symbol's input, and room for the
  // longest match and a wide copy's slack, remain.
  const unsigned char* inputEnd = input + inputLength - kMaxSymbolInput;
  size_t positionEnd = limit - (kMaxMatchLength + kWriteSlack);
  Coder coder{range_, code_, input + *used};
  Machine machine = machine_;
  Model& model = *model_;
  uint16_t* literals = literals_.get();
  const Shape shape = this->shape();
  size_t at = *position;
  // The output's count from the start is base + at throughout.
  uint64_t base = total_ - at;
  uint64_t most = std::min<uint64_t>(properties_.dictionarySize, bufferSize);
  // Bytes past the write position hold nothing a match can reach when the
  // buffer has never started over, or when it is longer than the
  // dictionary by the slack.
  bool overrun = base == 0 || bufferSize >= uint64_t{properties_.dictionarySize} + kWriteSlack;
  while (at <= positionEnd && coder.in <= inputEnd) {
    uint64_t total = base + at;
    uint32_t window = static_cast<uint32_t>(std::min(total, most));
    uint32_t result = decodeSymbol(coder, machine, model, literals, shape, dictionary, bufferSize,
                                   at, total, window);
    if (result == kLiteral) {
      ++at;
    } else if (result <= kMaxMatchLength) {
      copyMatch<kWideCopy>(dictionary, bufferSize, at, matchSource(at, machine.rep0, bufferSize),
                           result, overrun);
      at += result;
    } else {
      end_ = result == kEndOfData && coder.code == 0 ? Result::kEndMarker : Result::kDamaged;
      break;
    }
  }
  range_ = coder.range;
  code_ = coder.code;
  machine_ = machine;
  *used = static_cast<size_t>(coder.in - input);
  total_ = base + at;
  *position = at;
}

LzmaDecoder::Result LzmaDecoder::decode(unsigned char* dictionary, size_t bufferSize,
                                        size_t* position, size_t limit, const unsigned char* input,
                                        size_t* inputLength) {
  size_t used = 0;
  size_t length = *inputLength;
  bool runs = variant_ != Variant::kSimple;
  while (end_ == Result::kNeedsInput) {
    if (!started_ && !startCoder(input, length, &used)) break;
    if (pendingLength_ != 0) finishMatch(dictionary, bufferSize, position, limit);
    if (*position == limit) {
      *inputLength = used;
      return Result::kLimitReached;
    }
    if (runs && heldCount_ == 0 && length - used >= kMaxSymbolInput &&
        limit - *position >= kMaxMatchLength + kWriteSlack) {
      size_t before = *position;
      switch (variant_) {
        case Variant::kSimple:
        case Variant::kRun:
          run<PortableCoder<false>, false>(dictionary, bufferSize, position, limit, input, length,
                                           &used);
          break;
        case Variant::kWideCopy:
          run<PortableCoder<false>, true>(dictionary, bufferSize, position, limit, input, length,
                                          &used);
          break;
        case Variant::kBranchless:
          run<PortableCoder<true>, true>(dictionary, bufferSize, position, limit, input, length,
                                         &used);
          break;
        case Variant::kAssembly:
          run<AssemblyCoder, true>(dictionary, bufferSize, position, limit, input, length, &used);
          break;
      }
      if (*position != before || end_ != Result::kNeedsInput) continue;
    }
    // Also with every input byte taken: the next symbol may need none.
    if (!step(dictionary, bufferSize, position, limit, input, length, &used)) break;
  }
  *inputLength = used;
  return end_;
}
