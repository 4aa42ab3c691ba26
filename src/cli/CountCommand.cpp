#include "cli/CountCommand.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "cli/ScriptFiles.h"
#include "control/PageCountController.h"
#include "count/ReaderValidation.h"
#include "count/WorkerPool.h"
#include "intake/DirectoryScanner.h"
#include "platform/x11/X11Windows.h"
#include "support/ProgramPath.h"
#include "support/Version.h"
#include "table/FileRow.h"
#include "table/Sorter.h"

namespace quorvel {

namespace {

constexpr const char* kUsage =
    "Usage: quorvel-count [--jobs N] [--timeout SECONDS] [--validate] [--reader PATH]\n"
    "                     [-r] [--keep-non-pdf] [--sort COLUMN] [--remove-non-pdf]\n"
    "                     FILE-OR-FOLDER...\n"
    "Counts the pages of PDF files and prints one line per file:\n"
    "pages, status and path, separated by tabs; then the totals.\n"
    "A folder adds the files in it; files of folders that are not PDF files are left out.\n"
    "\n"
    "  -r, --recursive    also add the files of sub folders (not those starting with \".\")\n"
    "  --keep-non-pdf     keep the files of folders that are not PDF files\n"
    "  --jobs N           count N files at a time (default: the number of cores)\n"
    "  --timeout SECONDS  give up on a file after this long (default: 60)\n"
    "  --validate         have the PDF reader open each counted file and mark the files\n"
    "                     it rejects (needs an X display)\n"
    "  --reader PATH      the PDF reader program for --validate\n"
    "  --sort COLUMN      print the rows sorted as the window's \"&Sort\" menu sorts them:\n"
    "                     Use, Filename, FileSize, Status, Pages, Created or Modified\n"
    "  --remove-non-pdf   leave out files that do not start with \"%PDF\" before counting\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "  -0, --null         path lists given with --files-from are NUL-separated\n"
    "%s"
    "\n"
    "Settings are read from setup.ini in the current folder; the options above apply to\n"
    "this run only. Exit status: 0 all files counted, 1 some file could not be counted,\n"
    "2 bad usage, 4 a list or report could not be written.\n";

struct Options {
  int jobs = 0;
  int timeoutSeconds = 60;
  bool validate = false;
  std::string reader;
  int sortColumn = -1;
  bool removeNonPdf = false;
  bool help = false;
  bool recursive = false;
  bool keepNonPdf = false;
  bool version = false;
  std::vector<std::string> files;
  ScriptOptions script;
};

bool ParsePositive(const std::string& text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::atoi(text.c_str());
  return value > 0;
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
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    std::string refused;
    switch (ParseScriptOption(args, i, options.files.size(), options.script, refused)) {
      case ScriptOptionParse::kTaken: continue;
      case ScriptOptionParse::kRefused: return refused;
      case ScriptOptionParse::kNotMine: break;
    }
    if (a == "--") {
      filesOnly = true;
    } else if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (a == "-r" || a == "--recursive") {
      options.recursive = true;
    } else if (a == "--keep-non-pdf") {
      options.keepNonPdf = true;
    } else if (a == "--version") {
      options.version = true;
    } else if (a == "--validate") {
      options.validate = true;
    } else if (a == "--jobs") {
      if (!value(v) || !ParsePositive(v, options.jobs) || options.jobs > 256) {
        return "--jobs needs a whole number from 1 to 256";
      }
    } else if (a == "--timeout") {
      if (!value(v) || !ParsePositive(v, options.timeoutSeconds)) {
        return "--timeout needs a whole number of seconds greater than 0";
      }
    } else if (a == "--sort") {
      if (!value(v) || (options.sortColumn = SortColumnByName(v)) < 0) {
        return "--sort needs a column: Use, Filename, FileSize, Status, Pages, Created or "
               "Modified";
      }
    } else if (a == "--remove-non-pdf") {
      options.removeNonPdf = true;
    } else if (a == "--reader") {
      if (!value(options.reader) || options.reader.empty()) return "--reader needs a path";
      options.validate = true;
    } else {
      return "unknown option " + a;
    }
  }
  if (!options.help && !options.version && options.files.empty() &&
      !options.script.HasInputs()) {
    return "no files given";
  }
  if (std::string problem = CheckScriptOptions(options.script); !problem.empty()) return problem;
  return {};
}

class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  ~ProgressLine() {
    if (shown_) err_ << "\r\033[K" << std::flush;
  }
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

// The command line has no questions to ask on a fresh table and no windows to paint.
class CommandLineHost final : public Host {
 public:
  explicit CommandLineHost(ProgressLine& progress) : progress_(progress) {}
  Answer AskYesNoCancel(const std::string&, const std::string&) override { return Answer::kYes; }
  Answer AskYesNo(const std::string&, const std::string&) override { return Answer::kYes; }
  void ShowMessage(const std::string&, const std::string&) override {}
  void ShowNotice(const std::string&) override {}
  std::optional<std::string> GetOpenFileName(const FileDialogSpec&) override { return {}; }
  std::optional<std::string> GetSaveFileName(const FileDialogSpec&) override { return {}; }
  void UpdateData(bool, DialogData&) override {}
  // Rows arrive one by one while folders are scanned.
  void PumpMessages() override {
    if (scanned_ != nullptr) progress_.ShowFound(scanned_->RowCount());
  }
  void RepaintNow() override {}
  void ScanningInto(const FileTable* table) { scanned_ = table; }
  std::unique_ptr<ProcessingDialog> CreateProcessingDialog() override { return nullptr; }
  void ShowRunProgress(int done, int total) override { progress_.Show(done, total); }

 private:
  ProgressLine& progress_;
  const FileTable* scanned_ = nullptr;
};

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Files name themselves; a folder adds its files (and with -r its sub folders' files),
// less those that are not PDF files unless they are to be kept.
// Rows in command-line order: files, folders, list files and path lists. "" or the reason a
// list could not be read.
std::string AddArguments(const Options& options, FileTable& table, CommandLineHost& host) {
  ScriptInputs inputs(options.script);
  std::string unreadable;
  for (size_t i = 0; i < options.files.size(); ++i) {
    if (!inputs.AddBefore(table, i, unreadable)) return unreadable;
    const std::string& file = options.files[i];
    if (!IsFolder(file)) {
      AppendFileRow(table, file, true);
      continue;
    }
    const int first = table.RowCount();
    host.ScanningInto(&table);
    ScanDirectory(table, host, file, ScanOptions{options.recursive, nullptr});
    host.ScanningInto(nullptr);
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

bool IsFailureStatus(const std::string& status) {
  return status == kStatusInvalid || status == kStatusCorrupt || status == kStatusReadError;
}

}  // namespace

int RunCountCommand(const std::vector<std::string>& args, CountCommandIo io) {
  Options options;
  const std::string problem = Parse(args, options);
  if (!problem.empty()) {
    io.err << "quorvel-count: " << problem << " (see --help)\n";
    return kCountExitUsage;
  }
  if (options.help) {
    char usage[4096];
    std::snprintf(usage, sizeof usage, kUsage, kScriptUsage);
    io.out << usage;
    return kCountExitOk;
  }
  if (options.version) {
    io.out << "quorvel-count " << kVersionText << '\n';
    return kCountExitOk;
  }

  WorkerPoolOptions poolOptions;
  poolOptions.workerPath = DefaultWorkerPath();
  poolOptions.jobs = options.jobs;
  poolOptions.timeout = std::chrono::seconds(options.timeoutSeconds);
  WorkerPool pool(poolOptions);
  PageCounter counter(pool);
  ProgressLine progress(io.err, io.progress);
  CommandLineHost host(progress);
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

  if (const std::string unreadable = AddArguments(options, table, host); !unreadable.empty()) {
    io.err << "quorvel-count: " << unreadable << '\n';
    return kCountExitUsage;
  }
  if (options.removeNonPdf) controller.Rows().RemoveNonPdfRows();
  controller.OnCountFiles();
  progress.Show(table.RowCount(), table.RowCount());
  if (options.sortColumn >= 0) controller.Sorting().SortByColumn(options.sortColumn);

  if (pool.Broken()) {
    io.err << "quorvel-count: the page counter " << poolOptions.workerPath
           << " could not be started\n";
  }
  bool anyFailed = false;
  for (int row = 0; row < table.RowCount(); ++row) {
    const std::string& status = table.GetCellText(row, kColumnStatus);
    anyFailed = anyFailed || IsFailureStatus(status);
    if (options.script.StdoutTaken()) continue;
    io.out << table.GetCellText(row, kColumnPages) << '\t' << status << '\t'
           << table.GetCellText(row, kColumnFilename) << '\n';
  }
  if (!options.script.StdoutTaken()) {
    io.out << "Items: " << controller.Data().m_nItems << "  Pages: "
           << controller.Data().m_lTotalPages << '\n';
  }
  io.out.flush();
  if (!WriteScriptOutputs(table, options.script, io.out, io.err)) return kCountExitOutput;
  return anyFailed ? kCountExitSomeFailed : kCountExitOk;
}

}  // namespace quorvel
