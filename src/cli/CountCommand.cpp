// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CountCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <unordered_set>

#include "cli/CountOptions.h"
#include "cli/FactsOutput.h"
#include "cli/OutputChecks.h"
#include "cli/RecordWriter.h"
#include "cli/ScriptFiles.h"
#include "cli/StopSignals.h"
#include "cli/SummaryOutputs.h"
#include "control/PageCountController.h"
#include "count/CachedCounter.h"
#include "count/EarlyCounts.h"
#include "count/ReaderValidation.h"
#include "count/WorkerPool.h"
#include "intake/DirectoryScanner.h"
#include "io/Settings.h"
#include "platform/JobLoop.h"
#include "platform/x11/X11Windows.h"
#include "support/FdStream.h"
#include "support/ProgramPath.h"
#include "support/Version.h"
#include "table/FileRow.h"

namespace quorvel {

namespace {

// --verify-cache counts one remembered answer in this many again.
constexpr int kVerifyEvery = 16;
// Named files handed to the workers ahead of the row being made, the answers waiting at
// most, and how many rows are made between two looks at the workers.
constexpr size_t kStartAhead = 512;
constexpr size_t kMostEarlyCounts = 4096;
constexpr size_t kLookEvery = 32;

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
  CommandLineHost(ProgressLine& progress, RecordWriter& writer, std::ostream& err,
                  std::function<bool()> stop)
      : progress_(progress), writer_(writer), err_(err), stop_(std::move(stop)) {}
  Answer AskYesNoCancel(const std::string&, const std::string&) override { return Answer::kYes; }
  Answer AskYesNo(const std::string&, const std::string&) override { return Answer::kYes; }
  // What the window would show in a message box goes to stderr.
  void ShowMessage(const std::string& text, const std::string& caption) override {
    Tell(caption.empty() ? text : caption + ": " + text);
  }
  // The run's own notices ("Done.", the parser's absence) are said by the command line in
  // its own words; while files are gathered, a notice is the scanner's and is passed on.
  void ShowNotice(const std::string& text) override {
    if (scanned_ != nullptr) Tell(text);
  }
  std::optional<std::string> GetOpenFileName(const FileDialogSetup&) override { return {}; }
  std::optional<std::string> GetSaveFileName(const FileDialogSetup&) override { return {}; }
  void UpdateData(bool, DialogData&) override {}
  // Rows arrive slice by slice while folders are scanned.
  void ShowFound() {
    if (scanned_ != nullptr) progress_.ShowFound(scanned_->RowCount());
  }
  void ClearProgress() { progress_.Clear(); }
  // The command line's poll loop: the job runs to its end before this returns. Between
  // two slices the records settled so far go out, and a stop signal stops the job.
  void RunJob(std::unique_ptr<Job> job, std::function<void(JobState)> ended) override {
    Job* running = job.get();
    RunJobToEnd(std::move(job), ended, [this, running] {
      writer_.FlushIfDue();
      if (stop_()) running->RequestStop();
    });
  }
  void ScanningInto(const FileTable* table) { scanned_ = table; }
  std::unique_ptr<ProcessingDialog> CreateProcessingDialog() override {
    return std::make_unique<StopWatch>(stop_);
  }
  void ShowRunProgress(int done, int total) override { progress_.Show(done, total); }

 private:
  void Tell(const std::string& text) {
    progress_.Clear();
    err_ << "quorvel-count: " << EscapeField(text) << '\n' << std::flush;
  }

  ProgressLine& progress_;
  RecordWriter& writer_;
  std::ostream& err_;
  std::function<bool()> stop_;
  const FileTable* scanned_ = nullptr;
};

// Rows of named files are made from a statx alone: the count opens the file anyway and
// says when it cannot, and only then does the row learn it shows a file that cannot be
// opened (a file's row needs one system call instead of three).
using RowsNotOpenedYet = std::unordered_set<RowKey>;

// Prints each row as soon as the run settles it; rows settle in table order, and rows
// the run passes over are printed as they stand when a later row settles. Rows still
// waiting to hear whether their file could be opened learn it here, before they print.
class RowPrinter final : public CountingRunListener {
 public:
  // `writeRecords` false: the rows are only judged (and their reasons given) as they
  // settle; they are printed later, after a sort, or not at all when a report takes stdout.
  RowPrinter(FileTable& table, RecordWriter& writer, ProgressLine& progress, std::ostream* reasons,
             bool writeRecords = true, RowsNotOpenedYet* notOpenedYet = nullptr)
      : table_(table),
        notOpenedYet_(notOpenedYet),
        writer_(writer),
        progress_(progress),
        reasons_(reasons),
        writeRecords_(writeRecords) {}

  void RowCounted(int row, const CountOutcome& outcome) override {
    if (notOpenedYet_ != nullptr && !notOpenedYet_->empty()) {
      // A row is settled once: its key is not needed any more either way.
      if (notOpenedYet_->erase(table_.Key(row)) != 0 && outcome.notOpened) {
        MarkRowNotOpened(table_, row);
      }
    }
    PrintThrough(row - 1);
    Print(row, &outcome);
  }
  void PrintThrough(int last) {
    while (next_ <= last && next_ < table_.RowCount()) Print(next_, nullptr);
  }
  bool AnyFailed() const { return anyFailed_; }
  // Run notes (a Reader that cannot start) go to stderr whatever the verbosity.
  void SetNotes(std::ostream* notes) { notes_ = notes; }
  void RunNote(const std::string& text) override {
    if (notes_ == nullptr) return;
    progress_.Clear();
    std::string line = text;
    for (char& c : line) {
      if (c == '\n') c = ' ';
    }
    *notes_ << "quorvel-count: " << line << '\n' << std::flush;
  }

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
    if (reasons_ != nullptr && outcome != nullptr && outcome->facts != nullptr &&
        outcome->facts->statedCount != -1 && status == kStatusDone) {
      *reasons_ << "quorvel-count: " << EscapeField(path) << ": the page tree holds " << pages
                << " pages; /Count says " << outcome->facts->statedCount << '\n'
                << std::flush;
    }
    if (reasons_ != nullptr && outcome != nullptr && status != kStatusDone) {
      const std::string_view reason =
          pages == kPagesInvalid ? "the PDF reader rejected it" : OutcomeReason(outcome->kind);
      *reasons_ << "quorvel-count: " << EscapeField(path) << ": " << reason << '\n' << std::flush;
    }
  }

  FileTable& table_;
  RowsNotOpenedYet* notOpenedYet_;
  RecordWriter& writer_;
  ProgressLine& progress_;
  std::ostream* reasons_;
  bool writeRecords_;
  std::ostream* notes_ = nullptr;
  int next_ = 0;
  bool anyFailed_ = false;
};

std::string SignalName(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return name != nullptr ? name : std::to_string(signal);
}

// The rows from `first` on whose files are not PDF files go in one deletion: deleted one
// at a time, each would move every row behind it, and a folder of a million files took
// minutes. False when the stop request came first.
bool DropNonPdfRows(FileTable& table, int first, const std::function<bool()>& stop) {
  std::vector<int> going;
  for (int row = first; row < table.RowCount(); ++row) {
    if (stop()) return false;
    if (!IsPdfFile(table.GetCellText(row, kColumnFilename))) going.push_back(row);
  }
  table.DeleteRowSet(std::move(going));
  return true;
}

// Files name themselves; a folder adds its files (and with -r its sub folders' files),
// less those that are not PDF files unless they are to be kept. Returns the reason an
// input could not be read, or "" (also when the stop request ended the gathering).
// Folders that could not be read are said on `err`.
std::string AddArguments(const CountOptions& options, FileTable& table, CommandLineHost& host,
                         EarlyCounts& early, RowsNotOpenedYet& notOpenedYet,
                         const std::function<bool()>& stop, std::ostream& err) {
  ScriptInputs inputs(options.script, stop);
  // Files read from lists are handed to the workers as their rows are made, and their rows
  // made from a statx alone, as the named files' are. Rows not in use are never counted:
  // those are made as the window makes them.
  size_t listed = 0;
  inputs.SetRowMaker([&](FileTable& rows, const std::string& path, bool use) {
    if (!use) {
      AppendFileRow(rows, path, use);
      return;
    }
    early.Start(path);  // none once enough answers wait: counted in the run, as before
    if (++listed % kLookEvery == 0) early.Wait(0);
    const FileFacts facts = StatFileFacts(path.c_str());
    rows.InsertRow(rows.RowCount(), MakeFileRowCellsFrom(facts, path, true));
    if (facts.opened) notOpenedYet.insert(rows.Key(rows.RowCount() - 1));
  });
  inputs.SetNotes([&host, &err](const std::string& text) {
    host.ClearProgress();
    err << "quorvel-count: " << EscapeField(text) << '\n' << std::flush;
  });
  std::string unreadable;
  size_t started = 0;
  for (size_t i = 0; i < options.files.size(); ++i) {
    // The workers count the named files while their rows are made: a few hundred are
    // handed over ahead of the row in hand, and their answers taken in between.
    while (started < options.files.size() && started < i + kStartAhead &&
           early.Start(options.files[started])) {
      ++started;
    }
    if (i % kLookEvery == 0) early.Wait(0);
    if (!inputs.AddBefore(table, i, unreadable) || stop()) return unreadable;
    const std::string& file = options.files[i];
    // One statx tells a folder from a file (a folder without read access is a folder)
    // and gives the file's row; whether the file can be opened, its count will tell.
    const FileFacts facts = StatFileFacts(file.c_str());
    if (!facts.folder) {
      table.InsertRow(table.RowCount(), MakeFileRowCellsFrom(facts, file, true));
      if (facts.opened) notOpenedYet.insert(table.Key(table.RowCount() - 1));
      continue;
    }
    host.ScanningInto(&table);
    ScanOptions scan{options.recursive, nullptr};
    scan.onlyPdfFiles = !options.keepNonPdf;
    scan.stop = stop;
    scan.progress = [&host](int) { host.ShowFound(); };  // "N files found"
    const ScanReport report = ScanDirectory(table, file, scan);
    host.ShowFound();  // a folder listed within one slice shows its count all the same
    host.ScanningInto(nullptr);
    if (report.problems > 0) host.ClearProgress();
    for (const std::string& line : ScanProblemLines(report, EscapeField)) {
      err << "quorvel-count: " << line << '\n' << std::flush;
    }
    if (stop()) return {};
  }
  if (!stop()) inputs.AddRest(table, unreadable);
  return unreadable;
}

// Every file the run writes, against every file it reads and against each other.
OutputRefusal CheckOutputs(const CountOptions& options, const std::string& cacheFile,
                           const CountCommandIo& io) {
  OutputChecks checks;
  const ScriptOptions& script = options.script;
  checks.AddOutput("--save-list", script.saveList);
  checks.AddOutput("--csv", script.csv);
  checks.AddOutput("--text", script.text);
  checks.AddOutput("--json", script.json);
  checks.AddOutput("--xlsx", options.xlsx);
  checks.AddOutput("--summary-json", options.summaryJson);
  checks.AddNamedFiles(&options.files);
  for (const ScriptInput& input : script.inputs) {
    if (input.path == "-") {
      checks.AddDescriptor("the file standard input reads", STDIN_FILENO);
    } else {
      checks.AddInput(
          input.kind == ScriptInput::Kind::kList ? "the --list file" : "the --files-from list",
          input.path);
    }
  }
  checks.AddInput("the count cache", cacheFile);
  checks.AddInput("the --settings file", options.settingsFile);
  checks.AddInput("the --prices file", options.prices);
  if (io.outFd >= 0) checks.AddDescriptor("the file standard output goes to", io.outFd);
  if (io.errFd >= 0) checks.AddDescriptor("the file standard error goes to", io.errFd);
  return checks.Check();
}

// The cache's figures, one "name: value" line each; false when it cannot be opened.
bool PrintCacheStats(const std::string& file, CacheFileOwner owner, const std::string& engine,
                     std::ostream& out, std::ostream& err) {
  std::string problem;
  const std::unique_ptr<CountCache> cache =
      file.empty() ? nullptr : CountCache::Open(file, problem, engine, owner);
  if (!cache) {
    err << "quorvel-count: the count cache " << EscapeField(file) << " cannot be used ("
        << (file.empty() ? "no home folder" : problem) << ")\n"
        << std::flush;
    return false;
  }
  const CountCacheStats stats = cache->Stats();
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f%%",
                stats.lastRunLookups > 0 ? 100.0 * static_cast<double>(stats.lastRunHits) /
                                               static_cast<double>(stats.lastRunLookups)
                                         : 0.0);
  out << "cache: " << EscapeField(file) << '\n'
      << "entries: " << stats.entries << '\n'
      << "size: " << stats.bytes << " bytes\n"
      << "last run: " << stats.lastRunHits << " of " << stats.lastRunLookups
      << " files remembered (" << rate << ")\n"
      << std::flush;
  return true;
}

}  // namespace

int RunCountCommand(const std::vector<std::string>& args, CountCommandIo io) {
  CountOptions options;
  const std::string problem = ParseCountOptions(args, options);
  if (!problem.empty()) {
    io.err << "quorvel-count: " << problem << " (see --help)\n" << std::flush;
    return kCountExitUsage;
  }
  if (options.help || options.bashCompletion) {
    io.out << (options.help ? CountUsage() : CountBashCompletion()) << std::flush;
    return io.out ? kCountExitOk : kCountExitOutputFailed;
  }
  if (options.version) {
    io.out << "quorvel-count " << kVersionText << '\n' << std::flush;
    return io.out ? kCountExitOk : kCountExitOutputFailed;
  }

  const std::string cacheFile =
      options.cacheFile.empty() ? DefaultCountCachePath() : options.cacheFile;
  const CacheFileOwner cacheOwner =
      options.cacheFile.empty() ? CacheFileOwner::kProgram : CacheFileOwner::kUser;
  if (options.cacheStats && options.files.empty() && !options.script.HasInputs()) {
    if (!PrintCacheStats(cacheFile, cacheOwner, CountEngineIdentity(DefaultWorkerPath()), io.out,
                         io.err)) {
      return kCountExitUsage;
    }
    return io.out ? kCountExitOk : kCountExitOutputFailed;
  }

  // A name that would wipe out an input or a PDF file is a slip: said before any file is
  // counted, not after the whole count.
  if (const OutputRefusal refusal = CheckOutputs(options, cacheFile, io);
      refusal.kind != OutputRefusal::Kind::kNone) {
    io.err << "quorvel-count: " << refusal.line << '\n' << std::flush;
    return refusal.kind == OutputRefusal::Kind::kCannotWrite ? kCountExitOutputFailed
                                                             : kCountExitUsage;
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
  // A script's run depends on nothing it was not given: the window's setup.ini is read
  // only when it is named.
  Settings settings;
  if (!options.settingsFile.empty() && settings.ReadSettings(options.settingsFile) != 0) {
    io.err << "quorvel-count: can't read settings file " << EscapeField(options.settingsFile)
           << '\n'
           << std::flush;
    return kCountExitUsage;
  }
  CachedCounterOptions cacheOptions;
  // The window's check box, unticked in the settings file named, holds here too.
  if (!options.noCache && settings.m_bRememberCounts) cacheOptions.cacheFile = cacheFile;
  cacheOptions.owner = cacheOwner;
  cacheOptions.engine = CountEngineIdentity(poolOptions.workerPath);
  cacheOptions.verifyEvery = options.verifyCache ? kVerifyEvery : 0;
  cacheOptions.say = [&progress, &io](const std::string& text) {
    progress.Clear();
    io.err << "quorvel-count: " << EscapeField(text) << '\n' << std::flush;
  };
  // Read on the thread that opens the cache too: the signal alone, never the writer.
  cacheOptions.stop = stopSignal;
  CachedCounter cached(counter, cacheOptions);
  cached.OpenAhead();
  // Without a cache its layer only passes each count through: left out, a file costs less.
  PageCountSource& beneath =
      cacheOptions.cacheFile.empty() ? static_cast<PageCountSource&>(counter) : cached;
  EarlyCounts early(beneath, kMostEarlyCounts);
  CommandLineHost host(progress, writer, io.err, stopRequested);
  FileTable table;
  PageCountController controller(table, host, early);
  if (options.validate) settings.m_bValidate = 1;
  // The command line reads the facts it was asked to show, whatever the settings say.
  settings.m_bReadSizes = options.sizes ? 1 : 0;
  settings.m_bCheckColour = options.colour ? 1 : 0;
  options.script.jsonSizes = options.sizes;
  options.script.jsonColour = options.colour;
  if (!options.reader.empty()) settings.m_strAcrobatPath = options.reader;
  controller.SetSettings(settings);

  std::unique_ptr<TopLevelWindows> windows;
  std::unique_ptr<ReaderValidator> validator;
  if (controller.GetSettings().m_bValidate) {
    windows = OpenX11Windows();
    validator = std::make_unique<ReaderValidator>(windows.get());
    controller.SetValidator(validator.get());
  }

  const bool tableToStdout = !options.script.StdoutTaken();
  SummaryOutputs summaries(options);
  if (const std::string refused = summaries.Prepare(!tableToStdout); !refused.empty()) {
    io.err << "quorvel-count: " << EscapeField(refused) << '\n' << std::flush;
    return kCountExitUsage;
  }
  const bool printAsCounted = tableToStdout && options.sortColumn < 0;
  RowsNotOpenedYet notOpenedYet;
  RowPrinter printer(table, writer, progress, options.verbose ? &io.err : nullptr, printAsCounted,
                     &notOpenedYet);
  printer.SetNotes(&io.err);
  controller.Counting().SetListener(&printer);
  pool.StartWorkers();
  early.SetFactsWanted(controller.GetSettings().WantedFacts());
  if (const std::string unreadable =
          AddArguments(options, table, host, early, notOpenedYet, stopRequested, io.err);
      !unreadable.empty()) {
    io.err << "quorvel-count: " << unreadable << '\n' << std::flush;
    return kCountExitUsage;
  }
  // A stop while files were gathered or filtered ends the run before it begins.
  const bool gathered =
      !stopRequested() && (!options.removeNonPdf || DropNonPdfRows(table, 0, stopRequested));
  if (gathered) controller.OnCountFiles();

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
    // The summary only after a complete run: a partial one must not pass for the whole.
    if (complete && (options.sizes || options.colour)) {
      for (const std::string& line : FactsSummaryLines(table, options.sizes, options.colour)) {
        writer.WriteLine(line);
      }
    }
  }

  if (const int signal = stopSignal(); signal != 0) {
    io.err << "quorvel-count: stopped by SIG" << SignalName(signal)
           << (gathered ? ": the files counted so far are printed"
                        : " while the files were gathered: none was counted")
           << '\n'
           << std::flush;
    return 128 + signal;
  }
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
  if (options.verifyCache) {
    io.err << "quorvel-count: " << cached.Verified() << " remembered counts counted again, "
           << cached.Disagreed() << " disagreed\n"
           << std::flush;
  }
  if (options.cacheStats && !cacheOptions.cacheFile.empty()) {
    cached.FinishOpening();  // a run that looked nothing up may still be opening it
    PrintCacheStats(cacheFile, cacheOwner, cacheOptions.engine, io.err, io.err);
  }
  // Reports only after a complete run, so a partial one never passes for the whole.
  bool written = WriteScriptOutputs(table, options.script, io.out, io.err, stopRequested);
  if (!stopRequested()) {
    written = summaries.Write(table, tableToStdout, io.out, io.err, stopRequested) && written;
  }
  if (const int signal = stopSignal(); signal != 0) {
    io.err << StoppedWhileWritingLine(signal) << std::flush;
    return 128 + signal;
  }
  if (!written) return kCountExitOutputFailed;
  return printer.AnyFailed() ? kCountExitSomeFailed : kCountExitOk;
}

}  // namespace quorvel
