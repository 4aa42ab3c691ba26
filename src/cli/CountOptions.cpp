// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CountOptions.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "count/WorkerPool.h"
#include "commands/Sorter.h"

namespace quorvel {

namespace {

// Takes plain decimal digits only: a sign, a blank or an empty text is refused. The cap of six
// characters keeps the largest result at 999999, which atoi can hold in an int, but it counts
// leading zeros too: "000007" gives 7 and "0000007" is refused. For "0" the result is false
// although `value` has been written.
bool ParsePositive(const std::string& text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::atoi(text.c_str());
  return value > 0;
}

// The per-file time limit is kept as an int of seconds: every such value is honoured.
constexpr int kMaxTimeoutSeconds = std::numeric_limits<int>::max();

// Unlike ParsePositive it has no length cap, so leading zeros of any number pass; the bounds are 1
// and `most`, both included.
bool ParseInRange(const std::string& text, long long most, long long& value) {
  // The digit test comes first because from_chars would accept a leading minus sign.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // A number too big for long long comes back as an error and not as a wrapped value, so twenty
  // nines are refused just like letters are.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= most;
}

// Serves the options that only switch on a bool: the caller names the member by pointer. The empty
// string it returns means success, as for each `apply` in the table; any other text is the message
// that ends the parse.
std::string Set(bool CountOptions::*flag, CountOptions& o) {
  o.*flag = true;
  return {};
}

// Inputs add up when the option is repeated. Each one stores how many plain files stood before it
// on the command line, which keeps its place among them: in "a.pdf --list x.lst b.pdf" the list is
// stored with 1.
std::string AddInput(ScriptInput::Kind kind, const char* name, CountOptions& o,
                     const std::string& v) {
  if (v.empty()) return std::string(name) + " needs a file name (\"-\" for standard input)";
  o.script.inputs.push_back({kind, v, o.files.size()});
  return {};
}

// `output` picks which of the script's output names is set. Unlike AddInput it overwrites, so the
// last of several --csv options wins.
std::string SetOutput(std::string ScriptOptions::*output, const char* name, CountOptions& o,
                      const std::string& v) {
  if (v.empty()) return std::string(name) + " needs a file name (\"-\" for standard output)";
  o.script.*output = v;
  return {};
}

// These words feed the bash completion through the `choices` of the --sort row. They do not decide
// what is accepted: SortColumnByName does. The help text and the error message of --sort spell the
// names out again, so a changed column needs all of these places.
constexpr const char* kSortColumns[] = {"Use",   "Filename", "FileSize", "Status",
                                        "Pages", "Created",  "Modified"};

// One row per option: adding an option is adding a row.
constexpr OptionRow kOptions[] = {
    {"--recursive",
     "-r",
     OptionValue::kNone,
     "",
     "also add the files of sub folders (not those starting with \".\")",
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::recursive, o); }},
    {"--keep-non-pdf",
     "",
     OptionValue::kNone,
     "",
     "keep the files of folders that are not PDF files",
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::keepNonPdf, o); }},
    {"--jobs",
     "",
     OptionValue::kNumber,
     "N",
     "count N files at a time, 1 to 64 (default: the number of cores)",
     {},
     [](CountOptions& o, const std::string& v) -> std::string {
       int jobs = 0;
       // Two refusals with different texts: "abc", "0" or a number of seven digits gets the
       // general message, while a well-formed number above the limit, such as 65, gets the one
       // that gives the reason. Both texts write 64 as a literal whereas the test uses kMaxJobs,
       // so they must change together.
       if (!ParsePositive(v, jobs)) return "--jobs needs a whole number from 1 to 64";
       if (jobs > kMaxJobs) {
         return "--jobs " + v +
                " is refused: at most 64 files are counted at a time, as each "
                "parser process may take up to 2 GiB of memory";
       }
       o.jobs = jobs;
       return {};
     }},
    {"--timeout",
     "",
     OptionValue::kNumber,
     "SECONDS",
     "give up on a file after this long, 1 to 2147483647 (default: 60)",
     {},
     [](CountOptions& o, const std::string& v) -> std::string {
       // Read into a wider type than the option holds, so that 2147483648 is seen as out of range
       // and refused instead of overflowing an int.
       long long seconds = 0;
       if (!ParseInRange(v, kMaxTimeoutSeconds, seconds)) {
         return "--timeout needs a whole number of seconds from 1 to " +
                std::to_string(kMaxTimeoutSeconds);
       }
       // The range check above has already bounded the value by the largest int, so the cast loses
       // nothing.
       o.timeoutSeconds = static_cast<int>(seconds);
       return {};
     }},
    {"--validate",
     "",
     OptionValue::kNone,
     "",
     "have the PDF reader open each counted file and mark the files it rejects (needs an X "
     "display)",
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::validate, o); }},
    {"--reader",
     "",
     OptionValue::kProgram,
     "PATH",
     "the PDF reader program for --validate",
     {},
     [](CountOptions& o, const std::string& v) -> std::string {
       if (v.empty()) return "--reader needs a path";
       o.reader = v;
       // Naming a reader is enough to ask for the check; --validate need not be given as well.
       o.validate = true;
       return {};
     }},
    {"--settings",
     "",
     OptionValue::kFile,
     "FILE",
     "read the window's settings file FILE (setup.ini): VALIDATE turns the reader's check "
     "on (ACROBATPATH names the reader), NOCOUNTCACHE leaves the remembered counts out; no "
     "settings file is read unless it is named",
     {},
     [](CountOptions& o, const std::string& v) -> std::string {
       // The name "-" is refused here, as for --prices, --xlsx and --summary-json, whereas the
       // options that go through AddInput and SetOutput let it pass.
       if (v.empty() || v == "-") return "--settings needs a file name";
       o.settingsFile = v;
       return {};
     }},
    {"--null",
     "-0",
     OptionValue::kNone,
     "",
     "end every field with NUL instead of tab and newline, no escapes; --files-from lists "
     "are NUL-separated too",
     {},
     [](CountOptions& o, const std::string&) -> std::string {
       // One option sets two flags: this one in the options themselves, the next in the script
       // options, which carry the --list and --files-from inputs.
       o.nul = true;
       o.script.nulSeparated = true;
       return {};
     }},
    {"--sort", "", OptionValue::kWord, "COLUMN",
     "print the rows sorted as the window's Sort menu sorts them: Use, Filename, FileSize, "
     "Status, Pages, Created or Modified",
     kSortColumns,
     [](CountOptions& o, const std::string& v) -> std::string {
       // The result is stored before it is tested. A negative column means an unknown name, and
       // the message returned then ends the parse, so the options must not be used after a
       // failure.
       o.sortColumn = SortColumnByName(v);
       if (o.sortColumn < 0) {
         return "--sort needs a column: Use, Filename, FileSize, Status, Pages, Created or "
                "Modified";
       }
       return {};
     }},
    {"--remove-non-pdf",
     "",
     OptionValue::kNone,
     "",
     "leave out files that do not start with \"%PDF\" before counting",
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::removeNonPdf, o); }},
    {"--list",
     "",
     OptionValue::kFile,
     "FILE",
     "add the rows of a list file (*.lst) as \"Load File List\" reads them; rows marked "
     "\"~\" are kept with Use \"No\" and not counted",
     {},
     [](CountOptions& o, const std::string& v) {
       return AddInput(ScriptInput::Kind::kList, "--list", o, v);
     }},
    {"--files-from",
     "",
     OptionValue::kFile,
     "FILE",
     "add one path per line of FILE (with -0: NUL-separated); \"-\" reads standard input, "
     "a FIFO is waited for",
     {},
     [](CountOptions& o, const std::string& v) {
       return AddInput(ScriptInput::Kind::kFilesFrom, "--files-from", o, v);
     }},
    {"--save-list",
     "",
     OptionValue::kFile,
     "FILE",
     "write the table as a list file",
     {},
     [](CountOptions& o, const std::string& v) {
       // The member pointer is the only thing that ties the row to its field; the name passed
       // beside it serves for the error message.
       return SetOutput(&ScriptOptions::saveList, "--save-list", o, v);
     }},
    {"--csv",
     "",
     OptionValue::kFile,
     "FILE",
     "write the CSV report",
     {},
     [](CountOptions& o, const std::string& v) {
       return SetOutput(&ScriptOptions::csv, "--csv", o, v);
     }},
    {"--text",
     "",
     OptionValue::kFile,
     "FILE",
     "write the text report",
     {},
     [](CountOptions& o, const std::string& v) {
       return SetOutput(&ScriptOptions::text, "--text", o, v);
     }},
    {"--header",
     "",
     OptionValue::kNone,
     "",
     "the reports start with their description header",
     {},
     [](CountOptions& o, const std::string&) -> std::string {
       o.script.header = true;
       return {};
     }},
    {"--total",
     "",
     OptionValue::kNone,
     "",
     "the reports end with the page total",
     {},
     [](CountOptions& o, const std::string&) -> std::string {
       o.script.total = true;
       return {};
     }},
    {"--sizes",
     "",
     OptionValue::kNone,
     "",
     "read every page's size (the page tree's leaves are then the count) and print pages "
     "per paper size, portrait and landscape pages and A4 equivalents after the totals",
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::sizes, o); }},
    {"--colour",
     "",
     OptionValue::kNone,
     "",
     "check which pages print in colour (slower) and print colour, black-and-white and "
     "unknown pages after the totals",
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::colour, o); }},
    // The other spelling of --colour (the manual names it).
    {"--color",
     "",
     OptionValue::kNone,
     "",
     nullptr,
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::colour, o); }},
    {"--json",
     "",
     OptionValue::kFile,
     "FILE",
     "write one JSON object per row (JSON Lines) with \"path\", \"status\", \"pages\" and "
     "what --sizes and --colour read; \"-\" for standard output; bytes of a path that are not "
     "UTF-8 are written as \"\\udc80\" to \"\\udcff\" (Python's surrogateescape)",
     {},
     [](CountOptions& o, const std::string& v) {
       return SetOutput(&ScriptOptions::json, "--json", o, v);
     }},
    // Summaries and exports.
    {"--by-folder",
     "",
     OptionValue::kOptionalNumber,
     "[=DEPTH]",
     "after the totals, print each folder's files, pages, A4 equivalents, colour, black and "
     "white and unchecked pages (tab-separated, the folder last); DEPTH levels below the "
     "files' common folder, or every level. Folders are told by name without \"./\", "
     "\"//\" or \"dir/..\" (links are not followed); relative names stay relative unless "
     "absolute ones are there too, and are then taken in the current folder",
     {},
     [](CountOptions& o, const std::string& v) -> std::string {
       // -1 stands for every level and is set first, so both "--by-folder" and "--by-folder=" end
       // with it, also when an earlier --by-folder=2 had set a depth.
       o.byFolderDepth = -1;
       if (v.empty()) return {};
       // At most four digits keeps atoi within 0 to 9999. Zero is a valid depth here, which is why
       // ParsePositive is not used.
       if (v.size() > 4 || v.find_first_not_of("0123456789") != std::string::npos) {
         return "--by-folder=DEPTH needs a whole number from 0 to 9999";
       }
       o.byFolderDepth = std::atoi(v.c_str());
       return {};
     }},
    {"--prices",
     "",
     OptionValue::kFile,
     "FILE",
     "price the pages with the price list FILE (prices.ini) and print the estimate after "
     "the totals; it goes into --xlsx and --summary-json too",
     {},
     [](CountOptions& o, const std::string& v) -> std::string {
       if (v.empty() || v == "-") return "--prices needs a file name";
       o.prices = v;
       return {};
     }},
    {"--xlsx",
     "",
     OptionValue::kFile,
     "FILE",
     "write a spreadsheet: a sheet of the files and a sheet of the summary",
     {},
     [](CountOptions& o, const std::string& v) -> std::string {
       if (v.empty() || v == "-") return "--xlsx needs a file name (not standard output)";
       o.xlsx = v;
       return {};
     }},
    {"--summary-json",
     "",
     OptionValue::kFile,
     "FILE",
     "write the summary (status, folders, sizes, colour, estimate) as JSON",
     {},
     [](CountOptions& o, const std::string& v) -> std::string {
       if (v.empty() || v == "-") return "--summary-json needs a file name (not standard output)";
       o.summaryJson = v;
       return {};
     }},
    // The count cache.
    {"--no-cache",
     "",
     OptionValue::kNone,
     "",
     "count every file; neither use nor update the remembered counts (not with --cache or "
     "--verify-cache)",
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::noCache, o); }},
    {"--cache",
     "",
     OptionValue::kFile,
     "FILE",
     "remember counts in FILE instead of $XDG_CACHE_HOME/quorvel/counts.sqlite3; a FILE that "
     "is not a Quorvel count cache is left as it is and the run counts without it",
     {},
     [](CountOptions& o, const std::string& v) -> std::string {
       // An empty name must not get through: ParseCountOptions tells from a non-empty `cacheFile`
       // that --cache was given, and needs that to refuse it beside --no-cache.
       if (v.empty()) return "--cache needs a file name";
       o.cacheFile = v;
       return {};
     }},
    {"--cache-stats",
     "",
     OptionValue::kNone,
     "",
     "print the entries, size and hit rate of the last run of the count cache (after the "
     "count when files are given)",
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::cacheStats, o); }},
    {"--verify-cache",
     "",
     OptionValue::kNone,
     "",
     "count one remembered file in 16 again and tell any disagreement",
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::verifyCache, o); }},
    {"--verbose",
     "-v",
     OptionValue::kNone,
     "",
     "say on stderr why each file that is not \"Done\" is not",
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::verbose, o); }},
    {"--help",
     "-h",
     OptionValue::kNone,
     "",
     "show this text",
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::help, o); }},
    {"--version",
     "",
     OptionValue::kNone,
     "",
     "show the version",
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::version, o); }},
    // The build writes the installed completion with it.
    {"--bash-completion",
     "",
     OptionValue::kNone,
     "",
     nullptr,
     {},
     [](CountOptions& o, const std::string&) { return Set(&CountOptions::bashCompletion, o); }},
};

// Matches whole names only: neither a shortened "--rec" nor joined short options such as "-rv" are
// found. The pointer refers to the constant table, so it stays valid; null means no such option.
const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& row : kOptions) {
    if (name == row.name || (row.alias[0] != '\0' && name == row.alias)) return &row;
  }
  return nullptr;
}

// `text` broken into lines of at most `width` bytes after an indent of `indent`; the
// first line continues what stands before it.
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  // `column` is the width used so far on the current line, indent included. While it equals
  // `indent`, the line has no word yet.
  std::string out;
  std::size_t column = indent;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the blank before the word. With a width of 79 and the column at 70, a word of 8
    // bytes still fits (70 + 1 + 8 = 79) and one of 9 starts a new line. A word too long for a
    // line stands alone on one and is not split, since a break is made only after another word.
    if (column > indent && column + 1 + word.size() > width) {
      out += '\n' + std::string(indent, ' ');
      column = indent;
    }
    // The blank is written before a word and not after it, so wrapped lines do not end in a space.
    if (column > indent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    start = end + 1;
  }
  return out + '\n';
}

// The result goes between single quotes into a compgen -W list in the completion script, where
// blanks separate the words. The words must therefore hold neither blanks nor single quotes.
std::string Joined(std::span<const char* const> words) {
  std::string out;
  for (const char* word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

// The span views the constant table itself, not a copy, so callers may keep it for the life of the
// program.
std::span<const OptionRow> CountOptionTable() { return kOptions; }

// Walks the arguments once from left to right, with files and options in any mix, and returns the
// first problem or an empty string. `options` is filled as it goes and not cleared first: pass a
// fresh one, and do not use it after a problem, as the arguments before the bad one have already
// taken effect.
std::string ParseCountOptions(const std::vector<std::string>& args, CountOptions& options) {
  bool filesOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument count as file names. Since `filesOnly` is tested first, a
    // second "--" is a file name as well.
    if (filesOnly || a.empty() || a[0] != '-' || a == "-") {
      options.files.push_back(a);
      continue;
    }
    if (a == "--") {
      // From here on a name such as "-x.pdf" is taken as a file and not looked up as an option.
      filesOnly = true;
      continue;
    }
    // "--name=value" as well as "--name value".
    const size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    // Without an equals sign the length is npos and the whole argument is the name. Short options
    // are not split, so "-r=1" is looked up as it stands and is unknown.
    const std::string name = a.substr(0, equals);
    const OptionRow* row = FindOption(name);
    if (row == nullptr) return "unknown option " + name;
    std::string value;
    // An optional value is read only after "=". The next argument is left alone, so in
    // "--by-folder docs" the word docs remains a folder to count.
    if (row->value == OptionValue::kOptionalNumber) {
      if (equals != std::string::npos) value = a.substr(equals + 1);
    } else if (row->value != OptionValue::kNone) {
      if (equals != std::string::npos) {
        // An empty value, as in "--csv=", is passed on; it is left to the row's `apply` to refuse
        // it.
        value = a.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // Takes the next argument whatever it looks like, which lets "--csv -" work but also makes
        // "--csv --json" write to a file named "--json". Moving `i` on keeps the value from being
        // read again as a file or an option.
        value = args[++i];
      } else {
        return std::string(row->name) + " needs " + row->placeholder;
      }
    } else if (equals != std::string::npos) {
      return std::string(row->name) + " takes no value";
    }
    // Rows without a value get an empty string. Effects happen in the order of the command line,
    // so for options that overwrite, the later one wins.
    if (std::string problem = row->apply(options, value); !problem.empty()) return problem;
  }
  const bool runs = !options.help && !options.version && !options.bashCompletion;
  // Inputs from --list or --files-from stand in for named files, and --cache-stats may be given
  // alone. Options that only print something need no files either.
  if (runs && options.files.empty() && !options.script.HasInputs() && !options.cacheStats) {
    return "no files given";
  }
  // Checks that involve several options wait until the loop has ended, so the order on the command
  // line does not matter: "--no-cache --cache f" is refused just like the reverse. They also apply
  // when --help or --version is given.
  if (std::string problem = CheckScriptOptions(options.script); !problem.empty()) return problem;
  // Either would have to lose silently: a run that meant to leave the cache alone, or one
  // that meant to fill this one.
  if (options.noCache && !options.cacheFile.empty()) {
    return "--no-cache and --cache cannot be given together";
  }
  // Without a cache there is nothing to verify: the run would say nothing of it.
  if (options.noCache && options.verifyCache) {
    return "--no-cache and --verify-cache cannot be given together";
  }
  return {};
}

// Builds the option list from the same table the parser uses, so a new row shows up by itself. The
// exit codes at the end are plain text and must be kept in step with CountExit by hand.
std::string CountUsage() {
  std::string text =
      "Usage: quorvel-count [OPTION]... FILE-OR-FOLDER...\n"
      "Counts the pages of PDF files and prints one line per file as soon as it is done:\n"
      "pages, status and path, separated by tabs; then the totals. In paths, backslash,\n"
      "tab, newline, CR and other control bytes are written \\\\, \\t, \\n, \\r and \\xHH.\n"
      "A folder adds the files in it; files of folders that are not PDF files are left out.\n"
      "\n";
  // Column where the help texts start. "--timeout SECONDS" with its indent takes 23 places and
  // gets two blanks to reach it; "--summary-json FILE" takes 25, so its text starts two places
  // further right while its continuation lines still begin at 25.
  constexpr std::size_t kHelpColumn = 25;
  for (const OptionRow& row : kOptions) {
    if (row.help == nullptr) continue;
    // Six blanks are as wide as "  -r, ", so the long names line up whether or not there is a
    // short one.
    std::string left = row.alias[0] == '\0' ? "      " : "  " + std::string(row.alias) + ", ";
    left += row.name;
    if (row.value == OptionValue::kOptionalNumber) {
      // This placeholder brings its own brackets and equals sign, so it follows the name directly:
      // "--by-folder[=DEPTH]".
      left += row.placeholder;
    } else if (row.value != OptionValue::kNone) {
      left += std::string(" ") + row.placeholder;
    }
    // Two spaces at least: help2man and scripts tell an option from its text by them.
    left += left.size() + 1 < kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : "  ";
    text += left + Wrapped(row.help, kHelpColumn, 79);
  }
  text +=
      "\n"
      "A FILE of \"-\" for --save-list, --csv or --text writes to standard output instead\n"
      "of the table's lines. No settings file is read unless --settings names one; the\n"
      "options above apply to this run only. An output that is a file the run reads,\n"
      "another output or a PDF file is refused before any file is counted.\n"
      "\n"
      "Exit status:\n"
      "  0  every file was counted\n"
      "  1  some file ended \"Invalid\", \"Corrupt\" or \"Read Error\"\n"
      "  2  bad usage, a list or path list that cannot be read, or an output that would\n"
      "     replace an input or a PDF file\n"
      "  3  the PDF parser cannot run (no file was to blame; see the message)\n"
      "  4  the output could not be written\n"
      "  128+N  stopped by signal N (what was counted so far is printed)\n";
  return text;
}

// Sorts the options by the kind of value they take, then writes a bash function with one case
// branch per kind. The word before the cursor selects the branch; when none matches, the script
// offers option names or files.
std::string CountBashCompletion() {
  std::string words;
  std::string files;
  std::string numbers;
  std::string programs;
  std::string choices;
  // Puts the separator only between items: blanks for the word list, "|" for the alternatives of a
  // case pattern, where a stray one at either end would break the script.
  const auto add = [](std::string& list, const std::string& item, const char* separator) {
    if (!list.empty()) list += separator;
    list += item;
  };
  for (const OptionRow& row : kOptions) {
    // Rows without help text, such as --color, still work on the command line but are not offered.
    if (row.help == nullptr) continue;
    std::string names = row.name;
    add(words, row.name, " ");
    if (row.alias[0] != '\0') {
      add(words, row.alias, " ");
      names += std::string("|") + row.alias;
    }
    switch (row.value) {
      case OptionValue::kNone:
      // Neither kind takes its value from the next word, so there is no branch for them and the
      // word after them is completed as usual.
      case OptionValue::kOptionalNumber: break;
      case OptionValue::kNumber: add(numbers, names, "|"); break;
      case OptionValue::kFile: add(files, names, "|"); break;
      case OptionValue::kProgram: add(programs, names, "|"); break;
      case OptionValue::kWord:
        // Each option of this kind gets a branch of its own, because the words to offer differ
        // from one option to the next; the other kinds share a single branch.
        choices += "    " + names + ")\n      mapfile -t COMPREPLY < <(compgen -W '" +
                   Joined(row.choices) + "' -- \"$cur\")\n      return 0 ;;\n";
        break;
    }
  }
  // The loop looks for a "--" before the cursor and then offers file names only, in line with
  // `filesOnly` in ParseCountOptions. It stops short of COMP_CWORD, so a "--" still being typed
  // can be completed to an option.
  std::string text =
      "# bash completion for quorvel-count -*- shell-script -*-\n"
      "# Made from quorvel-count's option table when the program is built.\n"
      "_quorvel_count() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev='' i\n"
      "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "  COMPREPLY=()\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    if [[ ${COMP_WORDS[i]} == -- ]]; then\n"
      "      compopt -o filenames 2>/dev/null\n"
      "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
      "      return 0\n"
      "    fi\n"
      "  done\n"
      "  case $prev in\n";
  // The branch returns with COMPREPLY empty, so nothing is suggested where a number is due. An
  // empty list must be skipped, here and below, because a case branch without a pattern is a
  // syntax error in bash.
  if (!numbers.empty()) text += "    " + numbers + ")\n      return 0 ;;\n";
  text += choices;
  // A reader may be given as a path or as a command: text with a slash is completed from files,
  // anything else from command names.
  if (!programs.empty()) {
    text += "    " + programs +
            ")\n"
            "      compopt -o filenames 2>/dev/null\n"
            "      if [[ $cur == */* ]]; then\n"
            "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
            "      else\n"
            "        mapfile -t COMPREPLY < <(compgen -c -- \"$cur\")\n"
            "      fi\n"
            "      return 0 ;;\n";
  }
  if (!files.empty()) {
    text += "    " + files +
            ")\n"
            "      compopt -o filenames 2>/dev/null\n"
            "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
            "      return 0 ;;\n";
  }
  // Reached when the previous word selected no branch. A word that begins with "-" is completed
  // from the option names, anything else from file names; the last line registers the function for
  // the program.
  text +=
      "  esac\n"
      "  if [[ $cur == -* ]]; then\n"
      "    mapfile -t COMPREPLY < <(compgen -W '" +
      words +
      "' -- \"$cur\")\n"
      "    return 0\n"
      "  fi\n"
      "  compopt -o filenames 2>/dev/null\n"
      "  mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
      "}\n"
      "complete -F _quorvel_count quorvel-count\n";
  return text;
}

}  // namespace quorvel
