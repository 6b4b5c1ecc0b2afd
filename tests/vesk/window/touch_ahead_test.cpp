// Touching a buffer ahead on a thread (vesk/ui/native/prefault.h): afterwards the caller's own
// writes find every page mapped, the buffer holds what it held, a buffer that cannot be written is
// left alone, and no buffer is touched after its owner has taken it back.

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "vesk/ui/native/prefault.h"

namespace vesk_ui::native {
namespace {

const std::size_t kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

long thread_faults() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

bool kernel_maps_ahead() {
  void* probe = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const bool ok = probe != MAP_FAILED && ::madvise(probe, kPage, MADV_POPULATE_WRITE) == 0;
  if (probe != MAP_FAILED) ::munmap(probe, kPage);
  return ok;
}

// A shared file of `pages` pages, each byte set from its offset, mapped with `prot`.
struct PatternFile {
  int fd = -1;
  unsigned char* data = nullptr;
  std::size_t bytes = 0;
  PatternFile(std::size_t pages, int prot) : bytes(pages * kPage) {
    fd = ::memfd_create("touch-ahead-test", MFD_CLOEXEC);
    std::vector<unsigned char> content(bytes);
    for (std::size_t i = 0; i < bytes; ++i) content[i] = static_cast<unsigned char>(i * 7 + i / kPage);
    if (fd < 0 || ::pwrite(fd, content.data(), bytes, 0) != static_cast<ssize_t>(bytes)) return;
    void* m = ::mmap(nullptr, bytes, prot, MAP_SHARED, fd, 0);
    if (m != MAP_FAILED) data = static_cast<unsigned char*>(m);
  }
  ~PatternFile() {
    if (data) ::munmap(data, bytes);
    if (fd >= 0) ::close(fd);
  }
  bool holds_its_pattern() const {
    for (std::size_t i = 0; i < bytes; ++i) {
      if (data[i] != static_cast<unsigned char>(i * 7 + i / kPage)) return false;
    }
    return true;
  }
};

// The window's picture is a shared segment, or (without shared memory) fresh heap; the caller's
// range need not start or end on a page.
TEST(TouchAhead, TheCallersWritesFindEveryPageMappedAndTheBytesKept) {
  if (!kernel_maps_ahead()) GTEST_SKIP() << "this kernel does not map pages ahead (before Linux 5.14)";
  constexpr std::size_t kPages = 1024;  // a 1280x800 picture
  for (const bool shared : {true, false}) {
    for (const std::size_t skew : {std::size_t{0}, std::size_t{100}}) {
      SCOPED_TRACE(std::string(shared ? "shared file" : "fresh anonymous memory") + ", skew " + std::to_string(skew));
      std::optional<PatternFile> file;
      unsigned char* data = nullptr;
      if (shared) {
        file.emplace(kPages, PROT_READ | PROT_WRITE);
        ASSERT_NE(file->data, nullptr);
        data = file->data;
      } else {
        void* m = ::mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(m, MAP_FAILED);
        data = static_cast<unsigned char*>(m);
      }
      {
        TouchAhead touch;
        touch.start(data + skew, kPages * kPage - 2 * skew);
        touch.finish();
      }
      if (shared) {
        EXPECT_TRUE(file->holds_its_pattern());
      } else {
        bool zero = true;
        for (std::size_t i = 0; i < kPages * kPage; ++i) zero = zero && data[i] == 0;
        EXPECT_TRUE(zero);
      }
      // Every whole page inside the range, written as the first frame writes it.
      const long before = thread_faults();
      for (std::size_t p = (skew ? 1 : 0); p < kPages - (skew ? 1 : 0); ++p) data[p * kPage + 1] ^= 0xff;
      EXPECT_LT(thread_faults() - before, 16) << "pages still faulted in by the caller's writes";
      if (!shared) ::munmap(data, kPages * kPage);
    }
  }
}

// A mapping that cannot be written is refused by the kernel at once; a thread that wrote to it
// regardless would bring the process down.
TEST(TouchAhead, NothingIsTouchedWhereTheKernelRefusesToMapAhead) {
  PatternFile file(256, PROT_READ);
  ASSERT_NE(file.data, nullptr);
  TouchAhead touch;
  touch.start(file.data, file.bytes);
  touch.finish();
  EXPECT_TRUE(file.holds_its_pattern());
}

// The buffer is its owner's again once `finish` returns, and the destructor and a new `start`
// finish first: unmapping right after either must never meet the thread still writing.
TEST(TouchAhead, NoBufferIsTouchedAfterItIsTakenBack) {
  constexpr std::size_t kBytes = std::size_t{64} << 20;  // long enough that the thread is still at it
  const auto fresh = [] {
    void* m = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(m, MAP_FAILED);
    return m;
  };
  for (int round = 0; round < 3; ++round) {
    void* first = fresh();
    void* second = fresh();
    ASSERT_NE(first, MAP_FAILED);
    ASSERT_NE(second, MAP_FAILED);
    {
      TouchAhead touch;
      touch.start(first, kBytes);
      touch.start(second, kBytes);  // finishes the first
      ::munmap(first, kBytes);
    }  // finishes the second
    ::munmap(second, kBytes);
  }
}

}  // namespace
}  // namespace vesk_ui::native
