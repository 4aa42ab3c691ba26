// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TestSupport.h"
#include "count/ReaderValidation.h"

namespace quorvel::test {
namespace {

// Windows in memory: closing removes a window unless it is stubborn.
class FakeWindows : public TopLevelWindows {
 public:
  struct Window {
    WindowInfo info;
    // A stubborn window logs the request to close but stays in the list, like a program that
    // ignores it.
    bool stubborn = false;
    std::vector<WindowId> children;
    std::string text;
  };
  std::vector<Window> windows;  // topmost first
  std::vector<std::string> log;

  // New windows go to the back, so the first one added is the topmost. Ids count up from 1 and are
  // not reused after a close.
  WindowId Add(const std::string& title, int height, bool stubborn = false) {
    Window w;
    w.info = {next_++, title, height};
    w.stubborn = stubborn;
    windows.push_back(w);
    return w.info.id;
  }
  // Leaves out windows of height 0, which is how child windows stay hidden from title searches
  // while Children and Text still reach them by id.
  std::vector<WindowInfo> List() override {
    std::vector<WindowInfo> list;
    for (auto& w : windows) {
      if (w.info.outerHeight > 0) list.push_back(w.info);
    }
    return list;
  }
  void Close(WindowId id) override {
    // The title is looked up before the window is erased; afterwards Title would give "?".
    log.push_back("close " + Title(id));
    for (size_t i = 0; i < windows.size(); ++i) {
      if (windows[i].info.id == id && !windows[i].stubborn) {
        windows.erase(windows.begin() + static_cast<long>(i));
        // Leaves at once, because the erase has shifted the windows behind this index.
        return;
      }
    }
  }
  std::optional<WindowInfo> FindByTitle(const std::string& title) override {
    // Goes through List, so hidden windows cannot match. The comparison is exact, and the topmost
    // of several equal titles wins.
    for (auto& w : List()) {
      if (w.title == title) return w;
    }
    return std::nullopt;
  }
  std::vector<WindowId> Children(WindowId id) override {
    for (auto& w : windows) {
      if (w.info.id == id) return w.children;
    }
    return {};
  }
  std::string Text(WindowId id) override {
    for (auto& w : windows) {
      if (w.info.id == id) return w.text;
    }
    return {};
  }
  void BringToFront(WindowId id) override { log.push_back("front " + Title(id)); }
  void SendEnter() override { log.push_back("enter"); }

  // A hidden (height 0, so never listed) child window.
  WindowId AddChild(WindowId parent, const std::string& text) {
    // Add appends at the end, which is why the new child is still windows.back() when its text is
    // set below.
    const WindowId id = Add(text, 0);
    for (auto& w : windows) {
      if (w.info.id == parent) w.children.push_back(id);
    }
    windows.back().text = text;
    return id;
  }

 private:
  std::string Title(WindowId id) {
    for (auto& w : windows) {
      if (w.info.id == id) return w.info.title;
    }
    return "?";
  }
  WindowId next_ = 1;
};

// Zero pauses let the tests poll in a tight loop without real waiting.
ReaderTiming Fast() {
  ReaderTiming t;
  t.pollMs = 0;
  t.keyPauseMs = 0;
  return t;
}

// Three of the four titles contain Acrobat or Adobe Reader somewhere, and those three are asked to
// close. The stubborn one appears once in the log, so the sweep moves on instead of repeating the
// request until the window goes.
TEST(ReaderValidationTest, SweepClosesMatchingTitlesAndEndsDespiteAStubbornWindow) {
  FakeWindows windows;
  windows.Add("Acrobat notes", 400);
  windows.Add("Editor", 400);
  windows.Add("x - Adobe Reader", 400, /*stubborn=*/true);
  windows.Add("Adobe Readers club", 400);
  ReaderValidator validator(&windows, Fast());
  validator.CloseReaderWindows();
  EXPECT_EQ(windows.log, (std::vector<std::string>{"close Acrobat notes", "close x - Adobe Reader",
                                                   "close Adobe Readers club"}));
  // Left are the editor, which never matched, and the stubborn window.
  ASSERT_EQ(windows.List().size(), 2u);
}

// A box is known by its exact title and a height below 220: 219 counts, 220 does not, nor does a
// trailing space or lower case. The two titles are handled differently: an Acrobat Reader box is
// just closed, an Adobe Reader box with an OK button is first brought to the front and sent Enter.
TEST(ReaderValidationTest, ErrorBoxesByTitleAndHeight) {
  struct Case {
    const char* title;
    int height;
    bool isBox;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"Acrobat Reader", 150, true, {"close Acrobat Reader"}},
      {"Adobe Reader", 219, true, {"front Adobe Reader", "enter", "close Adobe Reader"}},
      {"Adobe Reader", 220, false, {}},
      {"Adobe Reader ", 100, false, {}},
      {"adobe reader", 100, false, {}},
  };
  for (const Case& c : cases) {
    FakeWindows windows;
    const WindowId box = windows.Add(c.title, c.height);
    // The "OK" button three levels down, after a sibling.
    const WindowId level1 = windows.AddChild(box, "");
    const WindowId level2 = windows.AddChild(level1, "");
    windows.AddChild(level2, "Cancel");
    // Placed after a sibling and below two nested windows, so the search has to go through every
    // child at each level and not just the first.
    windows.AddChild(level2, "OK");
    ReaderValidator validator(&windows, Fast());
    EXPECT_EQ(validator.CloseReaderErrorBox(), c.isBox) << c.title << " " << c.height;
    EXPECT_EQ(windows.log, c.log) << c.title << " " << c.height;
  }
}

TEST(ReaderValidationTest, AnAdobeBoxWithoutOkIsClosedWithoutAKey) {
  FakeWindows windows;
  windows.Add("Adobe Reader", 100);
  ReaderValidator validator(&windows, Fast());
  // Still counts as a box, but Enter is sent only when an OK button was found, so the log holds
  // the close alone.
  EXPECT_TRUE(validator.CloseReaderErrorBox());
  EXPECT_EQ(windows.log, std::vector<std::string>{"close Adobe Reader"});
}

// A Reader that cannot be used is found out by the first file's check, says why once,
// and every later file of the run is settled at once, without starting it again.
TEST(ReaderValidationTest, AReaderThatCannotBeUsedSaysWhyAndIsNotTriedAgain) {
  TempDir dir;
  const std::string notExecutable = dir.Write("reader", "#!/bin/sh\n");
  struct Case {
    const char* name;
    bool display;
    std::string reader;
    const char* why;
  };
  const Case cases[] = {
      {"no display", false, "/bin/true", "no X display"},
      {"missing program", true, "/nonexistent/reader", "there is no such program"},
      {"not executable", true, notExecutable, "not an executable program"},
      {"no program set", true, "", "No Reader program"},
  };
  for (const Case& c : cases) {
    FakeWindows windows;
    // A null pointer stands for a missing display. That case names /bin/true as its reader, so the
    // program itself is not meant to be the reason.
    ReaderValidator validator(c.display ? &windows : nullptr, Fast());
    validator.Begin(c.reader, "/x.pdf");
    // Starts at 1 because the call that ends the loop is not counted by it; a check settled on its
    // first poll leaves 1.
    int polls = 1;
    while (!validator.Poll()) ++polls;
    EXPECT_EQ(validator.Verdict(), -1) << c.name;
    EXPECT_LE(polls, 2) << c.name << ": no wait for a window that cannot come";
    EXPECT_NE(validator.Unavailable().find(c.why), std::string::npos)
        << c.name << ": " << validator.Unavailable();
    // The next file: settled at once, the Reader not started again.
    windows.log.clear();
    validator.Begin(c.reader, "/y.pdf");
    // The first poll must already answer, as the reason found for the first file is remembered
    // until NewRun clears it.
    EXPECT_TRUE(validator.Poll()) << c.name;
    EXPECT_EQ(validator.Verdict(), -1) << c.name;
    EXPECT_TRUE(windows.log.empty()) << c.name;
    // A new run tries again.
    validator.NewRun();
    EXPECT_TRUE(validator.Unavailable().empty()) << c.name;
  }
}

// A name that starts with "-" reaches the Reader as a file, never as an option.
TEST(ReaderValidationTest, ARelativeNameCannotPassForAnOption) {
  TempDir dir;
  const std::string args = dir.path() + "/args";
  const std::string reader =
      dir.Write("reader.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + "'\n");
  ASSERT_EQ(::chmod(reader.c_str(), 0755), 0);
  FakeWindows windows;
  ReaderValidator validator(&windows, Fast());
  ASSERT_EQ(validator.LaunchReader(reader, "--print-to=evil.pdf"), 0);
  // A program that is missing is reported by the launch itself, as an errno value.
  ASSERT_EQ(validator.LaunchReader(reader + "-missing", "/a.pdf"), ENOENT);
  // The script runs as a process of its own after the launch returns, so the test waits for its
  // output, at most 200 times 10 ms, about 2 seconds.
  for (int i = 0; i < 200 && ReadFile(args).empty(); ++i) ::usleep(10'000);
  // The "./" in front names the same file but keeps the argument from starting with a dash.
  EXPECT_EQ(ReadFile(args), "./--print-to=evil.pdf\n");
}

}  // namespace
}  // namespace quorvel::test
