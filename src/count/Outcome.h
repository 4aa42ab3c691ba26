// SPDX-License-Identifier: GPL-3.0-or-later
// How one file's count ended: a value with a kind, so the table, the command line and
// the tests never have to guess what a bare negative number meant.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "count/FileStamp.h"
#include "support/PageFacts.h"
#include "support/PdfSignature.h"

namespace quorvel {

// The codes the table's cells are written from (CountPages results).
inline constexpr long PC_READ_ERROR = -1;  // empty path, or the file cannot be opened
inline constexpr long PC_NOT_PDF = -2;     // the first four bytes are not "%PDF"
inline constexpr long PC_CORRUPT = -5;     // the parser could not use the document
inline constexpr long PC_STOPPED = -9;     // the user stopped the run

enum class OutcomeKind {
  kCounted,
  kReadError,          // the file cannot be opened or read
  kNotPdf,             // no "%PDF" signature
  kDamaged,            // the parser refused the document
  kPasswordRequired,   // the parser refused it: a user password is needed
  kCrashed,            // the worker died while parsing this file
  kTimedOut,           // the worker took longer than the time limit
  kMemoryCap,          // the worker hit its memory cap
  kParserUnavailable,  // no worker can run: not the file's fault
  kStopped,            // the user stopped the run
};

struct CountOutcome {
  OutcomeKind kind = OutcomeKind::kCounted;
  long pages = 0;  // meaningful for kCounted only
  // What the count learnt of the pages besides their number, when the run asked for
  // it and the parser could tell (kCounted only); null otherwise.
  std::shared_ptr<const PageFacts> facts;
  // kReadError only: the file could not be opened at all (not merely read).
  bool notOpened = false;
  // The file as the count opened it, taken before any byte was read: the key its answer
  // is remembered under (none when the file could not be opened).
  std::optional<FileStamp> stamp;

  static CountOutcome Counted(long pages) {
    return {OutcomeKind::kCounted, pages, nullptr, false, std::nullopt};
  }
  static CountOutcome Of(OutcomeKind kind) { return {kind, 0, nullptr, false, std::nullopt}; }

  bool IsCounted() const { return kind == OutcomeKind::kCounted; }
  // The count, or the PC_* code the table shows this outcome as. kParserUnavailable
  // has no code of its own: it never reaches a row.
  long Code() const;
  // Facts compare by value: two outcomes with the same sizes are the same outcome.
  bool operator==(const CountOutcome& other) const;
};

// A few words for people ("needs a password"); stable, used by --verbose and tests.
std::string_view OutcomeReason(OutcomeKind kind);
// The outcome a plain PC_* code (or a count) stands for.
CountOutcome OutcomeFromCode(long code);

// The signature test's verdict as the table's code: 0 for a PDF file, else
// PC_READ_ERROR or PC_NOT_PDF.
long SignatureCode(PdfSignature signature);
long CheckPdfSignature(const std::string& path);
// The same test on a file just opened by OpenForSignature (it reads from the start).
long ReadPdfSignature(int fd);

}  // namespace quorvel
