#include "archive/InstallDataReader.h"

InstallDataReader::InstallDataReader(const String& path)
    : file_(new FileInputStream(path)),
      cipher_(file_.get()),
      descrambled_(&cipher_, kDescrambledChunk, kDescrambledChunks),
      stopFile_{file_.get()},
      lzma_(&descrambled_),
      decoded_(&lzma_, kDecodedChunk, kDecodedChunks),
      declared_(lzma_.getRemaining()) {}

InstallDataReader::InstallDataReader(InputStream* source)
    : cipher_(source),
      descrambled_(&cipher_, kDescrambledChunk, kDescrambledChunks),
      stopFile_{file_.get()},
      lzma_(&descrambled_),
      decoded_(&lzma_, kDecodedChunk, kDecodedChunks),
      declared_(lzma_.getRemaining()) {}

InstallDataReader::~InstallDataReader() {
  // The members then go bottom up: the decoder's worker is joined first,
  // then the descrambler's, each able to finish now that the file is
  // stopped.
  if (file_) file_->stop();
}
