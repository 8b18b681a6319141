#include "archive/LzmaInputStream.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "io/ByteOrder.h"
#include "lang/Exception.h"
#include "lang/String.h"

namespace {

const char kInvalidHeader[] = "data corrupt (invalid header)";
const char kAllocateProbsFailed[] = "data corrupt (LzmaDec_AllocateProbs)";
const char kDecodeFailed[] = "data corrupt (LzmaDec_DecodeToDic)";
const char kNoRoom[] = "not enough memory for the LZMA dictionary (";

// The LZMA-alone header: the decoder's properties (the properties byte and
// the 32-bit dictionary size), then the 64-bit uncompressed size, of which
// the low 32 bits are used. All little-endian.
constexpr uint32_t kHeaderSize = 13;
constexpr uint32_t kSizeOffset = LzmaDecoder::kPropertiesSize;

// The dictionary buffer's first size; it doubles as output arrives.
constexpr uint64_t kFirstDictionarySize = 64 * 1024;
}  // namespace

LzmaInputStream::LzmaInputStream(InputStream* in)
    : FilterInputStream(in), input_(new unsigned char[kInputSize]) {
  // A source may deliver the header in pieces; only its end makes it short.
  unsigned char header[kHeaderSize];
  uint32_t got = 0;
  while (got < kHeaderSize) {
    int count = in_->read(header + got, kHeaderSize - got);
    if (count < 1) throw Exception(kInvalidHeader);
    got += static_cast<uint32_t>(count);
  }
  LzmaDecoder::Properties properties;
  if (!LzmaDecoder::parseProperties(header, &properties)) throw Exception(kAllocateProbsFailed);
  try {
    decoder_.reset(new LzmaDecoder(properties));
  } catch (const std::bad_alloc&) {
    throw Exception(kAllocateProbsFailed);
  }
  remaining_ = undecoded_ = loadLittleEndian32(header + kSizeOffset);
  // A stream no longer than its dictionary never starts its buffer over;
  // a longer one gets the slack that lets the decoder copy matches fast.
  dictionaryLimit_ = undecoded_ <= properties.dictionarySize
                         ? undecoded_
                         : uint64_t{properties.dictionarySize} + LzmaDecoder::kWriteSlack;
  if (dictionaryLimit_ != 0) grow(std::min<uint64_t>(dictionaryLimit_, kFirstDictionarySize));
}

LzmaInputStream::~LzmaInputStream() = default;

void LzmaInputStream::close() { remaining_ = 0; }

int LzmaInputStream::read(void* buffer, uint32_t length) {
  if (length == 0) return 0;
  if (remaining_ == 0) return -1;
  if (readPosition_ == decodedPosition_) {
    decode();
    if (readPosition_ == decodedPosition_) {
      if (result_ == LzmaDecoder::Result::kDamaged) throw Exception(kDecodeFailed);
      // The input has run out: at the source's end, or where it failed.
      if (sourceFailure_) std::rethrow_exception(sourceFailure_);
      return -1;
    }
  }
  uint32_t count = static_cast<uint32_t>(std::min<size_t>(
      {decodedPosition_ - readPosition_, remaining_, length, static_cast<uint32_t>(INT_MAX)}));
  memcpy(buffer, dictionary_.get() + readPosition_, count);
  readPosition_ += count;
  remaining_ -= count;
  return static_cast<int>(count);
}

bool LzmaInputStream::refill() {
  if (sourceDone_) return false;
  inputPosition_ = 0;
  inputAvailable_ = 0;
  try {
    int count = in_->read(input_.get(), kInputSize);
    if (count < 1) {
      sourceDone_ = true;
      return false;
    }
    inputAvailable_ = static_cast<uint32_t>(count);
  } catch (...) {
    sourceFailure_ = std::current_exception();
    sourceDone_ = true;
    return false;
  }
  return true;
}

void LzmaInputStream::decode() {
  while (result_ != LzmaDecoder::Result::kEndMarker && result_ != LzmaDecoder::Result::kDamaged &&
         undecoded_ != 0) {
    if (decodedPosition_ == dictionarySize_) makeRoom();
    // Once the source has nothing more, the decoder is still called: the
    // last symbols may need no input beyond what it has taken.
    bool last = inputAvailable_ == 0 && !refill();
    // Never beyond the header's size: what follows is not decoded.
    size_t limit = std::min<size_t>(dictionarySize_, decodedPosition_ + undecoded_);
    size_t before = decodedPosition_;
    size_t used = inputAvailable_;
    result_ = decoder_->decode(dictionary_.get(), dictionarySize_, &decodedPosition_, limit,
                               input_.get() + inputPosition_, &used);
    inputPosition_ += static_cast<uint32_t>(used);
    inputAvailable_ -= static_cast<uint32_t>(used);
    undecoded_ -= static_cast<uint32_t>(decodedPosition_ - before);
    if (decodedPosition_ != readPosition_ || last) break;
  }
  // After an end marker nothing more will come, whatever the header said and
  // whatever follows in the source.
  if (result_ == LzmaDecoder::Result::kEndMarker) {
    remaining_ = std::min(remaining_, static_cast<uint32_t>(decodedPosition_ - readPosition_));
  }
}

void LzmaInputStream::grow(uint64_t size) {
  unsigned char* larger = nullptr;
  if (size <= SIZE_MAX) larger = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
  if (larger == nullptr) {
    throw Exception(String(kNoRoom) + String::valueOf(size) + " bytes)");
  }
  // Before the buffer first starts over, the decoder refers back only into
  // what it has written so far, all of which moves to the larger buffer.
  if (decodedPosition_ != 0) memcpy(larger, dictionary_.get(), decodedPosition_);
  dictionary_.reset(larger);
  dictionarySize_ = static_cast<size_t>(size);
}

void LzmaInputStream::makeRoom() {
  if (dictionarySize_ < dictionaryLimit_) {
    grow(std::min<uint64_t>(dictionaryLimit_, uint64_t{dictionarySize_} * 2));
  } else {
    // Everything decoded has been handed out: the buffer is reused from its
    // start, as a ring.
    decodedPosition_ = 0;
    readPosition_ = 0;
  }
}
