#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/FileInputStream.h"
#include "io/FileOutputStream.h"

// The name is copied, not shared: a worker thread that raises a read error
// copies it into the exception.
FileInputStream::FileInputStream(const String& path)
    : file_(String(path.data(), path.length()), O_RDONLY) {
  struct stat status;
  if (fstat(file_.getDescriptor(), &status) == 0 &&
      (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
    return;
  }
  if (pipe(wake_) != 0) RandomAccessFile::raise("open", path);
  for (int end : wake_) fcntl(end, F_SETFD, FD_CLOEXEC);
}

FileInputStream::~FileInputStream() {
  for (int end : wake_) {
    if (end >= 0) ::close(end);
  }
}

int FileInputStream::read(void* buffer, uint32_t length) {
  if (!stopped_.load(std::memory_order_acquire) && wake_[0] >= 0 && length != 0) {
    // Waits for the file or for stop(), whichever comes first. An
    // interrupted wait fails like an interrupted read.
    struct pollfd waits[2] = {{file_.getDescriptor(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) {
      throw RandomAccessFile::Exception("File read error", errno, file_.getName());
    }
  }
  if (stopped_.load(std::memory_order_acquire)) {
    throw RandomAccessFile::Exception("File read error", ECANCELED, file_.getName());
  }
  return file_.read(buffer, length);
}

void FileInputStream::stop() {
  stopped_.store(true, std::memory_order_release);
  if (wake_[1] >= 0) {
    char byte = 0;
    ssize_t written = write(wake_[1], &byte, 1);
    (void)written;  // a full pipe already wakes the reader
  }
}

FileOutputStream::FileOutputStream(const String& path)
    : file_(path, O_WRONLY | O_CREAT | O_TRUNC) {}
