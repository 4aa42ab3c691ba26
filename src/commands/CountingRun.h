// SPDX-License-Identifier: GPL-3.0-or-later
// "&Count files in list": the recount question, then one walk over the rows as a job,
// every cell write in its place, while the pool counts the next rows ahead of their turn.
#pragma once

#include <string>
#include <string_view>

#include "count/FileValidator.h"
#include "count/PageCounter.h"
#include "io/Settings.h"
#include "platform/Host.h"
#include "platform/Job.h"
#include "table/FileTable.h"

namespace quorvel {

inline constexpr std::string_view kRecountQuestion =
    "Previous page count has been run, do you wish to process all again ?";
inline constexpr std::string_view kRecountCaption = "Processing";
inline constexpr std::string_view kDoneNotice = "Done.";

// Told about each row the run settles, in the run's order (the command line prints them).
class CountingRunListener {
 public:
  virtual ~CountingRunListener() = default;
  virtual void RowCounted(int row, const CountOutcome& outcome) = 0;
  // Something the user must hear once in a run (the Reader cannot be started).
  virtual void RunNote(const std::string& /*text*/) {}
};

class CountingRun {
 public:
  // `settings` are read when a run starts; the run keeps its own copy.
  CountingRun(FileTable& table, Host& host, PageCountSource& counter, const Settings& settings,
              DialogData& data, JobStarter& jobs);

  // Without a validator every file counts as valid when VALIDATE is on (-1).
  void SetValidator(FileValidator* validator) { validator_ = validator; }
  void SetListener(CountingRunListener* listener) { listener_ = listener; }

  // Asks whether to count again what was counted, then starts the run as a job. Refused
  // while another job is under way.
  void OnCountFiles();

  // The last run ended because no worker could run.
  bool ParserUnavailable() const { return parserUnavailable_; }
  // A run is under way.
  bool Running() const { return running_; }

 private:
  friend class CountingJob;
  bool HasEarlierCount() const;
  void ReportParserUnavailable();

  FileTable& table_;
  Host& host_;
  PageCountSource& counter_;
  const Settings& settings_;
  DialogData& data_;
  JobStarter& jobs_;
  FileValidator* validator_ = nullptr;
  CountingRunListener* listener_ = nullptr;
  bool parserUnavailable_ = false;
  bool running_ = false;
};

// The message shown once when a run stops because the parser cannot run.
std::string ParserUnavailableMessage(const std::string& reason);
// The message shown once in a run whose Reader check cannot be made.
std::string ReaderUnavailableMessage(const std::string& reason);

}  // namespace quorvel
