/*
 * Gives tests helpers for files, temporary directories, tree removal and ownership changes, and
 * for running code in forked children. Child starts a program with its three standard streams on
 * pipes and uses poll in pump to move input and output. It keeps doing this until both outputs
 * close or a deadline passes, and then reaps the process. PrivateTemporaryDirectory points TMPDIR
 * at a fresh directory, which makeTempDir then uses as its base. chownTree passes its owner to the
 * nftw callback through a file-level global.
 */
#include "tests/support/TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lang/Exception.h"

extern char** environ;

// googletest uses PrintTo overloads for failure messages. Printing by length keeps embedded NUL
// bytes.
void PrintTo(const String& text, std::ostream* out) {
  *out << '"' << std::string(text.data(), text.length()) << '"';
}

namespace testsupport {

std::string str(const String& text) { return std::string(text.data(), text.length()); }

std::string sourceDir() { return VANTOREL_SOURCE_DIR; }
std::string binaryDir() { return VANTOREL_BINARY_DIR; }

// Gives an empty string when the directory is absent, so callers can test for it.
std::string sharedTestData() {
  std::string dir = std::string(VANTOREL_SHARED_DIR) + "/testdata";
  struct stat status;
  return stat(dir.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? dir : std::string();
}

std::string installProgram() { return binaryDir() + "/install"; }
std::string installdataProgram() { return binaryDir() + "/installdata"; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content, int mode) {
  // The file is created as 0600 and gets its final mode only after writing. A read-only mode such
  // as 0444 thus still gets its content, and the umask does not apply to it.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + strerror(errno));
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    // Short writes are continued from where they stopped; a zero or negative return is an error.
    if (n <= 0) {
      close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    done += static_cast<size_t>(n);
  }
  fchmod(fd, static_cast<mode_t>(mode));
  close(fd);
}

namespace {

int makeWritable(const char* path, const struct stat* status, int type, struct FTW*) {
  // Owner rwx is added to directories, including unreadable ones, and the other bits are kept.
  // Returning 0 keeps the walk going.
  if (type == FTW_D || type == FTW_DNR) chmod(path, (status->st_mode & 07777) | 0700);
  return 0;
}

int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
  // With FTW_DEPTH, FTW_DP marks a directory after its contents. Everything else, including
  // symlinks under FTW_PHYS, is unlinked.
  if (type == FTW_DP) {
    rmdir(path);
  } else {
    unlink(path);
  }
  return 0;
}

}  // namespace

void removeTree(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return;
  // lstat means a symlink to a directory is only unlinked, never followed. A missing path is
  // ignored.
  if (!S_ISDIR(status.st_mode)) {
    unlink(path.c_str());
    return;
  }
  // Twice: a directory made writable lets the walk see into the next level.
  for (int pass = 0; pass < 8; ++pass) nftw(path.c_str(), makeWritable, 32, FTW_PHYS);
  nftw(path.c_str(), removeEntry, 32, FTW_PHYS | FTW_DEPTH);
}

std::string makeTempDir(const char* tag) {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/vantorel-" + tag + "-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + strerror(errno));
  }
  char resolved[PATH_MAX];
  // Resolving the path keeps paths comparable when the base is a symlink. If resolving fails, the
  // unresolved path is used.
  if (realpath(buffer.data(), resolved) == nullptr) return buffer.data();
  return resolved;
}

bool exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

mode_t modeOf(const std::string& path) {
  struct stat status;
  // lstat reports a symlink's own mode. A missing path gives 0.
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::string linkText(const std::string& path) {
  std::vector<char> text(PATH_MAX);
  ssize_t n = readlink(path.c_str(), text.data(), text.size());
  // readlink adds no NUL, so the length comes from n. Non-links and missing paths give an empty
  // string.
  return n < 0 ? std::string() : std::string(text.data(), static_cast<size_t>(n));
}

// A fixed-seed xorshift sequence, so equal sizes always give identical bytes.
std::string noise(size_t size) {
  std::string bytes(size, 0);
  uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

int openDescriptorCount() {
  // Asked descriptor by descriptor, as every POSIX system can answer.
  int count = 0;
  long most = sysconf(_SC_OPEN_MAX);
  // sysconf gives -1 when there is no limit. The cap keeps the scan bounded.
  if (most < 0 || most > 65536) most = 65536;
  for (int descriptor = 0; descriptor < most; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1) ++count;
  }
  return count;
}

int inChild(const std::function<void()>& body) {
  // Flushing before fork keeps buffered output from being written by both processes.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    try {
      body();
    } catch (const Exception& e) {
      fprintf(stderr, "unexpected exception: %s\n", e.toString().c_str());
      _exit(2);
    }
    fflush(stdout);
    // _exit skips static destructors and atexit handlers in the child. Exit 2 means an Exception,
    // 1 a test failure, and 0 success. The caller gets -1 if fork or wait fails or the child dies
    // by signal.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void becomeNobody() {
  if (geteuid() != 0) _exit(kSkipStatus);
  // Groups are cleared and the gid is set before the uid, because once the uid changes, the
  // process can no longer change its gid. Exit 3 marks a failure.
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
}

void limitDataGrowth(uint64_t slack) {
  std::ifstream status("/proc/self/status");
  uint64_t dataKiB = 0;
  for (std::string word; status >> word;) {
    if (word == "VmData:") status >> dataKiB;
  }
  if (dataKiB == 0) _exit(kSkipStatus);
  struct rlimit limit;
  if (getrlimit(RLIMIT_DATA, &limit) != 0) _exit(3);
  // VmData is in KiB. With 2048 KiB and a slack of 1048576, the soft limit becomes 2097152 +
  // 1048576 = 3145728 bytes. The hard limit is left alone.
  limit.rlim_cur = static_cast<rlim_t>((dataKiB << 10) + slack);
  if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(3);
}

namespace {

// nftw callbacks take no user argument, so chownTree sets this before each walk.
uid_t gNewOwner = 0;

int giveEntry(const char* path, const struct stat*, int, struct FTW*) {
  // lchown changes a link itself rather than its target, and the uid is used as the gid too.
  lchown(path, gNewOwner, gNewOwner);
  return 0;
}

}  // namespace

void chownTree(const std::string& path, uid_t owner) {
  gNewOwner = owner;
  nftw(path.c_str(), giveEntry, 16, FTW_PHYS);
}

namespace {

// Creates a directory under the inherited TMPDIR and makes it TMPDIR. Later makeTempDir calls then
// land inside it, and TearDown removes all of them together.
class PrivateTemporaryDirectory : public ::testing::Environment {
 public:
  void SetUp() override {
    directory_ = makeTempDir("tmpdir");
    setenv("TMPDIR", directory_.c_str(), 1);
  }
  void TearDown() override { removeTree(directory_); }

 private:
  std::string directory_;
};

}  // namespace

bool usePrivateTemporaryDirectory() {
  static bool registered = false;
  // The static flag limits registration to once per process; googletest takes ownership of the
  // environment.
  if (!registered) ::testing::AddGlobalTestEnvironment(new PrivateTemporaryDirectory);
  registered = true;
  return true;
}

void TempDirTest::SetUp() {
  char cwd[PATH_MAX];
  previous_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
  dir_ = makeTempDir();
  ASSERT_EQ(0, chdir(dir_.c_str()));
  // umask 022 makes the modes of files created by tests predictable.
  previousUmask_ = umask(022);
}

void TempDirTest::TearDown() {
  umask(previousUmask_);
  // The test leaves the directory before removing it, falling back to "/".
  if (chdir(previous_.c_str()) != 0) (void)chdir("/");
  removeTree(dir_);
}

Child::Child(const std::vector<std::string>& argv, const RunOptions& options)
    : input_(options.input), timeoutSeconds_(options.timeoutSeconds) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> env;
  // Inherited entries are kept unless options.env names them. An entry there without a value
  // removes the variable.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (options.env.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : options.env) {
    if (value) env.push_back(name + "=" + *value);
  }
  // All strings are prepared before fork, so the child only calls dup2, close, signal, chdir and
  // execve.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      close(fd);
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    // Exit 126 means chdir failed, and 127 means execve failed. execve does not search PATH.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(options.program.empty() ? args[0] : options.program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
  // A non-blocking write end lets pump avoid stalling on a full pipe. With SIGPIPE ignored,
  // writing to an exited child fails with an error instead of killing the test.
  fcntl(in_, F_SETFL, O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);
  // With nothing to send, stdin closes at once, so the child sees EOF.
  if (input_.empty() && !options.keepInputOpen) {
    close(in_);
    in_ = -1;
  }
  if (options.keepInputOpen && input_.empty()) inputDone_ = 0;
  if (options.keepInputOpen) input_.clear();
}

Child::~Child() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) close(fd);
  }
}

bool Child::pump(int timeoutMs) {
  struct pollfd fds[3];
  int n = 0;
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
  if (in_ >= 0 && inputDone_ < input_.size()) fds[n++] = {in_, POLLOUT, 0};
  if (n == 0) return false;
  int ready = poll(fds, n, timeoutMs);
  // A timeout counts as progress; a poll error returns false.
  if (ready <= 0) return ready == 0;
  for (int i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == in_) {
      ssize_t w = write(in_, input_.data() + inputDone_, input_.size() - inputDone_);
      if (w > 0) inputDone_ += static_cast<size_t>(w);
      // An error other than EAGAIN abandons the rest of the input. Once all input is sent, stdin
      // closes, giving the child EOF.
      if (w < 0 && errno != EAGAIN) inputDone_ = input_.size();
      if (inputDone_ == input_.size()) {
        close(in_);
        in_ = -1;
      }
      continue;
    }
    char buffer[65536];
    ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
    std::string& sink = fds[i].fd == out_ ? result_.out : result_.err;
    if (r > 0) {
      sink.append(buffer, static_cast<size_t>(r));
    } else if (r == 0 || errno != EINTR) {
      if (fds[i].fd == out_) {
        close(out_);
        out_ = -1;
      } else {
        close(err_);
        err_ = -1;
      }
    }
  }
  return true;
}

bool Child::waitForOutput(const std::string& text, int timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Only accumulated stdout is searched. It gives up at the deadline or once both outputs have
  // closed.
  while (result_.out.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (out_ < 0 && err_ < 0) return false;
    pump(100);
  }
  return true;
}

void Child::answer(const std::string& text) {
  input_ = text;
  inputDone_ = 0;
  // New input is sent only while stdin is open; an empty answer closes it.
  if (input_.empty() && in_ >= 0) {
    close(in_);
    in_ = -1;
  }
}

void Child::closeOutput() {
  if (out_ < 0) return;
  // After this, the child's writes to stdout raise SIGPIPE, which it restored to the default.
  close(out_);
  out_ = -1;
}

bool Child::running() {
  if (reaped_) return false;
  // The status is kept so that wait() does not reap the process twice.
  pid_t r = waitpid(pid_, &waitStatus_, WNOHANG);
  if (r == pid_) reaped_ = true;
  return !reaped_;
}

RunResult Child::wait() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
  // On timeout, the child is killed and timedOut is set; the outputs may then still be open.
  while (out_ >= 0 || err_ >= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      result_.timedOut = true;
      kill(pid_, SIGKILL);
      break;
    }
    pump(100);
  }
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  if (!reaped_) {
    if (result_.timedOut) kill(pid_, SIGKILL);
    // waitpid is retried on EINTR. Only one of status and signal gets set, depending on how the
    // child ended.
    while (waitpid(pid_, &waitStatus_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  if (WIFEXITED(waitStatus_)) {
    result_.status = WEXITSTATUS(waitStatus_);
  } else if (WIFSIGNALED(waitStatus_)) {
    result_.signal = WTERMSIG(waitStatus_);
  }
  return result_;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  Child child(argv, options);
  return child.wait();
}

}  // namespace testsupport
