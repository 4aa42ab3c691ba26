// SPDX-License-Identifier: GPL-3.0-or-later
// The one test of whether a file is a PDF file: "%PDF" in its first four bytes. Below
// every room that needs it (the table's filter, the pool, the worker, the command line).
#pragma once

#include <string>

namespace quorvel {

enum class PdfSignature { kPdf, kNotPdf, kUnreadable };

// Opens a file for the test: read-only, never blocking on a FIFO or a device, never
// becoming the controlling terminal. -1 when it cannot be opened.
int OpenForSignature(const std::string& path);
// The test on a file just opened (it reads from the current offset, the start).
PdfSignature ReadSignature(int fd);
// Opens, tests and closes. An empty path or a folder is kUnreadable.
PdfSignature CheckSignature(const std::string& path);
inline bool IsPdfFile(const std::string& path) {
  return CheckSignature(path) == PdfSignature::kPdf;
}

}  // namespace quorvel
