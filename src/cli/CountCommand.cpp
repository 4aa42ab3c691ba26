// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CountCommand.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>

#include "cli/RecordWriter.h"
#include "cli/ScriptFiles.h"
#include "control/PageCountController.h"
#include "count/ReaderValidation.h"
#include "count/WorkerPool.h"
#include "intake/DirectoryScanner.h"
#include "platform/JobLoop.h"
#include "platform/x11/X11Windows.h"
#include "support/FdStream.h"
#include "support/ProgramPath.h"
#include "support/Version.h"
#include "table/FileRow.h"

namespace quorvel {

namespace {

struct Options {
  int jobs = 0;
  int timeoutSeconds = 60;
  bool validate = false;
  std::string reader;
  bool nul = false;
  bool verbose = false;
  int sortColumn = -1;
  bool removeNonPdf = false;
  ScriptOptions script;
  bool help = false;
  bool recursive = false;
  bool keepNonPdf = false;
  bool version = false;
  std::vector<std::string> files;
};

bool ParsePositive(const std::string& text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::atoi(text.c_str());
  return value > 0;
}

// One row per option: adding an option is adding a row. `apply` returns "" or the
// reason the value is refused.
struct OptionRow {
  const char* name;
  const char* alias;  // "" when there is none
  const char* value;  // what the option takes, or nullptr for a switch
  const char* help;
  std::string (*apply)(Options& options, const std::string& value);
};

constexpr OptionRow kOptions[] = {
    {"--recursive", "-r", nullptr,
     "also add the files of sub folders (not those starting with \".\")",
     [](Options& o, const std::string&) -> std::string {
       o.recursive = true;
       return {};
     }},
    {"--keep-non-pdf", "", nullptr, "keep the files of folders that are not PDF files",
     [](Options& o, const std::string&) -> std::string {
       o.keepNonPdf = true;
       return {};
     }},
    {"--jobs", "", "N", "count N files at a time, 1 to 64 (default: the number of cores)",
     [](Options& o, const std::string& v) -> std::string {
       int jobs = 0;
       if (!ParsePositive(v, jobs)) return "--jobs needs a whole number from 1 to 64";
       if (jobs > kMaxJobs) {
         return "--jobs " + v +
                " is refused: at most 64 files are counted at a time, as each "
                "parser process may take up to 2 GiB of memory";
       }
       o.jobs = jobs;
       return {};
     }},
    {"--timeout", "", "SECONDS", "give up on a file after this long (default: 60)",
     [](Options& o, const std::string& v) -> std::string {
       if (!ParsePositive(v, o.timeoutSeconds)) {
         return "--timeout needs a whole number of seconds greater than 0";
       }
       return {};
     }},
    {"--validate", "", nullptr,
     "have the PDF reader open each counted file and mark the files it rejects (needs an X "
     "display)",
     [](Options& o, const std::string&) -> std::string {
       o.validate = true;
       return {};
     }},
    {"--reader", "", "PATH", "the PDF reader program for --validate",
     [](Options& o, const std::string& v) -> std::string {
       if (v.empty()) return "--reader needs a path";
       o.reader = v;
       o.validate = true;
       return {};
     }},
    {"--null", "-0", nullptr,
     "end every field with NUL instead of tab and newline, no escapes; --files-from lists "
     "are NUL-separated too",
     [](Options& o, const std::string&) -> std::string {
       o.nul = true;
       o.script.nulSeparated = true;
       return {};
     }},
    {"--sort", "", "COLUMN",
     "print the rows sorted as the window's Sort menu sorts them: Use, Filename, FileSize, "
     "Status, Pages, Created or Modified",
     [](Options& o, const std::string& v) -> std::string {
       o.sortColumn = SortColumnByName(v);
       if (o.sortColumn < 0) {
         return "--sort needs a column: Use, Filename, FileSize, Status, Pages, Created or "
                "Modified";
       }
       return {};
     }},
    {"--remove-non-pdf", "", nullptr,
     "leave out files that do not start with \"%PDF\" before counting",
     [](Options& o, const std::string&) -> std::string {
       o.removeNonPdf = true;
       return {};
     }},
    {"--verbose", "-v", nullptr, "say on stderr why each file that is not \"Done\" is not",
     [](Options& o, const std::string&) -> std::string {
       o.verbose = true;
       return {};
     }},
    {"--help", "-h", nullptr, "show this text",
     [](Options& o, const std::string&) -> std::string {
       o.help = true;
       return {};
     }},
    {"--version", "", nullptr, "show the version",
     [](Options& o, const std::string&) -> std::string {
       o.version = true;
       return {};
     }},
};

std::string Usage() {
  std::string text =
      "Usage: quorvel-count [OPTION]... FILE-OR-FOLDER...\n"
      "Counts the pages of PDF files and prints one line per file as soon as it is done:\n"
      "pages, status and path, separated by tabs; then the totals. In paths, backslash,\n"
      "tab, newline, CR and other control bytes are written \\\\, \\t, \\n, \\r and \\xHH.\n"
      "A folder adds the files in it; files of folders that are not PDF files are left out.\n"
      "\n";
  for (const OptionRow& row : kOptions) {
    std::string left = std::string(row.alias).empty() ? "    " : std::string(row.alias) + ", ";
    left += row.name;
    if (row.value != nullptr) left += std::string(" ") + row.value;
    char line[256];
    std::snprintf(line, sizeof line, "  %-22s %s\n", left.c_str(), row.help);
    text += line;
  }
  text += kScriptUsage;
  text +=
      "\n"
      "Settings are read from setup.ini in the current folder; the options above apply to\n"
      "this run only.\n"
      "\n"
      "Exit status:\n"
      "  0  every file was counted\n"
      "  1  some file ended \"Invalid\", \"Corrupt\" or \"Read Error\"\n"
      "  2  bad usage\n"
      "  3  the PDF parser cannot run (no file was to blame; see the message)\n"
      "  4  the output could not be written\n"
      "  128+N  stopped by signal N (what was counted so far is printed)\n";
  return text;
}

const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& row : kOptions) {
    if (name == row.name || (row.alias[0] != '\0' && name == row.alias)) return &row;
  }
  return nullptr;
}

// Returns an empty string on success, else the one-line reason.
std::string Parse(const std::vector<std::string>& args, Options& options) {
  bool filesOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (filesOnly || a.empty() || a[0] != '-' || a == "-") {
      options.files.push_back(a);
      continue;
    }
    if (a == "--") {
      filesOnly = true;
      continue;
    }
    std::string refused;
    switch (ParseScriptOption(args, i, options.files.size(), options.script, refused)) {
      case ScriptOptionParse::kTaken: continue;
      case ScriptOptionParse::kRefused: return refused;
      case ScriptOptionParse::kNotMine: break;
    }
    // "--name=value" as well as "--name value".
    const size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, equals);
    const OptionRow* row = FindOption(name);
    if (row == nullptr) return "unknown option " + name;
    std::string value;
    if (row->value != nullptr) {
      if (equals != std::string::npos) {
        value = a.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return std::string(row->name) + " needs " + row->value;
      }
    } else if (equals != std::string::npos) {
      return std::string(row->name) + " takes no value";
    }
    std::string problem = row->apply(options, value);
    if (!problem.empty()) return problem;
  }
  if (!options.help && !options.version && options.files.empty() && !options.script.HasInputs()) {
    return "no files given";
  }
  if (std::string problem = CheckScriptOptions(options.script); !problem.empty()) return problem;
  return {};
}

class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  ~ProgressLine() { Clear(); }
  void Show(int done, int total) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char line[128];
    std::snprintf(line, sizeof line, "\r%d of %d files, %.0f files/s\033[K", done, total,
                  seconds > 0 ? done / seconds : 0.0);
    err_ << line << std::flush;
  }
  // Takes the line away, so that records on the same terminal start on a clean line.
  void Clear() {
    if (!shown_) return;
    err_ << "\r\033[K" << std::flush;
    shown_ = false;
  }

  void ShowFound(int found) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    char line[64];
    std::snprintf(line, sizeof line, "\r%d files found\033[K", found);
    err_ << line << std::flush;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_;
};

// Stands in for the Processing window: its Stop is a signal, or output that failed.
class StopWatch final : public ProcessingDialog {
 public:
  explicit StopWatch(std::function<bool()> stop) : stop_(std::move(stop)) {}
  void SetFile(const std::string&) override {}
  bool StopRequested() const override { return stop_(); }

 private:
  std::function<bool()> stop_;
};

// The command line has no questions to ask on a fresh table and no windows to paint.
class CommandLineHost final : public Host {
 public:
  CommandLineHost(ProgressLine& progress, RecordWriter& writer, std::function<bool()> stop)
      : progress_(progress), writer_(writer), stop_(std::move(stop)) {}
  Answer AskYesNoCancel(const std::string&, const std::string&) override { return Answer::kYes; }
  Answer AskYesNo(const std::string&, const std::string&) override { return Answer::kYes; }
  void ShowMessage(const std::string&, const std::string&) override {}
  void ShowNotice(const std::string&) override {}
  std::optional<std::string> GetOpenFileName(const FileDialogSetup&) override { return {}; }
  std::optional<std::string> GetSaveFileName(const FileDialogSetup&) override { return {}; }
  void UpdateData(bool, DialogData&) override {}
  // Rows arrive one by one while folders are scanned.
  void PumpMessages() override {
    if (scanned_ != nullptr) progress_.ShowFound(scanned_->RowCount());
    // The run calls this while it waits for a file: records settled so far go out.
    writer_.FlushIfDue();
  }
  void RepaintNow() override {}
  // The command line's poll loop: the job runs to its end before this returns.
  void RunJob(std::unique_ptr<Job> job, std::function<void(JobState)> ended) override {
    RunJobToEnd(std::move(job), ended, [this] { PumpMessages(); });
  }
  void ScanningInto(const FileTable* table) { scanned_ = table; }
  std::unique_ptr<ProcessingDialog> CreateProcessingDialog() override {
    return std::make_unique<StopWatch>(stop_);
  }
  void ShowRunProgress(int done, int total) override { progress_.Show(done, total); }

 private:
  ProgressLine& progress_;
  RecordWriter& writer_;
  std::function<bool()> stop_;
  const FileTable* scanned_ = nullptr;
};

// Prints each row as soon as the run settles it; rows settle in table order, and rows
// the run passes over are printed as they stand when a later row settles.
class RowPrinter final : public CountingRunListener {
 public:
  // `writeRecords` false: the rows are only judged (and their reasons given) as they
  // settle; they are printed later, after a sort, or not at all when a report takes stdout.
  RowPrinter(const FileTable& table, RecordWriter& writer, ProgressLine& progress,
             std::ostream* reasons, bool writeRecords = true)
      : table_(table),
        writer_(writer),
        progress_(progress),
        reasons_(reasons),
        writeRecords_(writeRecords) {}

  void RowCounted(int row, const CountOutcome& outcome) override {
    PrintThrough(row - 1);
    Print(row, &outcome);
  }
  void PrintThrough(int last) {
    while (next_ <= last && next_ < table_.RowCount()) Print(next_, nullptr);
  }
  bool AnyFailed() const { return anyFailed_; }

 private:
  void Print(int row, const CountOutcome* outcome) {
    if (row < next_) return;
    next_ = row + 1;
    const std::string& pages = table_.GetCellText(row, kColumnPages);
    const std::string& status = table_.GetCellText(row, kColumnStatus);
    const std::string& path = table_.GetCellText(row, kColumnFilename);
    anyFailed_ = anyFailed_ || status == kStatusInvalid || status == kStatusCorrupt ||
                 status == kStatusReadError;
    if (writeRecords_) {
      progress_.Clear();
      writer_.WriteRecord(pages, status, path);
    }
    if (reasons_ != nullptr && outcome != nullptr && status != kStatusDone) {
      const std::string_view reason =
          pages == kPagesInvalid ? "the PDF reader rejected it" : OutcomeReason(outcome->kind);
      *reasons_ << "quorvel-count: " << EscapeField(path) << ": " << reason << '\n' << std::flush;
    }
  }

  const FileTable& table_;
  RecordWriter& writer_;
  ProgressLine& progress_;
  std::ostream* reasons_;
  bool writeRecords_;
  int next_ = 0;
  bool anyFailed_ = false;
};

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Files name themselves; a folder adds its files (and with -r its sub folders' files),
// less those that are not PDF files unless they are to be kept.
std::string AddArguments(const Options& options, FileTable& table, CommandLineHost& host,
                         std::ostream& err) {
  ScriptInputs inputs(options.script);
  std::string unreadable;
  for (size_t i = 0; i < options.files.size(); ++i) {
    if (!inputs.AddBefore(table, i, unreadable)) return unreadable;
    const std::string& file = options.files[i];
    // One open and statx tell a folder from a file and give the file's row; a stat is
    // needed only for what cannot be opened (a folder without read access is a folder).
    const FileFacts facts = ReadFileFactsAt(AT_FDCWD, file.c_str());
    if (facts.opened ? !facts.folder : !IsFolder(file)) {
      table.InsertRow(table.RowCount(), MakeFileRowCellsFrom(facts, file, true));
      continue;
    }
    const int first = table.RowCount();
    host.ScanningInto(&table);
    const std::unique_ptr<ProcessingDialog> stop = host.CreateProcessingDialog();
    ScanOptions scan{options.recursive, nullptr};
    scan.stop = [&stop] { return stop->StopRequested(); };
    scan.progress = [&host](int) { host.PumpMessages(); };  // "N files found"
    const ScanReport report = ScanDirectory(table, file, scan);
    host.ScanningInto(nullptr);
    for (const std::string& line : ScanProblemLines(report, EscapeField)) {
      err << "quorvel-count: " << line << '\n' << std::flush;
    }
    if (options.keepNonPdf) continue;
    for (int row = first; row < table.RowCount();) {
      if (IsPdfFile(table.GetCellText(row, kColumnFilename))) {
        ++row;
      } else {
        table.DeleteRow(row);
      }
    }
  }
  inputs.AddRest(table, unreadable);
  return unreadable;
}

}  // namespace

int RunCountCommand(const std::vector<std::string>& args, CountCommandIo io) {
  Options options;
  const std::string problem = Parse(args, options);
  if (!problem.empty()) {
    io.err << "quorvel-count: " << problem << " (see --help)\n" << std::flush;
    return kCountExitUsage;
  }
  if (options.help) {
    io.out << Usage() << std::flush;
    return io.out ? kCountExitOk : kCountExitOutputFailed;
  }
  if (options.version) {
    io.out << "quorvel-count " << kVersionText << '\n' << std::flush;
    return io.out ? kCountExitOk : kCountExitOutputFailed;
  }

  RecordWriter writer(io.out, options.nul ? RecordFormat::kNul : RecordFormat::kTabs);
  if (io.progress) writer.FlushEveryRecord();
  const auto stopSignal = [&io] { return io.stopSignal != nullptr ? int{*io.stopSignal} : 0; };
  // Output that cannot be written stops the run as a signal does: counting on is no use.
  const auto stopRequested = [&] { return stopSignal() != 0 || writer.Failed(); };

  WorkerPoolOptions poolOptions;
  poolOptions.workerPath = DefaultWorkerPath();
  poolOptions.jobs = options.jobs;
  poolOptions.timeout = std::chrono::seconds(options.timeoutSeconds);
  WorkerPool pool(poolOptions);
  PageCounter counter(pool);
  ProgressLine progress(io.err, io.progress);
  CommandLineHost host(progress, writer, stopRequested);
  FileTable table;
  PageCountController controller(table, host, counter);
  controller.m_dlgOptions.ReadSettings();
  if (options.validate) controller.m_dlgOptions.m_bValidate = 1;
  if (!options.reader.empty()) controller.m_dlgOptions.m_strAcrobatPath = options.reader;

  std::unique_ptr<TopLevelWindows> windows;
  std::unique_ptr<ReaderValidator> validator;
  if (controller.m_dlgOptions.m_bValidate) {
    windows = OpenX11Windows();
    validator = std::make_unique<ReaderValidator>(windows.get(), [] {});
    controller.SetValidator(validator.get());
  }

  const bool tableToStdout = !options.script.StdoutTaken();
  const bool printAsCounted = tableToStdout && options.sortColumn < 0;
  RowPrinter printer(table, writer, progress, options.verbose ? &io.err : nullptr, printAsCounted);
  controller.Counting().SetListener(&printer);
  pool.StartWorkers();
  if (const std::string unreadable = AddArguments(options, table, host, io.err);
      !unreadable.empty()) {
    io.err << "quorvel-count: " << unreadable << '\n' << std::flush;
    return kCountExitUsage;
  }
  if (options.removeNonPdf) controller.Rows().RemoveNonPdfRows();
  controller.OnCountFiles();

  const bool unavailable = controller.Counting().ParserUnavailable();
  const bool complete = !stopRequested() && !unavailable;
  if (complete) printer.PrintThrough(table.RowCount() - 1);
  if (complete && options.sortColumn >= 0) {
    controller.Sorting().SortByColumn(options.sortColumn);
    if (tableToStdout)
      RowPrinter(table, writer, progress, nullptr).PrintThrough(table.RowCount() - 1);
  }
  progress.Clear();
  if (tableToStdout) {
    writer.WriteTotals(controller.Data().m_nItems, controller.Data().m_lTotalPages);
  }

  if (const int signal = stopSignal(); signal != 0) return 128 + signal;
  if (writer.Failed()) {
    io.err << "quorvel-count: cannot write the output: " << WriteErrorText(io.out) << '\n'
           << std::flush;
    return kCountExitOutputFailed;
  }
  if (unavailable) {
    io.err << "quorvel-count: the PDF parser cannot run, so no file was counted from here on: "
           << counter.UnavailableReason() << '\n'
           << std::flush;
    return kCountExitParserUnavailable;
  }
  // Reports only after a complete run, so a partial one never passes for the whole.
  if (!WriteScriptOutputs(table, options.script, io.out, io.err)) return kCountExitOutputFailed;
  return printer.AnyFailed() ? kCountExitSomeFailed : kCountExitOk;
}

}  // namespace quorvel
