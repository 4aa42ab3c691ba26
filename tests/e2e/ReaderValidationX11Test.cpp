// SPDX-License-Identifier: GPL-3.0-or-later
// Reader validation end to end: the real X11 window access and the fake reader program
// on an Xvfb display (run once bare and once under a reparenting window manager).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "../unit/TestSupport.h"
#include "count/ReaderValidation.h"
#include "platform/x11/X11Windows.h"

extern char** environ;

namespace quorvel::test {
namespace {

// The whole check at once, stepped as the window's loop steps it.
int ValidateWithReader(ReaderValidator& validator, const std::string& readerPath,
                       const std::string& path) {
  validator.Begin(readerPath, path);
  while (!validator.Poll()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(validator.NextPollMs()));
  }
  return validator.Verdict();
}

class ReaderValidationX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    windows_ = OpenX11Windows();
    ASSERT_NE(windows_, nullptr) << "needs an X display (run under tests/e2e/with-xvfb.sh)";
    log_ = dir_.path() + "/reader.log";
    ::setenv("FAKE_READER_LOG", log_.c_str(), 1);
    timing_.pollMs = 50;  // the same rounds, quicker; still 2.5 s for a window to appear
  }
  void TearDown() override {
    for (pid_t pid : spawned_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  std::string Pdf(const std::string& name) { return dir_.Write(name, "%PDF-1.4\n"); }

  // Starts the fake reader with a single window of this title and waits until it shows.
  void OpenStray(const std::string& title, bool stubborn = false) {
    std::vector<std::string> args{QUORVEL_FAKE_READER, "--title", title};
    if (stubborn) args.push_back("--ignore-close");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    spawned_.push_back(pid);
    for (int i = 0; i < 200 && !HasWindow(title); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(HasWindow(title)) << title;
  }

  bool HasWindow(const std::string& title) { return windows_->FindByTitle(title).has_value(); }
  bool AnyReaderWindow() {
    for (const WindowInfo& w : windows_->List()) {
      if (w.title.find("Reader") != std::string::npos) return true;
    }
    return false;
  }

  TempDir dir_;
  std::string log_;
  ReaderTiming timing_;
  std::unique_ptr<TopLevelWindows> windows_;
  std::vector<pid_t> spawned_;
};

TEST_F(ReaderValidationX11Test, GoodFileIsValidAfterTheFullWatchAndTheReaderIsClosed) {
  ReaderValidator validator(windows_.get(), timing_);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ValidateWithReader(validator, QUORVEL_FAKE_READER, Pdf("good file.pdf")), 1);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(50 * timing_.pollMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(AnyReaderWindow());
  EXPECT_NE(ReadFile(log_).find("closed good file.pdf - Adobe Reader"), std::string::npos)
      << ReadFile(log_);
}

TEST_F(ReaderValidationX11Test, ErrorBoxesMakeTheFileInvalid) {
  ReaderValidator validator(windows_.get(), timing_);
  EXPECT_EQ(ValidateWithReader(validator, QUORVEL_FAKE_READER, Pdf("bad.pdf")), 0);
  // The "Adobe Reader" box gets the Enter key before it is closed.
  EXPECT_NE(ReadFile(log_).find("enter Adobe Reader"), std::string::npos) << ReadFile(log_);
  EXPECT_EQ(ValidateWithReader(validator, QUORVEL_FAKE_READER, Pdf("bad-acrobat.pdf")), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(AnyReaderWindow());
}

TEST_F(ReaderValidationX11Test, ATallBoxIsNotAnErrorBox) {
  ReaderValidator validator(windows_.get(), timing_);
  EXPECT_EQ(ValidateWithReader(validator, QUORVEL_FAKE_READER, Pdf("bad-tall.pdf")), 1);
}

TEST_F(ReaderValidationX11Test, AMissingReaderGivesMinusOne) {
  ReaderValidator validator(windows_.get(), timing_);
  EXPECT_EQ(ValidateWithReader(validator, dir_.path() + "/no-reader", Pdf("good.pdf")), -1);
}

TEST_F(ReaderValidationX11Test, StrayWindowsAreSweptAndAStubbornOneDoesNotHangTheSweep) {
  OpenStray("Acrobat notes");
  OpenStray("Acrobat stubborn", /*stubborn=*/true);
  ReaderValidator validator(windows_.get(), timing_);
  validator.CloseReaderWindows();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(HasWindow("Acrobat notes"));
  EXPECT_TRUE(HasWindow("Acrobat stubborn"));
  EXPECT_EQ(ValidateWithReader(validator, QUORVEL_FAKE_READER, Pdf("good.pdf")), 1);
}

}  // namespace
}  // namespace quorvel::test
