// LzmaDecoder decodes raw LZMA1 data (see LzmaFormat.md) from a caller's
// input buffer into a caller's dictionary buffer. It can stop and resume at
// any input or output byte: a call takes what input it is given (holding
// back, inside the decoder, the few bytes of a symbol that is not yet whole)
// and decodes until the output limit, the end of the input, an end marker or
// damage.
//
//   LzmaDecoder::Properties properties;
//   if (!LzmaDecoder::parseProperties(header, &properties)) fail();
//   LzmaDecoder decoder(properties);              // may raise std::bad_alloc
//   size_t position = 0, used = inputLength;
//   LzmaDecoder::Result result =
//       decoder.decode(buffer, bufferSize, &position, limit, input, &used);
//
// The dictionary buffer is the caller's. The decoder writes output at
// *position up to `limit` and refers back into the bytes before it, wrapping
// around at the buffer's end: a buffer that the caller starts over from
// position 0 must be at least the dictionary size long; one that never
// starts over may grow between calls (the caller copies its bytes to the
// larger buffer). A distance that reaches beyond what was decoded, beyond
// the dictionary or beyond the buffer is damage.
//
// Threads: one decoder is used by one thread at a time.
#ifndef VANTOREL_ARCHIVE_LZMADECODER_H
#define VANTOREL_ARCHIVE_LZMADECODER_H

#include <cstddef>
#include <cstdint>
#include <memory>

class LzmaDecoder {
 public:
  // The five bytes that lead raw LZMA1 data in an LZMA-alone header.
  struct Properties {
    uint32_t lc = 3;  // literal context bits, 0 to 8
    uint32_t lp = 0;  // literal position bits, 0 to 4
    uint32_t pb = 2;  // position bits, 0 to 4
    // How far back a match may reach; at least kMinDictionarySize.
    uint32_t dictionarySize = kMinDictionarySize;
  };
  static constexpr uint32_t kPropertiesSize = 5;
  // Smaller dictionary sizes in a header count as this one.
  static constexpr uint32_t kMinDictionarySize = 4096;
  // A properties byte is (pb * 5 + lp) * 9 + lc: below 9 * 5 * 5.
  static constexpr uint32_t kPropertiesByteLimit = 225;

  // Reads `bytes` (kPropertiesSize of them); false when the properties byte
  // is kPropertiesByteLimit or more.
  static bool parseProperties(const unsigned char* bytes, Properties* properties);

  // How a call ended.
  enum class Result {
    kLimitReached,  // the output reached `limit`; more may follow
    kNeedsInput,    // every input byte was taken; more may follow
    kEndMarker,     // the data ended with an end marker; nothing follows
    kDamaged,       // the data is damaged; the decoder is unusable
  };

  // The decoding steps that make a decoder fast, each of which can be left
  // out to measure what it brings (scripts/bench). kDefault is every step
  // that this build has; kPortable is the same without assembly, the path of
  // every build that has none.
  enum class Variant {
    kSimple,      // one symbol per step, the state reloaded for each
    kRun,         // + a run of symbols with the state in registers and no
                  //   input check per bit, while input and room are ample
    kWideCopy,    // + match copies 8 bytes at a time where the distance allows
    kBranchless,  // + bits decoded without a branch on their value (C++)
    kAssembly,    // + the bit loops in x86-64 assembly (as kBranchless elsewhere)
    kPortable = kBranchless,
    kDefault = kAssembly,
  };
  // Whether kAssembly has assembly of its own in this build.
  static bool hasAssembly();

  // Allocates the probabilities: about 4 KiB of fixed models and
  // 0x600 << (lc + lp) bytes of literal coders (6 MiB at most); raises
  // std::bad_alloc when it cannot.
  explicit LzmaDecoder(const Properties& properties, Variant variant = Variant::kDefault);
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;
  ~LzmaDecoder();

  // Decodes input[0 .. *inputLength) into dictionary[*position .. limit),
  // then sets *inputLength to the input bytes taken and *position past the
  // output. After kDamaged, *position ends at the last good byte: nothing
  // decoded after the damage is there. Once kEndMarker or kDamaged was
  // returned, every later call returns it again and takes nothing.
  // REQUIRES: *position <= limit <= bufferSize, bufferSize > 0.
  Result decode(unsigned char* dictionary, size_t bufferSize, size_t* position, size_t limit,
                const unsigned char* input, size_t* inputLength);

  // The bytes decoded so far (the end of a match cut off by `limit` is not
  // yet decoded).
  uint64_t decodedSize() const { return total_; }

  // The most input bytes one symbol takes, the end marker's closing byte
  // included: within a run the decoder reads without checking while at
  // least this many remain.
  static constexpr uint32_t kMaxSymbolInput = 21;
  // The longest match.
  static constexpr uint32_t kMaxMatchLength = 273;
  // A buffer that starts over should be at least this much longer than the
  // dictionary: the decoder may then write up to this many bytes past a
  // match (bytes no match can reach any more, overwritten later), which
  // lets it copy matches without testing their length byte by byte.
  static constexpr uint32_t kWriteSlack = 16;

 private:
  struct Model;
  struct Shape;
  // The state between two symbols: the state machine (0 to 11) and the four
  // most recent distances, each one less than the distance it stands for.
  struct Machine {
    uint32_t state = 0;
    uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
  };

  // Decodes one symbol at `position` of the dictionary, `total` bytes after
  // the start, its match reaching at most `window` bytes back; see the
  // definition.
  template <class Coder>
  static uint32_t decodeSymbol(Coder& coder, Machine& machine, Model& model, uint16_t* literals,
                               Shape shape, unsigned char* dictionary, size_t bufferSize,
                               size_t position, uint64_t total, uint32_t window);
  // The properties in the form decodeSymbol takes them.
  Shape shape() const;
  // Runs of symbols while input and room are ample (the fast loop).
  template <class Coder, bool kWideCopy>
  void run(unsigned char* dictionary, size_t bufferSize, size_t* position, size_t limit,
           const unsigned char* input, size_t inputLength, size_t* used);

  // The careful step near either end: one symbol, whose input is first
  // checked to be there whole; false, with the input kept back in held_,
  // when it is not. A symbol may need no new input at all: the coder holds
  // four bytes ahead.
  bool step(unsigned char* dictionary, size_t bufferSize, size_t* position, size_t limit,
            const unsigned char* input, size_t inputLength, size_t* used);
  // Takes the range coder's first five bytes, across calls; false while
  // they are not all there.
  bool startCoder(const unsigned char* input, size_t inputLength, size_t* used);
  // Copies what is left of a match cut off by a limit.
  void finishMatch(unsigned char* dictionary, size_t bufferSize, size_t* position, size_t limit);
  // How far back a match may reach now: the bytes decoded, at most the
  // dictionary and the buffer.
  uint32_t window(size_t bufferSize) const;

  const Properties properties_;
  const Variant variant_;
  // The probabilities, each the chance of a 0 bit in 2048ths: the fixed
  // models, and 0x300 << (lc + lp) of the literal coders. Owned.
  std::unique_ptr<Model> model_;
  std::unique_ptr<uint16_t[]> literals_;

  // The range coder.
  uint32_t range_ = 0xFFFFFFFF;
  uint32_t code_ = 0;
  Machine machine_;
  // Bytes decoded since the start.
  uint64_t total_ = 0;
  // The bytes of a match that a limit cut off, still to copy.
  uint32_t pendingLength_ = 0;
  // Input bytes kept back: the start of the range coder (until five) or of
  // a symbol whose input was not yet whole.
  unsigned char held_[kMaxSymbolInput];
  uint32_t heldCount_ = 0;
  bool started_ = false;
  // kEndMarker or kDamaged once reached; kNeedsInput while decoding goes on.
  Result end_ = Result::kNeedsInput;
};

#endif  // VANTOREL_ARCHIVE_LZMADECODER_H
