// FileInputStream reads a file through the stream interface, one system call
// per read (place a BufferedInputStream over it for small reads). Made from a
// path it opens the file read-only and owns the descriptor; made from a
// descriptor it only borrows it.
//
// Threads: reads may run on a read-ahead worker. The stream then holds no
// String that the thread which made it also holds (a path is copied into a
// block of its own), and stop() may be called from any thread: it wakes a
// read that waits for a pipe, FIFO, socket or terminal to deliver, so that
// whoever joins the worker never waits for a writer that stays silent.
#ifndef VANTOREL_IO_FILEINPUTSTREAM_H
#define VANTOREL_IO_FILEINPUTSTREAM_H

#include <atomic>

#include "io/InputStream.h"
#include "io/RandomAccessFile.h"

class FileInputStream : public InputStream {
 public:
  // Borrows `descriptor`.
  explicit FileInputStream(int descriptor) : file_(descriptor) {}
  // Raises "File open error" when the file cannot be opened.
  explicit FileInputStream(const String& path);
  FileInputStream(const FileInputStream&) = delete;
  FileInputStream& operator=(const FileInputStream&) = delete;
  ~FileInputStream() override;

  void close() override { file_.close(); }
  // As RandomAccessFile::read; after stop(), raises "File read error: NAME:
  // Operation canceled".
  int read(void* buffer, uint32_t length) override;

  // Makes the read in progress, if it waits for data, and every later read
  // fail. Safe to call from another thread than the reader's.
  void stop();

  RandomAccessFile& getFile() { return file_; }

 private:
  RandomAccessFile file_;
  // For a file whose reads can wait indefinitely (anything but a regular
  // file or a directory, opened by path): a pipe whose read end a read
  // waits on beside the file, and whose write end stop() writes to. -1
  // otherwise.
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopped_{false};
};

#endif  // VANTOREL_IO_FILEINPUTSTREAM_H
