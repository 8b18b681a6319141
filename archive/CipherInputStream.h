// CipherInputStream descrambles the stream it wraps while it is read: every
// 8-byte block is deciphered with TEA under one key (see CipherKey).
//
//   FileInputStream file(path);
//   CipherInputStream plain(&file);  // the default key
//   LzmaInputStream archive(&plain);
//
// Small reads are served from one deciphered chunk of up to 128 bytes; a
// read of 128 bytes or more takes its whole blocks straight from the source
// into the caller's buffer and deciphers them there, many blocks at a time.
// A read() returns as many bytes as asked unless the source ends, or one of
// its reads comes back with less than asked (a pipe with nothing more at
// hand): then it returns what has arrived, so that a writer that pauses
// holds back nothing already written. A source may return blocks in pieces
// (a pipe, a terminal): the stream reads on until it holds whole blocks, and
// only a partial block at the very end of the source is handed out as far
// as it goes (its missing bytes deciphered as zeros). A stream written by
// CipherOutputStream always ends on a whole block.
//
// Runs on a read-ahead worker in the install.data chain (InstallDataReader);
// it holds no String.
//
// Borrows the wrapped stream, which must outlive it; close() closes it.
#ifndef VANTOREL_ARCHIVE_CIPHERINPUTSTREAM_H
#define VANTOREL_ARCHIVE_CIPHERINPUTSTREAM_H

#include <cstdint>

#include "archive/CipherKey.h"
#include "io/FilterInputStream.h"

class CipherInputStream : public FilterInputStream {
 public:
  // Deciphers with the default key.
  explicit CipherInputStream(InputStream* in) : FilterInputStream(in) {}
  CipherInputStream(InputStream* in, const CipherKey& key) : FilterInputStream(in), key_(key) {}

  // `length` bytes unless the source ends first or has no more at hand
  // (see above); -1 when the source is at its end and nothing is buffered. A length of 0 returns 0
  // while deciphered bytes are waiting, else -1.
  int read(void* buffer, uint32_t length) override;

 private:
  // The most bytes asked of the source at once: 16 blocks.
  static constexpr uint32_t kChunkSize = 128;

  // Reads the next chunk of whole blocks (or the source's last bytes) into
  // plain_ and deciphers it; returns whether the source delivered anything.
  bool fill();
  // Reads up to `most` bytes (a multiple of 8) from the source into `to`,
  // going on until they end on a whole block or the source ends, and
  // deciphers them in place; returns the count, 0 at the end of the source.
  uint32_t readBlocks(unsigned char* to, uint32_t most);

  CipherKey key_;
  // The deciphered chunk.
  unsigned char plain_[kChunkSize];
  // The next byte of plain_ to hand out; position_ <= count_.
  uint32_t position_ = 0;
  // The valid bytes in plain_.
  uint32_t count_ = 0;
};

#endif  // VANTOREL_ARCHIVE_CIPHERINPUTSTREAM_H
