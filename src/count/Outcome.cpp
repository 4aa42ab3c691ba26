// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/Outcome.h"

namespace quorvel {

// Translates between the ways a count's end is expressed: the detailed outcome, the plain number
// used for table cells, a short phrase and the signature test's verdict. Going to a number loses
// detail, since several kinds share PC_CORRUPT; a timed-out count turned into a code and back
// comes out as damaged.
bool CountOutcome::operator==(const CountOutcome& other) const {
  if (kind != other.kind || pages != other.pages) return false;
  // Two outcomes without facts match, while one with and one without differ; this also keeps the
  // dereference below from meeting null.
  if (facts == nullptr || other.facts == nullptr) return facts == other.facts;
  return *facts == *other.facts;
}

long CountOutcome::Code() const {
  switch (kind) {
    case OutcomeKind::kCounted: return pages;
    case OutcomeKind::kReadError: return PC_READ_ERROR;
    case OutcomeKind::kNotPdf: return PC_NOT_PDF;
    case OutcomeKind::kStopped: return PC_STOPPED;
    case OutcomeKind::kDamaged:
    case OutcomeKind::kPasswordRequired:
    case OutcomeKind::kCrashed:
    case OutcomeKind::kTimedOut:
    case OutcomeKind::kMemoryCap:
    case OutcomeKind::kParserUnavailable: return PC_CORRUPT;
  }
  // Reached only by a value outside the enumerators. Leaving out a default lets compilers warn
  // when a new kind is not handled.
  return PC_CORRUPT;
}

std::string_view OutcomeReason(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::kCounted: return "counted";
    case OutcomeKind::kReadError: return "cannot be read";
    case OutcomeKind::kNotPdf: return "not a PDF file";
    case OutcomeKind::kDamaged: return "the parser refused it: damaged";
    case OutcomeKind::kPasswordRequired: return "the parser refused it: needs a password";
    case OutcomeKind::kCrashed: return "the parser crashed on it";
    case OutcomeKind::kTimedOut: return "the parser ran out of time";
    case OutcomeKind::kMemoryCap: return "the parser reached its memory cap";
    case OutcomeKind::kParserUnavailable: return "the parser is unavailable";
    case OutcomeKind::kStopped: return "stopped";
  }
  return "unknown";
}

CountOutcome OutcomeFromCode(long code) {
  // Zero is a valid count of no pages, not an error.
  if (code >= 0) return CountOutcome::Counted(code);
  switch (code) {
    case PC_READ_ERROR: return CountOutcome::Of(OutcomeKind::kReadError);
    case PC_NOT_PDF: return CountOutcome::Of(OutcomeKind::kNotPdf);
    case PC_STOPPED: return CountOutcome::Of(OutcomeKind::kStopped);
    // Covers PC_CORRUPT and any unlisted negative, such as -3.
    default: return CountOutcome::Of(OutcomeKind::kDamaged);
  }
}

long SignatureCode(PdfSignature signature) {
  switch (signature) {
    // This 0 means the signature matched, not a page count: OutcomeFromCode would read it as zero
    // pages counted.
    case PdfSignature::kPdf: return 0;
    case PdfSignature::kNotPdf: return PC_NOT_PDF;
    case PdfSignature::kUnreadable: break;
  }
  return PC_READ_ERROR;
}

long ReadPdfSignature(int fd) { return SignatureCode(ReadSignature(fd)); }

long CheckPdfSignature(const std::string& path) { return SignatureCode(CheckSignature(path)); }

}  // namespace quorvel
