// Phrase files that outrun the reader: a regular file that keeps growing
// and a FIFO fed as fast as a writer can. The window comes within a few
// seconds, with a phrase, and the program holds far less than the writer
// offered.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

#include "display/harness.h"
#include "e2e/label_picture.h"
#include "e2e/running_program.h"

using namespace harness;
using namespace e2e;

namespace {

const std::string kPhrase(10, 'H');

// Runs `step` on a thread of its own until destroyed or `step` says false.
class Writer {
public:
  template <class Step>
  explicit Writer(Step step)
      : thread_([this, step]() mutable {
          while (!stop_ && step()) {
          }
        }) {}
  ~Writer() {
    stop_ = true;
    thread_.join();
  }

private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Without the sanitizers, an address-space limit keeps a reading that
// follows the writer from taking half of the machine's memory.
ProgramOptions Options() {
  ProgramOptions options = WithPhrases(std::nullopt);
  if (!kSanitized) options.limits = {{RLIMIT_AS, rlim_t{4} << 30}};
  return options;
}

void ExpectWindowSoonAndSmall(Program& program) {
  Clock::duration took{};
  const auto window = StartAndWait(program, &took, 20s);
  ASSERT_TRUE(window) << program.Stderr();
  EXPECT_LT(took, 10s);
  EXPECT_TRUE(WaitUntilShown(kPhrase)) << DescribeScreen();
  // Some 20 MB for the program and its toolkit, 64 MiB for a pipe's text
  // and its offsets: the writer offered gigabytes.
  // The most the program held at any time.
  const long peak_kb = StatusField(program.pid(), "VmHWM");
  EXPECT_LT(peak_kb, (kSanitized ? 600 : 200) * 1024) << "kB";
  ExpectRunningQuietly(program, *window);
}

// A file that grows while it is read (here by 64 MB every millisecond, as
// holes that read as NULs, from the program's first read on) is read as it
// was at open.
TEST(EndlessSource, GrowingFileIsReadAsItWasAtOpen) {
  Program program(Options());
  std::string text;
  while (text.size() < (8 << 20)) text += kPhrase + "\n";
  std::ofstream(program.phrase_file(), std::ios::binary) << text;
  const int fd = open(program.phrase_file().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int reads = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(reads, 0);
  ASSERT_GE(inotify_add_watch(reads, program.phrase_file().c_str(), IN_ACCESS), 0);
  off_t size = static_cast<off_t>(text.size());
  std::atomic<bool> read_from{false};
  Writer grower([&] {
    if (!read_from) { // the size at open stays the one written
      pollfd ready{reads, POLLIN, 0};
      read_from = poll(&ready, 1, 100) == 1;
      return true;
    }
    size += 64 << 20;
    if (ftruncate(fd, size) != 0 || size > (off_t{64} << 30)) return false;
    usleep(1000);
    return true;
  });
  ExpectWindowSoonAndSmall(program);
  EXPECT_TRUE(read_from);
  close(reads);
  close(fd);
}

// A FIFO that a writer fills as fast as it can, for as long as the test
// runs.
TEST(EndlessSource, FifoFedAsFastAsAWriterCanIsCut) {
  Program program(Options());
  ASSERT_EQ(mkfifo(program.phrase_file().c_str(), 0644), 0);
  // Read and write: the open does not wait for a reader, and the writer stays.
  const int fd = open(program.phrase_file().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string chunk;
  while (chunk.size() < (64 << 10)) chunk += kPhrase + "\n";
  Writer feeder([&] {
    // Whole chunks of whole lines; a full pipe waits a moment.
    if (write(fd, chunk.data(), chunk.size()) < 0 && errno == EAGAIN) usleep(100);
    return true;
  });
  ExpectWindowSoonAndSmall(program);
  close(fd);
}

} // namespace
