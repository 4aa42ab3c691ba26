// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <cstdio>

#include "TestSupport.h"
#include "intake/FolderRules.h"

namespace quorvel::test {
namespace {

// Control and non-ASCII bytes as \xHH, so test names stay one readable line.
std::string Printable(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    // Plain char may be signed. Without the cast \xc3 would be negative, and it would print with
    // its sign extended to more than two hex digits.
    const unsigned char c = static_cast<unsigned char>(*p);
    // 0x7f, the delete character, is escaped along with the bytes above it. A tab comes out as
    // \x09.
    if (c < 0x20 || c >= 0x7f) {
      // An escape takes four characters and the closing NUL, so eight are enough.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct FormCase {
  const char* path;
  int result;  // CheckFolderPath with the check-only flag
};

// GoogleTest finds this by the type of its argument and uses it to show the parameter; otherwise
// it would have to print the struct as raw bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << Printable(c.path); }

class FolderFormTest : public ::testing::TestWithParam<FormCase> {};

// The expected results do not depend on which folders the machine has: /Docs is good whether or
// not it exists.
TEST_P(FolderFormTest, CheckOnlyGivesTheForm) {
  EXPECT_EQ(CheckFolderPath(GetParam().path, true), GetParam().result)
      << "path \"" << GetParam().path << "\"";
}

// Blanks and dots are refused at the ends of a name, not inside it, so "New Folder" and "b.c"
// pass. "~/Docs" is not expanded and fails because it does not begin with a slash. The two
// accented names, one in UTF-8 and one not, both pass: the encoding is not part of the rules.
INSTANTIATE_TEST_SUITE_P(Paths, FolderFormTest,
                         ::testing::Values(
                             // Good: the root, and names separated by single slashes.
                             FormCase{"/", 0}, FormCase{"/Docs", 0},
                             FormCase{"/home/u/New Folder", 0}, FormCase{"/a/b.c/d", 0},
                             FormCase{"/Caf\xc3\xa9", 0}, FormCase{"/x/\xe9t\xe9", 0},
                             FormCase{"/Z", 0},
                             // Wrong form: not absolute, empty, a slash at the end, an empty name.
                             FormCase{"", 1}, FormCase{"Docs", 1}, FormCase{"./Docs", 1},
                             FormCase{"~/Docs", 1}, FormCase{"/Docs/", 1}, FormCase{"//", 1},
                             FormCase{"//server/share", 1}, FormCase{"/a//b", 1},
                             // Names the rules refuse.
                             FormCase{"/Docs/ Reports", 1}, FormCase{"/Docs/Reports ", 1},
                             FormCase{"/Docs/Reports.", 1}, FormCase{"/Docs/.hidden", 1},
                             FormCase{"/..", 1}, FormCase{"/.", 1}, FormCase{"/a\tb/\tc", 1},
                             FormCase{"/a*b", 1}, FormCase{"/a:b", 1}, FormCase{"/a\\b", 1},
                             FormCase{"/a?b", 1}, FormCase{"/a|b", 1}, FormCase{"/a<b", 1},
                             FormCase{"/a>b", 1}, FormCase{"/a\"b", 1}));

struct NameCase {
  const char* name;
  bool valid;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << Printable(c.name); }

class FolderNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FolderNameTest, NameRules) {
  EXPECT_EQ(IsValidFolderName(GetParam().name), GetParam().valid)
      << "name \"" << GetParam().name << "\"";
}

// These are rules for a single name, so a slash is refused here although it separates names in a
// path. A tab at either end counts like a space, and a leading hyphen is allowed.
INSTANTIATE_TEST_SUITE_P(
    Names, FolderNameTest,
    ::testing::Values(NameCase{"Reports", true}, NameCase{"a b", true}, NameCase{"a.b", true},
                      NameCase{"-x", true}, NameCase{"\xe4\xf6", true}, NameCase{"", false},
                      NameCase{" a", false}, NameCase{"a ", false}, NameCase{"\ta", false},
                      NameCase{"a\t", false}, NameCase{".a", false}, NameCase{"a.", false},
                      NameCase{"a/b", false}, NameCase{"a\\b", false}, NameCase{"a:b", false},
                      NameCase{"a*b", false}, NameCase{"a?b", false}, NameCase{"a\"b", false},
                      NameCase{"a<b", false}, NameCase{"a>b", false}, NameCase{"a|b", false}));

// The check on OK, with the prompts recorded.
struct ValidateCase {
  const char* name;
  const char* below;     // appended to a fresh temporary folder; "" = the path as is
  const char* absolute;  // used when `below` is null
  // Replies to the questions, used from the front, one for each question.
  std::vector<bool> answers;
  int result;
  std::vector<std::string>
      prompts;             // "warn: " or "ask: " and the message's first line after the path
  const char* madeFolder;  // below the temporary folder, must exist afterwards
};

// Cuts at the last blank line, which stands right after the path, so the temporary folder's
// changing name stays out of the comparison. "The folder:\n\n/n\n\nis invalid. Please reenter."
// gives "is invalid. Please reenter."
std::string Kind(const std::string& text) {
  const size_t end = text.rfind("\n\n");
  return text.substr(end + 2);
}

// The results are 0 for a path accepted or created, 1 for a wrong form, -1 when the user declines
// and 2 when the folder cannot be made. A wrong form is warned about without a question, and an
// existing regular file is accepted like a folder.
const ValidateCase kValidateCases[] = {
    {"ExistingFolder", "/have", nullptr, {}, 0, {}, "have"},
    {"ExistingFileCounts", "/file.txt", nullptr, {}, 0, {}, nullptr},
    {"Root", nullptr, "/", {}, 0, {}, nullptr},
    {"WrongForm", "/have/", nullptr, {}, 1, {"warn: is invalid. Please reenter."}, nullptr},
    {"Relative", nullptr, "have", {}, 1, {"warn: is invalid. Please reenter."}, nullptr},
    {"DeclinedCreation",
     "/New",
     nullptr,
     {false},
     -1,
     {"ask: does not exist. Do you want the folder to be created?"},
     nullptr},
    {"EveryMissingLevelMade",
     "/New/Sub/Deep",
     nullptr,
     {true},
     0,
     {"ask: does not exist. Do you want the folder to be created?"},
     "New/Sub/Deep"},
    {"BelowAFileCannotBeMade",
     "/file.txt/Sub",
     nullptr,
     {true},
     2,
     {"ask: does not exist. Do you want the folder to be created?",
      "warn: can not be created. Please double check."},
     nullptr},
};

void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }

class ValidateFolderTest : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateFolderTest, ResultPromptsAndFolders) {
  const ValidateCase& c = GetParam();
  TempDir dir;
  // The cases rely on this folder and on file.txt being there before the path is checked.
  ASSERT_EQ(::mkdir((dir.path() + "/have").c_str(), 0755), 0);
  dir.Write("file.txt", "x");
  // "/" and "have" must be passed exactly as they stand, so they cannot go through the temporary
  // folder.
  const std::string path = c.below != nullptr ? dir.path() + c.below : c.absolute;
  std::vector<std::string> prompts;
  // A copy, because the question callback removes each answer it uses and the parameter is const.
  std::vector<bool> answers = c.answers;
  // The first callback takes warnings, the second questions. Both refer to local variables of this
  // test, so they must not be called after it ends.
  FolderPrompts ui{[&](const std::string& text) {
                     // Checked on the whole message, since Kind drops the path from what is
                     // recorded.
                     EXPECT_NE(text.find("\n\n" + path + "\n\n"), std::string::npos) << text;
                     prompts.push_back("warn: " + Kind(text));
                   },
                   [&](const std::string& text) {
                     prompts.push_back("ask: " + Kind(text));
                     // A question without a prepared answer counts as no. It is already recorded
                     // by then, so an unexpected question fails the comparison below.
                     if (answers.empty()) return false;
                     const bool yes = answers.front();
                     answers.erase(answers.begin());
                     return yes;
                   }};
  EXPECT_EQ(ValidateFolder(path, ui), c.result) << path;
  EXPECT_EQ(prompts, c.prompts) << path;
  // A result of 0 alone would not show that every level was made, so the deepest folder is looked
  // up on disk.
  if (c.madeFolder != nullptr) {
    struct stat st {};
    const std::string made = dir.path() + "/" + c.madeFolder;
    EXPECT_TRUE(::stat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << made;
  }
  // Declining must leave nothing behind at the path.
  if (c.result == -1) {
    struct stat st {};
    EXPECT_NE(::stat(path.c_str(), &st), 0) << "declined, yet made: " << path;
  }
}

// GoogleTest allows only letters, digits and underscores in these names, which is why the case
// names have no blanks.
INSTANTIATE_TEST_SUITE_P(Flows, ValidateFolderTest, ::testing::ValuesIn(kValidateCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FolderRules, MessagesCarryThePathInTheirPlace) {
  EXPECT_EQ(FolderMessage(kFolderInvalidMessage, "/a b/"),
            "The folder:\n\n/a b/\n\nis invalid. Please reenter.");
  // A "%s" in the path must come out unchanged, so the path may not be treated as a format string.
  EXPECT_EQ(FolderMessage(kFolderCreateQuestion, "/x%sy"),
            "The folder:\n\n/x%sy\n\ndoes not exist. Do you want the folder to be created?");
  EXPECT_EQ(FolderMessage(kFolderCannotCreateMessage, "/n"),
            "The folder:\n\n/n\n\ncan not be created. Please double check.");
}

}  // namespace
}  // namespace quorvel::test
