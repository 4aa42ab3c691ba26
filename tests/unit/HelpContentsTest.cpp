// SPDX-License-Identifier: GPL-3.0-or-later
// The help topics' contents: parsing, the context numbers of the five windows, and the
// shipped topics themselves (every one listed, every listed file and link there).
#include <dirent.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "TestSupport.h"
#include "support/HelpContents.h"

namespace quorvel {
namespace {

// Parses short contents texts and compares the resulting topics as plain text, then applies the
// same parser to the contents list in the help source folder. A window finds its page in two
// steps, from dialog to context number and from that number to a topic, and both steps are
// checked. The list, the folder and the links inside the pages are then compared with each other.
TEST(HelpContents, ContextNumbersOfTheWindows) {
  EXPECT_EQ(HelpContextOf(kDialogMain), 131174);
  EXPECT_EQ(HelpContextOf(kDialogAbout), 131172);
  EXPECT_EQ(HelpContextOf(kDialogOptions), 131211);
  EXPECT_EQ(HelpContextOf(kDialogProcessing), 131203);
  EXPECT_EQ(HelpContextOf(kDialogScan), 131204);
}

// One line for each topic, "context|file|title", so that a failed comparison shows whole topics.
std::string Dump(const std::vector<HelpTopic>& topics) {
  std::string out;
  for (const HelpTopic& t : topics) {
    out += std::to_string(t.context) + "|" + t.file + "|" + t.title + "\n";
  }
  return out;
}

struct ParseCase {
  const char* name;
  const char* text;
  const char* dump;
  friend void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }
};

class ParseHelpContentsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseHelpContentsTest, Lines) {
  EXPECT_EQ(Dump(ParseHelpContents(GetParam().text)), GetParam().dump) << GetParam().name;
}

// A "-" in place of the number gives context 0. Blanks around a title are dropped but those inside
// it stay, as in "About  box". A file name with a slash or a leading dot drops only its own line:
// "1 ok.html ok" after four such lines is still read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHelpContentsTest,
    ::testing::Values(
        ParseCase{"plain", "131174 main.html The main window\n- index.html Welcome\n",
                  "131174|main.html|The main window\n0|index.html|Welcome\n"},
        ParseCase{"tabs, CR LF, comments and blank lines",
                  "# a comment\r\n\r\n131172\tabout.html\t About  box \r\n",
                  "131172|about.html|About  box\n"},
        ParseCase{"no title: the file name", "- a.html", "0|a.html|a.html\n"},
        ParseCase{"files outside the folder are passed over",
                  "- ../etc/passwd x\n- /etc/passwd x\n- .hidden x\n- sub/a.html x\n1 ok.html ok\n",
                  "1|ok.html|ok\n"},
        ParseCase{"a number without a file", "131174\n", ""}));

TEST(HelpContents, TopicForContext) {
  const auto topics =
      ParseHelpContents("- index.html A\n131174 main.html B\n131172 about.html C\n");
  // Must stop the test on failure, because the next line reads through the pointer.
  ASSERT_NE(TopicForContext(topics, 131172), nullptr);
  EXPECT_EQ(TopicForContext(topics, 131172)->file, "about.html");
  EXPECT_EQ(TopicForContext(topics, 131204), nullptr);
  EXPECT_EQ(TopicForContext(topics, 0), nullptr);  // "-" lines answer no number
}

// Gives an empty set if the folder cannot be opened. Being a set, it does not depend on the order
// in which the folder is read.
std::set<std::string> HtmlFilesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // The length test keeps the subtraction from going below zero and passes over a file named
      // just ".html".
      if (name.size() > 5 && name.substr(name.size() - 5) == ".html") names.insert(name);
    }
    ::closedir(dir);
  }
  return names;
}

TEST(ShippedHelp, EveryWindowHasATopicAndEveryTopicIsListed) {
  const std::string folder = QUORVEL_HELP_SOURCE;
  const auto topics = ParseHelpContents(test::ReadFile(folder + "/contents.txt"));
  // Stops here with the folder's name, so that an unreadable list is not reported as a missing
  // topic for each window.
  ASSERT_FALSE(topics.empty()) << folder;
  for (int dialog : {kDialogMain, kDialogAbout, kDialogOptions, kDialogProcessing, kDialogScan}) {
    EXPECT_NE(TopicForContext(topics, HelpContextOf(dialog)), nullptr)
        << "no topic for context " << HelpContextOf(dialog);
  }
  std::set<std::string> listed;
  for (const HelpTopic& t : topics) {
    listed.insert(t.file);
    EXPECT_FALSE(test::ReadFile(folder + "/" + t.file).empty())
        << t.file << " is listed but missing";
  }
  // Works both ways: a page left out of the list fails, and so does a listed page that is not in
  // the folder.
  EXPECT_EQ(HtmlFilesIn(folder), listed) << "every topic file is in the contents";
}

TEST(ShippedHelp, EveryLinkBetweenTopicsLeadsToATopic) {
  const std::string folder = QUORVEL_HELP_SOURCE;
  // The first group ends at a quote, "#" or ":", so main.html#top gives main.html, #top gives an
  // empty target, and an address with a scheme does not match at all.
  const std::regex href("href=\"([^\"#:]*)(#[^\"]*)?\"");
  for (const std::string& file : HtmlFilesIn(folder)) {
    // Kept in a variable because the regex iterators point into this string throughout the loop
    // below.
    const std::string html = test::ReadFile(folder + "/" + file);
    EXPECT_NE(html.find("<title>"), std::string::npos) << file;
    for (auto m = std::sregex_iterator(html.begin(), html.end(), href); m != std::sregex_iterator();
         ++m) {
      const std::string target = (*m)[1];
      if (target.empty()) continue;  // a link within the page
      EXPECT_FALSE(test::ReadFile(folder + "/" + target).empty())
          << file << " links to missing " << target;
    }
  }
}

}  // namespace
}  // namespace quorvel
