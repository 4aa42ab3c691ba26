// SPDX-License-Identifier: GPL-3.0-or-later
// "&Count files in list": one sequential walk over the rows with every cell write in
// its place, while the pool counts the next rows ahead of their turn.
#pragma once

#include <string>
#include <string_view>

#include "count/FileValidator.h"
#include "count/PageCounter.h"
#include "io/Settings.h"
#include "platform/Host.h"
#include "table/FileTable.h"

namespace quorvel {

inline constexpr std::string_view kRecountQuestion =
    "Previous page count has been run, do you wish to process all again ?";
inline constexpr std::string_view kRecountCaption = "Processing";
inline constexpr std::string_view kDoneNotice = "Done.";

// Told about each row the run settles, in table order (the command line prints them).
class CountingRunListener {
 public:
  virtual ~CountingRunListener() = default;
  virtual void RowCounted(int row, const CountOutcome& outcome) = 0;
};

class CountingRun {
 public:
  CountingRun(FileTable& table, Host& host, PageCountSource& counter, const Settings& settings,
              DialogData& data);

  // Without a validator every file counts as valid when VALIDATE is on (-1).
  void SetValidator(FileValidator* validator) { validator_ = validator; }
  void SetListener(CountingRunListener* listener) { listener_ = listener; }

  void OnCountFiles();
  // Waits for the count of one file begun by PageCountSource::Begin, keeping the window
  // live meanwhile. kStopped when the user pressed Stop.
  CountOutcome CountPages(const std::string& path, const PendingCount& pending, int row);

  // The last run ended because no worker could run.
  bool ParserUnavailable() const { return parserUnavailable_; }
  // A run is under way. Another one asked for from inside its queue drains is refused:
  // it would count the same rows again into the same total.
  bool Running() const { return running_; }

 private:
  bool HasEarlierCount() const;
  int ValidateWithReader(const std::string& path);
  void WriteRowResult(int row, long rc, int valid);
  void ReportParserUnavailable();

  FileTable& table_;
  Host& host_;
  PageCountSource& counter_;
  const Settings& settings_;
  DialogData& data_;
  FileValidator* validator_ = nullptr;
  CountingRunListener* listener_ = nullptr;
  bool parserUnavailable_ = false;
  bool running_ = false;
};

// The message shown once when a run stops because the parser cannot run.
std::string ParserUnavailableMessage(const std::string& reason);

}  // namespace quorvel
