// LzmaInputStream decompresses an LZMA-alone stream (a 13-byte header, then
// raw LZMA1 data) while it is read.
//
//   CipherInputStream plain(&file);
//   LzmaInputStream archive(&plain);  // reads and checks the header
//   uint32_t total = archive.getRemaining();  // the uncompressed size
//
// The stream ends after exactly the header's uncompressed size (its low 32
// bits), whatever follows in the source, or earlier at an end marker or when
// the source runs out (the reader above notices the shortfall); a size of
// all ones (unknown) runs to the end marker. Failures are Exceptions: "data
// corrupt (invalid header)", "data corrupt (LzmaDec_AllocateProbs)" (a
// properties byte of 225 or more, or no memory for the probabilities) and
// "data corrupt (LzmaDec_DecodeToDic)" (damaged data). Every byte decoded
// before the point where damage is found is handed out first, and nothing
// decoded after it; then every read raises. A failure of the source is
// raised where its bytes would have been needed.
//
// Decoding is done by LzmaDecoder, which fills the dictionary buffer in
// calls of up to 64 KiB of input each.
//
// Memory: a 64 KiB input buffer, the decoder's probabilities, and a
// dictionary buffer that grows as output arrives, up to the header's
// uncompressed size, or for a longer stream up to the dictionary size (and
// 16 bytes of slack, which let the decoder copy matches fast). A hostile header thus cannot make it
// allocate what the data never delivers; a buffer that cannot be had raises "not enough memory for
// the LZMA dictionary (SIZE bytes)". Read through a buffer: each read() hands out bytes from the
// dictionary buffer.
//
// Borrows the wrapped stream, which must outlive it; close() ends this stream
// and leaves the source open.
#ifndef VANTOREL_ARCHIVE_LZMAINPUTSTREAM_H
#define VANTOREL_ARCHIVE_LZMAINPUTSTREAM_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "archive/LzmaDecoder.h"
#include "io/FilterInputStream.h"

class LzmaInputStream : public FilterInputStream {
 public:
  // Reads the header and prepares the decoder; raises when the header is
  // short or its properties are refused.
  explicit LzmaInputStream(InputStream* in);
  LzmaInputStream(const LzmaInputStream&) = delete;
  LzmaInputStream& operator=(const LzmaInputStream&) = delete;
  ~LzmaInputStream() override;

  // Every later read() returns -1; the source stays open.
  void close() override;
  // 1 to `length` bytes, 0 when length is 0, -1 at the end.
  int read(void* buffer, uint32_t length) override;

  // The uncompressed bytes still to come; right after construction, the
  // header's uncompressed size.
  uint32_t getRemaining() const { return remaining_; }

  // The bytes allocated for the dictionary buffer so far (for tests).
  uint32_t dictionaryCapacity() const { return static_cast<uint32_t>(dictionarySize_); }

 private:
  // The compressed bytes read from the source at once.
  static constexpr uint32_t kInputSize = 64 * 1024;

  // Decodes until some output waits, the data has ended or failed, or the
  // input has run out.
  void decode();
  // Moves the dictionary buffer's bytes to a new buffer of `size`; raises
  // "not enough memory for the LZMA dictionary (SIZE bytes)" when that
  // cannot be had.
  void grow(uint64_t size);
  // Called when the dictionary buffer is full and handed out: enlarges it
  // while it is below its final size, else starts it over from its start.
  void makeRoom();
  // Refills the input buffer from the source; false when no input is left.
  bool refill();

  // Owned; never null.
  std::unique_ptr<LzmaDecoder> decoder_;
  // Compressed bytes from the source: kInputSize, owned.
  std::unique_ptr<unsigned char[]> input_;
  // The undecoded bytes in input_, from inputPosition_ on.
  uint32_t inputAvailable_ = 0;
  uint32_t inputPosition_ = 0;
  // The source has ended, or failed (sourceFailure_).
  bool sourceDone_ = false;
  // What the source raised, raised again once the bytes before it are out.
  std::exception_ptr sourceFailure_;
  // The dictionary buffer (owned), its size, and the size it may grow to.
  std::unique_ptr<unsigned char[]> dictionary_;
  size_t dictionarySize_ = 0;
  uint64_t dictionaryLimit_ = 0;
  // The end of the decoded bytes in the dictionary buffer, and the next one
  // to hand out (never beyond it).
  size_t decodedPosition_ = 0;
  size_t readPosition_ = 0;
  // The bytes of the header's size not yet decoded.
  uint32_t undecoded_ = 0;
  // The uncompressed bytes still to hand out.
  uint32_t remaining_ = 0;
  // How the decoder's last call ended: kEndMarker and kDamaged are final.
  LzmaDecoder::Result result_ = LzmaDecoder::Result::kNeedsInput;
};

#endif  // VANTOREL_ARCHIVE_LZMAINPUTSTREAM_H
