// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-count's command line, declared once: the parser, --help (and so the manual
// page help2man makes from it) and the bash completion all read the one option table.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/ScriptFiles.h"

namespace quorvel {

struct CountOptions {
  int jobs = 0;
  int timeoutSeconds = 60;
  bool validate = false;
  std::string reader;
  std::string settingsFile;  // --settings FILE; "" reads none
  bool nul = false;
  bool verbose = false;
  int sortColumn = -1;
  bool removeNonPdf = false;
  ScriptOptions script;
  bool help = false;
  bool recursive = false;
  bool keepNonPdf = false;
  bool version = false;
  bool bashCompletion = false;
  // Page facts: what is read besides the count, and where the rows go as JSON Lines.
  bool sizes = false;
  bool colour = false;
  std::vector<std::string> files;

  // Summaries and exports, written after a complete run.
  std::string xlsx;         // --xlsx FILE
  std::string summaryJson;  // --summary-json FILE
  int byFolderDepth = -2;   // --by-folder[=DEPTH]: -2 not asked, -1 every level
  std::string prices;       // --prices FILE

  // The count cache.
  bool noCache = false;
  std::string cacheFile;  // "" for the default place
  bool cacheStats = false;
  bool verifyCache = false;
};

// What an option's value is, so that the completion can offer the right words.
enum class OptionValue {
  kNone,            // a switch
  kNumber,          // nothing to offer
  kFile,            // a file name ("-" where the help says so)
  kProgram,         // a program's path
  kWord,            // one of `choices`
  kOptionalNumber,  // a switch that may take "=N" (never the next word)
};

struct OptionRow {
  const char* name;   // "--recursive"
  const char* alias;  // "-r", or "" when there is none
  OptionValue value;
  const char* placeholder;  // what --help shows for the value ("N"); "" for a switch
  const char* help;         // nullptr: accepted but not shown (build-time helpers)
  std::span<const char* const> choices;
  // "" or the reason the value is refused.
  std::string (*apply)(CountOptions& options, const std::string& value);
};

std::span<const OptionRow> CountOptionTable();

// "" on success, else the one-line reason the command line is refused.
std::string ParseCountOptions(const std::vector<std::string>& args, CountOptions& options);

// The --help text.
std::string CountUsage();

// A bash completion script for quorvel-count, from the table.
std::string CountBashCompletion();

}  // namespace quorvel
