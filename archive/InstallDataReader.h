// InstallDataReader is the read side of install.data, built once for every
// reader of it (the installer, installdata's list, verify and extract, the
// fuzz targets and the seed-corpus tool):
//
//   file -> CipherInputStream -> read-ahead -> LzmaInputStream -> read-ahead
//
//   InstallDataReader data(path);                 // reads the LZMA header
//   uint32_t total = data.getDeclaredSize();      // for the percentage
//   ArchiveRead archive(&data.archive(), false);  // the decoded bytes
//
// The descrambler and the decoder each run on a worker thread of their own
// (see ReadAheadInputStream): the decoder, by far the slowest step, gets a
// core with nothing else to do, while the thread that reads archive() checks
// and writes what has been decoded. The streams on the workers share no
// String or Path block with the reader's thread.
//
// Failure: whatever a layer raises reaches the reader of archive() after the
// bytes before it. Destroying the reader first stops the file, so that a
// worker waiting for a pipe or FIFO whose writer stays silent is woken and
// the destructor never waits for that writer.
//
// Made from a path it owns the file; made from a stream it borrows it, and
// the stream must outlive the reader.
#ifndef VANTOREL_ARCHIVE_INSTALLDATAREADER_H
#define VANTOREL_ARCHIVE_INSTALLDATAREADER_H

#include <cstdint>
#include <memory>

#include "archive/CipherInputStream.h"
#include "archive/LzmaInputStream.h"
#include "io/FileInputStream.h"
#include "io/ReadAheadInputStream.h"
#include "lang/String.h"

class InstallDataReader {
 public:
  // Opens `path` ("File open error") and reads the LZMA header through the
  // chain (the decoder's failures on a bad header).
  explicit InstallDataReader(const String& path);
  // Reads install.data's bytes from `source` (borrowed).
  explicit InstallDataReader(InputStream* source);
  InstallDataReader(const InstallDataReader&) = delete;
  InstallDataReader& operator=(const InstallDataReader&) = delete;
  // Stops the file, then each worker, top down.
  ~InstallDataReader();

  // The decoded archive bytes. Read from one thread only.
  InputStream& archive() { return decoded_; }
  // The uncompressed size the LZMA header declares.
  uint32_t getDeclaredSize() const { return declared_; }

  // The ring sizes of the two read-aheads. Both rings are far larger than
  // anything the archive reader holds up the decoder for, and small beside
  // the dictionary and the largest entry.
  static constexpr uint32_t kDescrambledChunk = 64 * 1024;
  static constexpr uint32_t kDescrambledChunks = 16;
  static constexpr uint32_t kDecodedChunk = 256 * 1024;
  static constexpr uint32_t kDecodedChunks = 32;

 private:
  // Owned when made from a path; null otherwise.
  std::unique_ptr<FileInputStream> file_;
  CipherInputStream cipher_;
  ReadAheadInputStream descrambled_;
  // Stops the file before descrambled_ is destroyed when the decoder's
  // constructor raises (the destructor's body does not run then).
  struct StopFile {
    FileInputStream* file;
    ~StopFile() {
      if (file != nullptr) file->stop();
    }
  } stopFile_;
  LzmaInputStream lzma_;
  ReadAheadInputStream decoded_;
  uint32_t declared_;
};

#endif  // VANTOREL_ARCHIVE_INSTALLDATAREADER_H
