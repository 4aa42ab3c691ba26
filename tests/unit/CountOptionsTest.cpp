// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CountOptions.h"
#include "commands/Sorter.h"

namespace quorvel {
namespace {

// What the parser made of a command line, in one comparable line (defaults left out).
std::string Describe(const CountOptions& o) {
  // Items come out in the fixed order of the checks below, not in command-line order, so an
  // expected string must follow this order: {"--sort", "page count", "-v", "a"} gives "verbose
  // sort=..." although --sort came first.
  std::string out;
  const auto add = [&out](const std::string& item) { out += (out.empty() ? "" : " ") + item; };
  // 0 stands for "not given" and cannot be confused with a typed value, because the parser refuses
  // --jobs 0.
  if (o.jobs != 0) add("jobs=" + std::to_string(o.jobs));
  // A typed --timeout 60 would look the same here as no --timeout at all, so the cases use other
  // numbers.
  if (o.timeoutSeconds != 60) add("timeout=" + std::to_string(o.timeoutSeconds));
  if (o.validate) add("validate");
  if (!o.reader.empty()) add("reader=" + o.reader);
  if (!o.settingsFile.empty()) add("settings=" + o.settingsFile);
  // The NUL setting is held in two places, in the options and in their script part. A case that
  // expects "nul" passes only when both are set; the longer word exposes a parser that set just
  // the first.
  if (o.nul) add(o.script.nulSeparated ? "nul" : "nul-records-only");
  if (o.verbose) add("verbose");
  // Column 0 is a real column, so only a negative number means that no sort was asked for.
  if (o.sortColumn >= 0) add("sort=" + std::to_string(o.sortColumn));
  if (o.removeNonPdf) add("remove-non-pdf");
  if (o.recursive) add("recursive");
  if (o.keepNonPdf) add("keep-non-pdf");
  if (o.help) add("help");
  if (o.version) add("version");
  if (o.bashCompletion) add("bash-completion");
  // The number after "@" ties an input to its place among the plain files: it is how many of them
  // came before it. In "a.pdf --files-from l.txt b.pdf --list x.lst" the first input has one file
  // ahead of it (@1) and the second has two (@2).
  for (const ScriptInput& input : o.script.inputs) {
    add(std::string(input.kind == ScriptInput::Kind::kList ? "list:" : "files-from:") + input.path +
        "@" + std::to_string(input.beforeFile));
  }
  if (!o.script.saveList.empty()) add("save-list=" + o.script.saveList);
  if (!o.script.csv.empty()) add("csv=" + o.script.csv);
  if (!o.script.text.empty()) add("text=" + o.script.text);
  if (o.script.header) add("header");
  if (o.script.total) add("total");
  // Three states share this number: -2 is no --by-folder, -1 is the option without a depth (also
  // "--by-folder="), and 0 or more is the depth given.
  if (o.byFolderDepth != -2) add("by-folder=" + std::to_string(o.byFolderDepth));
  if (!o.prices.empty()) add("prices=" + o.prices);
  if (!o.xlsx.empty()) add("xlsx=" + o.xlsx);
  if (!o.summaryJson.empty()) add("summary-json=" + o.summaryJson);
  if (o.noCache) add("no-cache");
  if (!o.cacheFile.empty()) add("cache=" + o.cacheFile);
  // The brackets keep a file apart from the items before it, so "[-r]" is a file of that name and
  // not the recursive option.
  for (const std::string& file : o.files) add("[" + file + "]");
  return out;
}

// One command line and its expected result. An empty `refused` marks the line as accepted, and
// only then is `parsed` compared, so a refused case leaves `parsed` empty.
struct ParseCase {
  // The arguments without the program's name: the first element is already parsed as an option or
  // a file.
  std::vector<std::string> args;
  std::string parsed;   // Describe() of the result when it is accepted
  std::string refused;  // the reason, when it is not
};

class ParseCountOptionsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCountOptionsTest, GivesTheOptionsOrTheReason) {
  const ParseCase& c = GetParam();
  CountOptions options;
  // An empty string from the parser means success; anything else is the message, compared word for
  // word.
  const std::string problem = ParseCountOptions(c.args, options);
  EXPECT_EQ(problem, c.refused);
  // After a refusal the options are not looked at, so the parser is free to leave them half
  // filled.
  if (c.refused.empty()) {
    EXPECT_EQ(Describe(options), c.parsed);
  }
}

// Looked up rather than written as a number, so the "page count" case shows that this spelling
// picks the same column as "Pages".
const int kPages = SortColumnByName("Pages");

// Several cases pin a rule by its edges. --reader alone also switches validation on. After "--"
// every word is a file. --help, --version and an input such as --files-from stand without a file,
// while -r does not. --jobs 65 has its own message, unlike 0 or a word that is no number. The
// 23-digit timeout checks that a number too long for any integer type gets the range message
// instead of wrapping. --no-cache with --cache is refused in either order.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParseCountOptionsTest,
    ::testing::Values(
        ParseCase{{"a.pdf"}, "[a.pdf]", ""},
        ParseCase{{"--jobs", "4", "a.pdf"}, "jobs=4 [a.pdf]", ""},
        ParseCase{{"--jobs=4", "a.pdf"}, "jobs=4 [a.pdf]", ""},
        ParseCase{{"--timeout", "5", "-r", "--keep-non-pdf", "d"},
                  "timeout=5 recursive keep-non-pdf [d]",
                  ""},
        ParseCase{{"-0", "--files-from", "-"}, "nul files-from:-@0", ""},
        ParseCase{{"a.pdf", "--files-from", "l.txt", "b.pdf", "--list", "x.lst"},
                  "files-from:l.txt@1 list:x.lst@2 [a.pdf] [b.pdf]",
                  ""},
        ParseCase{{"--csv=r.csv", "--text", "-", "--header", "--total", "--save-list", "s", "a"},
                  "save-list=s csv=r.csv text=- header total [a]",
                  ""},
        ParseCase{{"--sort", "page count", "-v", "a"},
                  "verbose sort=" + std::to_string(kPages) + " [a]",
                  ""},
        ParseCase{{"--reader", "/bin/reader", "a"}, "validate reader=/bin/reader [a]", ""},
        ParseCase{{"--settings", "setup.ini", "a"}, "settings=setup.ini [a]", ""},
        ParseCase{{"--settings", "-", "a"}, "", "--settings needs a file name"},
        ParseCase{{"--", "-r", "--help"}, "[-r] [--help]", ""}, ParseCase{{"-"}, "[-]", ""},
        ParseCase{{"--help"}, "help", ""}, ParseCase{{"-h"}, "help", ""},
        ParseCase{{"--version"}, "version", ""},
        ParseCase{{"--bash-completion"}, "bash-completion", ""},
        ParseCase{{}, "", "no files given"}, ParseCase{{"-r"}, "", "no files given"},
        ParseCase{{"--jobs"}, "", "--jobs needs N"},
        ParseCase{{"--jobs", "0", "a"}, "", "--jobs needs a whole number from 1 to 64"},
        ParseCase{{"--jobs=x", "a"}, "", "--jobs needs a whole number from 1 to 64"},
        ParseCase{{"--jobs", "65", "a"},
                  "",
                  "--jobs 65 is refused: at most 64 files are counted at a time, as each parser "
                  "process may take up to 2 GiB of memory"},
        ParseCase{{"--timeout", "-1", "a"},
                  "",
                  "--timeout needs a whole number of seconds from 1 to 2147483647"},
        // Every limit the program can keep is taken, the largest too; past it, the range.
        ParseCase{{"--timeout", "2147483647", "a"}, "timeout=2147483647 [a]", ""},
        ParseCase{{"--timeout=1000000", "a"}, "timeout=1000000 [a]", ""},
        ParseCase{{"--timeout", "2147483648", "a"},
                  "",
                  "--timeout needs a whole number of seconds from 1 to 2147483647"},
        ParseCase{{"--timeout", "0", "a"},
                  "",
                  "--timeout needs a whole number of seconds from 1 to 2147483647"},
        ParseCase{{"--timeout", "99999999999999999999999", "a"},
                  "",
                  "--timeout needs a whole number of seconds from 1 to 2147483647"},
        ParseCase{{"--null=1", "a"}, "", "--null takes no value"},
        ParseCase{{"--header=yes", "a"}, "", "--header takes no value"},
        ParseCase{{"--frobnicate", "a"}, "", "unknown option --frobnicate"},
        ParseCase{{"-x=1", "a"}, "", "unknown option -x=1"},
        ParseCase{{"--sort", "Size", "a"},
                  "",
                  "--sort needs a column: Use, Filename, FileSize, Status, Pages, Created or "
                  "Modified"},
        ParseCase{{"--csv"}, "", "--csv needs FILE"},
        ParseCase{{"--csv", "", "a"}, "", "--csv needs a file name (\"-\" for standard output)"},
        ParseCase{
            {"--files-from="}, "", "--files-from needs a file name (\"-\" for standard input)"},
        ParseCase{{"--csv", "-", "--text", "-", "a"},
                  "",
                  "only one of --save-list, --csv and --text can write to \"-\""},
        ParseCase{{"--list", "-", "--files-from", "-"},
                  "",
                  "standard input (\"-\") can be read only once"},
        // The summary's depth is only ever "=N": a word after it stays a file.
        ParseCase{{"--by-folder", "2"}, "by-folder=-1 [2]", ""},
        ParseCase{{"--by-folder=0", "a"}, "by-folder=0 [a]", ""},
        ParseCase{
            {"--by-folder=12", "--prices", "p.ini", "--xlsx=o.xlsx", "--summary-json", "s", "a"},
            "by-folder=12 prices=p.ini xlsx=o.xlsx summary-json=s [a]",
            ""},
        ParseCase{
            {"--by-folder=-1", "a"}, "", "--by-folder=DEPTH needs a whole number from 0 to 9999"},
        ParseCase{{"--by-folder=", "a"}, "by-folder=-1 [a]", ""},
        ParseCase{{"--xlsx", "-", "a"}, "", "--xlsx needs a file name (not standard output)"},
        ParseCase{{"--summary-json=-", "a"},
                  "",
                  "--summary-json needs a file name (not standard output)"},
        ParseCase{{"--prices", "", "a"}, "", "--prices needs a file name"},
        ParseCase{{"--no-cache", "a"}, "no-cache [a]", ""},
        ParseCase{{"--cache", "c.sqlite3", "a"}, "cache=c.sqlite3 [a]", ""},
        ParseCase{{"--no-cache", "--cache", "c.sqlite3", "a"},
                  "",
                  "--no-cache and --cache cannot be given together"},
        ParseCase{{"--cache=c.sqlite3", "a", "--no-cache"},
                  "",
                  "--no-cache and --cache cannot be given together"},
        ParseCase{{"--verify-cache", "--no-cache", "a"},
                  "",
                  "--no-cache and --verify-cache cannot be given together"}));

// A value each kind of option accepts.
std::string SampleValue(const OptionRow& row) {
  // The value must pass the parser's own checks for every option of its kind: "3", for one, lies
  // within the ranges of both --jobs and --timeout.
  switch (row.value) {
    case OptionValue::kNone: return {};
    case OptionValue::kNumber: return "3";
    case OptionValue::kFile: return "some.file";
    case OptionValue::kProgram: return "/usr/bin/reader";
    case OptionValue::kWord: return row.choices.empty() ? "" : row.choices.back();
    case OptionValue::kOptionalNumber: return {};
  }
  return {};
}

TEST(CountOptionTable, EveryOptionIsAcceptedByNameAndAlias) {
  for (const OptionRow& row : CountOptionTable()) {
    // A row without an alias holds an empty string there, which is skipped because it would
    // otherwise be passed as an argument of its own.
    for (const std::string name : {row.name, row.alias}) {
      if (name.empty()) continue;
      std::vector<std::string> args{name};
      // An optional number is taken only after "=", so a separate word would be read as a file and
      // prove nothing about the option.
      if (row.value != OptionValue::kNone && row.value != OptionValue::kOptionalNumber) {
        args.push_back(SampleValue(row));
      }
      // Without a file most options alone would be refused with "no files given".
      args.push_back("a.pdf");
      CountOptions options;
      EXPECT_EQ(ParseCountOptions(args, options), "") << name;
    }
  }
}

TEST(CountOptionTable, EveryWordOfAChoiceIsAccepted) {
  for (const OptionRow& row : CountOptionTable()) {
    // SampleValue() tries only the last choice of a row; this goes through them all. Rows without
    // choices add nothing.
    for (const char* word : row.choices) {
      CountOptions options;
      EXPECT_EQ(ParseCountOptions({row.name, word, "a.pdf"}, options), "")
          << row.name << " " << word;
    }
  }
}

TEST(CountOptionTable, HelpShowsEveryShownOption) {
  const std::string help = CountUsage();
  for (const OptionRow& row : CountOptionTable()) {
    // A row with no help text is a hidden option. Its name may not occur anywhere in the help, not
    // even as the start of a longer option's name.
    if (row.help == nullptr) {
      EXPECT_EQ(help.find(row.name), std::string::npos) << row.name << " is hidden\n" << help;
      continue;
    }
    std::string shown =
        row.alias[0] == '\0' ? std::string(row.name) : std::string(row.alias) + ", " + row.name;
    // The placeholder follows the name directly, as the value is accepted only when joined to it;
    // other kinds get a space between.
    if (row.value == OptionValue::kOptionalNumber) {
      shown += row.placeholder;
    } else if (row.value != OptionValue::kNone) {
      shown += std::string(" ") + row.placeholder;
    }
    // The two spaces before and the one after pin the whole entry, so a longer option that merely
    // begins with the same text does not satisfy the check.
    EXPECT_NE(help.find("  " + shown + " "), std::string::npos) << shown << "\n" << help;
  }
}

// The words the completion offers after "-": the last word list in the script.
std::set<std::string> CompletedOptions(const std::string& script) {
  const std::string start = "compgen -W '";
  const size_t from = script.rfind(start) + start.size();
  // The list ends at the next single quote, so a word in it cannot contain one. A set is returned,
  // which makes the order of the words and any repeats irrelevant.
  std::istringstream words(script.substr(from, script.find('\'', from) - from));
  std::set<std::string> out;
  for (std::string word; words >> word;) out.insert(word);
  return out;
}

TEST(CountOptionTable, CompletionOffersExactlyTheShownOptions) {
  std::set<std::string> shown;
  for (const OptionRow& row : CountOptionTable()) {
    if (row.help == nullptr) continue;
    shown.insert(row.name);
    if (row.alias[0] != '\0') shown.insert(row.alias);
  }
  // Comparing whole sets catches both directions: a shown option or alias that the completion
  // lacks, and a hidden or unknown one that it offers.
  EXPECT_EQ(CompletedOptions(CountBashCompletion()), shown) << CountBashCompletion();
}

}  // namespace
}  // namespace quorvel
