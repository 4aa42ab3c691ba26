// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TestSupport.h"
#include "support/Spawn.h"
#include "support/UniqueFd.h"

namespace quorvel {
// Checks what a child started by Spawn inherits and how its end is reported. RunShell runs a
// script under /bin/sh with descriptor 1 on a pipe, reads to end of file and then reaps the child,
// so a case can compare status and output together. Other tests call Spawn directly for programs
// that cannot run, for a child that outlives its owner's scope, and for the descriptor that
// signals an exit. This printer makes gtest show an ExitStatus in words.
static void PrintTo(const ExitStatus& status, std::ostream* out) { *out << status.Describe(); }
}  // namespace quorvel

namespace quorvel::test {
namespace {

// Runs `script` under /bin/sh with `options` and returns how it ended and what it wrote
// on descriptor 1.
struct Ran {
  ExitStatus status;
  std::string output;
};

// In a case's descriptors, the parent descriptor that stands for the capture pipe.
constexpr int kCapture = -2;

Ran RunShell(const std::string& script, SpawnOptions options) {
  int fds[2];
  // With O_CLOEXEC neither end of the pipe stays open in the child under its old number, where a
  // spare write end could delay end of file.
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  options.argv = {"/bin/sh", "-c", script};
  for (auto& [child, parent] : options.descriptors) {
    // The pipe did not exist when the case was configured, so its placeholder is replaced only
    // now. It is -2 because -1 already asks for the null device.
    if (parent == kCapture) parent = writeEnd.get();
  }
  options.descriptors.emplace_back(1, writeEnd.get());
  SpawnResult started = Spawn(options);
  EXPECT_EQ(started.error, 0) << std::strerror(started.error);
  // The parent's own write end must go before the loop below, or read would wait for ever after
  // the child had finished.
  writeEnd.Reset();
  Ran ran;
  char buffer[256];
  // Reading to the end comes before reaping, because a child with more output than the pipe can
  // hold would block and not exit.
  for (ssize_t n; (n = ::read(readEnd.get(), buffer, sizeof buffer)) > 0;) {
    ran.output.append(buffer, static_cast<size_t>(n));
  }
  ran.status = started.child.ReapWithin(10'000);
  return ran;
}

struct SpawnCase {
  const char* name;
  const char* script;
  // A plain function pointer, so the lambdas cannot capture; the leaked descriptor is passed in
  // instead.
  void (*configure)(SpawnOptions& options, int leaked);
  ExitStatus status;
  const char* output;  // "%d" stands for the descriptor the parent leaked
};

class SpawnCaseTest : public ::testing::TestWithParam<SpawnCase> {};

TEST_P(SpawnCaseTest, TheChildGetsOnlyWhatItIsGiven) {
  const SpawnCase& c = GetParam();
  // A descriptor the parent opened without O_CLOEXEC: the child must not see it.
  UniqueFd leaked(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaked);
  SpawnOptions options;
  c.configure(options, leaked.get());
  char script[512];
  // The script is a format string, so a literal percent sign in it would have to be doubled.
  // Arguments beyond the ones it uses are ignored, which lets scripts without %d share this call.
  std::snprintf(script, sizeof script, c.script, leaked.get(), leaked.get());
  char expected[128];
  std::snprintf(expected, sizeof expected, c.output, leaked.get());
  const Ran ran = RunShell(script, options);
  EXPECT_EQ(ran.status, c.status) << script;
  EXPECT_EQ(ran.output, expected) << script;
}

// The first field of ExitStatus tells an end by signal from an exit, and the second holds the
// signal or the code. In "other_signals_are_default" SIGTERM ends the shell before echo runs,
// hence the empty output.
INSTANTIATE_TEST_SUITE_P(
    Children, SpawnCaseTest,
    ::testing::Values(
        SpawnCase{"descriptors_not_given_are_closed",
                  "if [ -e /proc/self/fd/%d ]; then echo open; else echo closed; fi",
                  [](SpawnOptions&, int) {}, ExitStatus{false, 0}, "closed\n"},
        SpawnCase{"given_descriptor_lands_on_its_number", "echo through >&%d; echo done",
                  [](SpawnOptions& o, int leaked) { o.descriptors.emplace_back(leaked, kCapture); },
                  ExitStatus{false, 0}, "through\ndone\n"},
        SpawnCase{"null_descriptor_reads_nothing", "cat <&0; echo end",
                  [](SpawnOptions& o, int) { o.descriptors.emplace_back(0, -1); },
                  ExitStatus{false, 0}, "end\n"},
        SpawnCase{"ignored_signal_stays_ignored", "kill -INT $$; echo alive",
                  [](SpawnOptions& o, int) { o.ignoredSignals = {SIGINT}; }, ExitStatus{false, 0},
                  "alive\n"},
        SpawnCase{"other_signals_are_default", "kill -TERM $$; echo alive",
                  [](SpawnOptions& o, int) { o.ignoredSignals = {SIGINT}; },
                  ExitStatus{true, SIGTERM}, ""},
        SpawnCase{"limits_apply", "ulimit -c; ulimit -t",
                  [](SpawnOptions& o, int) {
                    o.limits = {{RLIMIT_CORE, 0}, {RLIMIT_CPU, 7}};
                  },
                  ExitStatus{false, 0}, "0\n7\n"},
        SpawnCase{"exit_code_is_read", "exit 42", [](SpawnOptions&, int) {}, ExitStatus{false, 42},
                  ""}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(SpawnTest, OwnProcessGroupLeadsItsGroup) {
  SpawnOptions options;
  options.newProcessGroup = true;
  // Field 5 of the stat file is the process group and $$ the shell's own process id, so a
  // difference of 0 means the shell leads its group.
  const Ran ran = RunShell("echo $(($(cut -d' ' -f5 /proc/$$/stat) - $$))", options);
  EXPECT_EQ(ran.output, "0\n");
}

struct FailureCase {
  const char* name;
  // A function, because the paths depend on a temporary folder that exists only while the test
  // runs.
  std::string (*program)(const TempDir& dir);
  int error;
};

class SpawnFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SpawnFailureTest, AProgramThatCannotRunGivesItsErrorAndNoChild) {
  TempDir dir;
  SpawnOptions options;
  options.argv = {GetParam().program(dir)};
  SpawnResult started = Spawn(options);
  EXPECT_EQ(started.error, GetParam().error) << std::strerror(started.error);
  EXPECT_FALSE(started.child.Running());
}

// "not_executable" is a file without execute permission. Executing a folder is also refused with
// EACCES, while an empty path counts as not found.
INSTANTIATE_TEST_SUITE_P(
    Programs, SpawnFailureTest,
    ::testing::Values(
        FailureCase{"missing", [](const TempDir& d) { return d.path() + "/none"; }, ENOENT},
        FailureCase{"not_executable", [](const TempDir& d) { return d.Write("x", "data"); },
                    EACCES},
        FailureCase{"a_folder", [](const TempDir& d) { return d.path(); }, EACCES},
        FailureCase{"empty_path", [](const TempDir&) { return std::string(); }, ENOENT}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(SpawnTest, AChildStillRunningIsKilledAndReapedWithItsOwner) {
  // Declared outside the block because the child's owner is destroyed at the closing brace and the
  // number is needed after that.
  pid_t pid = -1;
  {
    SpawnOptions options;
    options.argv = {"/bin/sleep", "100"};
    SpawnResult started = Spawn(options);
    ASSERT_EQ(started.error, 0);
    pid = started.child.Pid();
  }
  errno = 0;
  // Signal 0 only asks whether the process exists. A killed child that nobody had waited for would
  // still be found, so ESRCH proves that it was reaped too.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "the child " << pid << " is still there";
}

TEST(SpawnTest, TheExitDescriptorTurnsReadableWhenTheChildEnds) {
  SpawnOptions options;
  // The shell waits in read until its input closes, which lets the test decide when it ends.
  options.argv = {"/bin/sh", "-c", "read line; exit 4"};
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  options.descriptors = {{0, readEnd.get()}};
  SpawnResult started = Spawn(options);
  ASSERT_EQ(started.error, 0);
  readEnd.Reset();
  UniqueFd exited(OpenExitDescriptor(started.child));
  ASSERT_TRUE(exited) << std::strerror(errno);
  struct pollfd watch {
    exited.get(), POLLIN, 0
  };
  EXPECT_EQ(::poll(&watch, 1, 0), 0) << "readable while the child still runs";
  // An empty result must not use up the child's status, as the same call has to deliver it after
  // the exit.
  EXPECT_FALSE(started.child.TryReap().has_value());
  writeEnd.Reset();  // the child reads end of input and exits
  EXPECT_EQ(::poll(&watch, 1, 10000), 1);
  // Once the descriptor is readable the status must be there at once, so a single TryReap without
  // waiting is enough.
  const std::optional<ExitStatus> status = started.child.TryReap();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, (ExitStatus{false, 4}));
  EXPECT_EQ(OpenExitDescriptor(started.child), -1) << "no descriptor for a reaped child";
}

TEST(SpawnTest, ExitStatusIsDescribedForPeople) {
  EXPECT_EQ(ExitStatus({false, 3}).Describe(), "exit status 3");
  EXPECT_EQ(ExitStatus({true, SIGSEGV}).Describe(), "signal 11 (Segmentation fault)");
}

}  // namespace
}  // namespace quorvel::test
