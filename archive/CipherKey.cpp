/*
 * Implements TEA for CipherKey: encipher() runs the cycles forward, and every decipher path runs
 * them backward starting from the final sum. decipherBlocks() dispatches on a Kernel. Each wider
 * kernel handles only its full groups of blocks and hands the remainder down, from vector lanes to
 * eight interleaved blocks to decipherOne(). So any block count, including zero, is covered, and
 * every path gives decipher()'s bytes. fastestKernel() probes the processor once and caches the
 * choice.
 */
#include "archive/CipherKey.h"

#include "BuildConstants.h"
#include "io/ByteOrder.h"

// The vector kernels, on x86 unless the build takes the portable path.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(VANTOREL_PORTABLE)
#define VANTOREL_CIPHER_X86 1
#endif

namespace {

// The TEA key schedule constant, 2^32 divided by the golden ratio.
constexpr uint32_t kDelta = 0x9E3779B9u;
// TEA's 32 cycles.
constexpr uint32_t kCycles = 32;
// The sum after the last cycle: kCycles * kDelta, wrapped.
constexpr uint32_t kFinalSum = kDelta * kCycles;
// Every decipher kernel starts its sum at kFinalSum, so changing kCycles without this value
// agreeing would break all of them; the assertion catches that at compile time.
static_assert(kFinalSum == 0xC6EF3720u, "TEA runs 32 cycles");

// Blocks that the interleaved kernel deciphers side by side: enough
// independent work to keep a processor's arithmetic units busy while each
// block's cycles wait for the one before.
constexpr uint32_t kInterleavedBlocks = 8;

// Undoes encipher's cycle in reverse order: v1 first, then v0, then the sum steps back by kDelta.
// Both words are loaded before either store, which is why `from` and `to` may be the same block.
void decipherOne(const uint32_t* k, const unsigned char* from, unsigned char* to) {
  uint32_t v0 = loadLittleEndian32(from);
  uint32_t v1 = loadLittleEndian32(from + 4);
  uint32_t sum = kFinalSum;
  for (uint32_t cycle = 0; cycle < kCycles; ++cycle) {
    v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
    sum -= kDelta;
  }
  storeLittleEndian32(to, v0);
  storeLittleEndian32(to + 4, v1);
}

// A count of 0 writes nothing; each block is independent because no chaining links them.
void decipherEach(const uint32_t* k, const unsigned char* from, unsigned char* to,
                  uint32_t blocks) {
  for (uint32_t i = 0; i < blocks; ++i) {
    decipherOne(k, from + i * CipherKey::kBlockSize, to + i * CipherKey::kBlockSize);
  }
}

// Each group of eight is loaded whole before any store, so deciphering in place works. A remainder
// below eight goes to decipherEach: for 13 blocks, one group of 8, then 5 one at a time.
void decipherInterleaved(const uint32_t* k, const unsigned char* from, unsigned char* to,
                         uint32_t blocks) {
  const uint32_t k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3];
  for (; blocks >= kInterleavedBlocks; blocks -= kInterleavedBlocks) {
    uint32_t v0[kInterleavedBlocks], v1[kInterleavedBlocks];
    for (uint32_t i = 0; i < kInterleavedBlocks; ++i) {
      v0[i] = loadLittleEndian32(from + i * CipherKey::kBlockSize);
      v1[i] = loadLittleEndian32(from + i * CipherKey::kBlockSize + 4);
    }
    uint32_t sum = kFinalSum;
    for (uint32_t cycle = 0; cycle < kCycles; ++cycle) {
      for (uint32_t i = 0; i < kInterleavedBlocks; ++i) {
        v1[i] -= ((v0[i] << 4) + k2) ^ (v0[i] + sum) ^ ((v0[i] >> 5) + k3);
      }
      for (uint32_t i = 0; i < kInterleavedBlocks; ++i) {
        v0[i] -= ((v1[i] << 4) + k0) ^ (v1[i] + sum) ^ ((v1[i] >> 5) + k1);
      }
      sum -= kDelta;
    }
    for (uint32_t i = 0; i < kInterleavedBlocks; ++i) {
      storeLittleEndian32(to + i * CipherKey::kBlockSize, v0[i]);
      storeLittleEndian32(to + i * CipherKey::kBlockSize + 4, v1[i]);
    }
    from += kInterleavedBlocks * CipherKey::kBlockSize;
    to += kInterleavedBlocks * CipherKey::kBlockSize;
  }
  decipherEach(k, from, to, blocks);
}

// The vector kernels: one register holds v0 of several blocks, another
// their v1, and each step runs two such groups side by side. The code is
// written once on the compiler's vector types; each kernel compiles it for
// its instruction set by inlining it whole into a function built for that
// set (flatten).
typedef uint32_t Lanes4 __attribute__((vector_size(16)));
typedef uint32_t Lanes8 __attribute__((vector_size(32)));

// Each pass takes kStep blocks: 8 for Lanes4, 16 for Lanes8. For 37 blocks with Lanes8, two passes
// cover 32, and decipherInterleaved gets 5, which it passes on to decipherEach. Shifts on unsigned
// lanes are logical, as the scalar >> is, and the scalar key words and sum are broadcast to every
// lane.
template <class Lanes>
inline void decipherLanes(const uint32_t* k, const unsigned char* from, unsigned char* to,
                          uint32_t blocks) {
  constexpr uint32_t kLanes = sizeof(Lanes) / sizeof(uint32_t);
  constexpr uint32_t kStep = 2 * kLanes;
  for (; blocks >= kStep; blocks -= kStep) {
    Lanes v0a, v1a, v0b, v1b;
    for (uint32_t i = 0; i < kLanes; ++i) {
      // Lanes `a` hold blocks 0 to kLanes - 1 of the step and lanes `b` the next kLanes; the
      // stores put each back at the offset it was loaded from.
      v0a[i] = loadLittleEndian32(from + i * CipherKey::kBlockSize);
      v1a[i] = loadLittleEndian32(from + i * CipherKey::kBlockSize + 4);
      v0b[i] = loadLittleEndian32(from + (kLanes + i) * CipherKey::kBlockSize);
      v1b[i] = loadLittleEndian32(from + (kLanes + i) * CipherKey::kBlockSize + 4);
    }
    uint32_t sum = kFinalSum;
    for (uint32_t cycle = 0; cycle < kCycles; ++cycle) {
      v1a -= ((v0a << 4) + k[2]) ^ (v0a + sum) ^ ((v0a >> 5) + k[3]);
      v1b -= ((v0b << 4) + k[2]) ^ (v0b + sum) ^ ((v0b >> 5) + k[3]);
      v0a -= ((v1a << 4) + k[0]) ^ (v1a + sum) ^ ((v1a >> 5) + k[1]);
      v0b -= ((v1b << 4) + k[0]) ^ (v1b + sum) ^ ((v1b >> 5) + k[1]);
      sum -= kDelta;
    }
    for (uint32_t i = 0; i < kLanes; ++i) {
      storeLittleEndian32(to + i * CipherKey::kBlockSize, v0a[i]);
      storeLittleEndian32(to + i * CipherKey::kBlockSize + 4, v1a[i]);
      storeLittleEndian32(to + (kLanes + i) * CipherKey::kBlockSize, v0b[i]);
      storeLittleEndian32(to + (kLanes + i) * CipherKey::kBlockSize + 4, v1b[i]);
    }
    from += kStep * CipherKey::kBlockSize;
    to += kStep * CipherKey::kBlockSize;
  }
  decipherInterleaved(k, from, to, blocks);
}

#ifdef VANTOREL_CIPHER_X86
// The target attribute lets this compile whatever the build's baseline instruction set is. It is
// reached only through decipherBlocks(), whose kernel must pass isSupported() first.
__attribute__((target("sse2"), flatten)) void decipherSse2(const uint32_t* k,
                                                           const unsigned char* from,
                                                           unsigned char* to, uint32_t blocks) {
  decipherLanes<Lanes4>(k, from, to, blocks);
}

__attribute__((target("avx2"), flatten)) void decipherAvx2(const uint32_t* k,
                                                           const unsigned char* from,
                                                           unsigned char* to, uint32_t blocks) {
  decipherLanes<Lanes8>(k, from, to, blocks);
}
#endif  // VANTOREL_CIPHER_X86

}  // namespace

// The four words come from the build's constants, so every CipherKey made this way in one build is
// equal.
CipherKey::CipherKey() : k_{VANTOREL_KEY0, VANTOREL_KEY1, VANTOREL_KEY2, VANTOREL_KEY3} {}

// The sum advances before each cycle, and v0 is updated before v1; decipherOne mirrors exactly
// this order. Both words are loaded before storing, so `in` may equal `out`.
void CipherKey::encipher(const void* in, void* out) const {
  const unsigned char* from = static_cast<const unsigned char*>(in);
  uint32_t v0 = loadLittleEndian32(from);
  uint32_t v1 = loadLittleEndian32(from + 4);
  uint32_t sum = 0;
  for (uint32_t cycle = 0; cycle < kCycles; ++cycle) {
    sum += kDelta;
    v0 += ((v1 << 4) + k_[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k_[1]);
    v1 += ((v0 << 4) + k_[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k_[3]);
  }
  unsigned char* to = static_cast<unsigned char*>(out);
  storeLittleEndian32(to, v0);
  storeLittleEndian32(to + 4, v1);
}

void CipherKey::decipher(const void* in, void* out) const {
  decipherOne(k_, static_cast<const unsigned char*>(in), static_cast<unsigned char*>(out));
}

// __builtin_cpu_init() fills the feature data that __builtin_cpu_supports() reads. The final
// return false is reached only for a value outside the enumerators.
bool CipherKey::isSupported(Kernel kernel) {
  switch (kernel) {
    case Kernel::kOneBlock:
    case Kernel::kInterleaved:
      return true;
#ifdef VANTOREL_CIPHER_X86
    case Kernel::kSse2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse2");
    case Kernel::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
    case Kernel::kSse2:
    case Kernel::kAvx2:
      return false;
#endif
  }
  return false;
}

// A function-local static is initialised once even with several threads calling. The order prefers
// AVX2, then SSE2, then kInterleaved, so kOneBlock is never chosen here.
CipherKey::Kernel CipherKey::fastestKernel() {
  // Decided once; the processor does not change under a running program.
  static const Kernel kFastest = isSupported(Kernel::kAvx2)   ? Kernel::kAvx2
                                 : isSupported(Kernel::kSse2) ? Kernel::kSse2
                                                              : Kernel::kInterleaved;
  return kFastest;
}

void CipherKey::decipherBlocks(const void* in, void* out, uint32_t blocks) const {
  decipherBlocks(fastestKernel(), in, out, blocks);
}

// SSE2 and AVX2 in builds without the x86 kernels, and any value outside the enumerators, fall out
// of the switch to the interleaved kernel.
void CipherKey::decipherBlocks(Kernel kernel, const void* in, void* out, uint32_t blocks) const {
  const unsigned char* from = static_cast<const unsigned char*>(in);
  unsigned char* to = static_cast<unsigned char*>(out);
  switch (kernel) {
    case Kernel::kOneBlock:
      decipherEach(k_, from, to, blocks);
      return;
    case Kernel::kInterleaved:
      decipherInterleaved(k_, from, to, blocks);
      return;
#ifdef VANTOREL_CIPHER_X86
    case Kernel::kSse2:
      decipherSse2(k_, from, to, blocks);
      return;
    case Kernel::kAvx2:
      decipherAvx2(k_, from, to, blocks);
      return;
#else
    case Kernel::kSse2:
    case Kernel::kAvx2:
      break;
#endif
  }
  decipherInterleaved(k_, from, to, blocks);
}
