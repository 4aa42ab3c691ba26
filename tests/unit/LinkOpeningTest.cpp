// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/LinkOpening.h"

namespace quorvel {
namespace {

// Checks the codes that say how opening a link went, and the text shown for each. A code comes
// either from the way a started opener ended or from the error number when it could not be
// started; the message is then chosen by the code alone. The tests pass plain numbers in and
// compare numbers or texts, without starting a program.
struct MessageCase {
  const char* name;
  int code;
  std::string text;  // after "Unable to open hyperlink:\n\n"
};

class OpenErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(OpenErrorMessageTest, EachCodeHasItsText) {
  EXPECT_EQ(OpenErrorMessage(GetParam().code), "Unable to open hyperlink:\n\n" + GetParam().text);
}

// A code without a text of its own is shown by its number. EIO is 5 on Linux, and its minus sign
// keeps it apart from code 5, which means access denied.
INSTANTIATE_TEST_SUITE_P(
    Codes, OpenErrorMessageTest,
    ::testing::Values(
        MessageCase{"out_of_resources", 0, "The operating system is out\nof memory or resources."},
        MessageCase{"not_found", 2, "The specified file was not found."},
        MessageCase{"denied", 5, "The operating system denied\naccess to the specified file."},
        MessageCase{"no_memory", 8, "There was not enough memory to complete the operation."},
        MessageCase{"opener_failed", 27, "The filename association is\nincomplete or invalid."},
        MessageCase{"no_opener", 31,
                    "There is no application associated\nwith the given filename extension."},
        // Failures of another system's shell cannot happen here: they read as unknown.
        MessageCase{"dde_failure", 29, "Unknown Error (29) occurred."},
        MessageCase{"sharing_violation", 26, "Unknown Error (26) occurred."},
        MessageCase{"any_other", 4, "Unknown Error (4) occurred."},
        MessageCase{"start_error", -EIO, "Unknown Error (-5) occurred."}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct ExitCase {
  const char* name;
  bool signaled;
  // The exit status if signaled is false, otherwise the number of the signal that ended the
  // opener.
  int value;
  int code;
};

class OpenCodeForExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(OpenCodeForExitTest, HowTheOpenerEndedIsTheCode) {
  EXPECT_EQ(OpenCodeForExit(GetParam().signaled, GetParam().value), GetParam().code);
}

// Statuses 1 and 4 share one code, and so does an end by a signal; only 2 and 3 have codes of
// their own.
INSTANTIATE_TEST_SUITE_P(
    Endings, OpenCodeForExitTest,
    ::testing::Values(ExitCase{"success", false, 0, kOpened},
                      ExitCase{"syntax_error", false, 1, kOpenAssociationFailed},
                      ExitCase{"no_such_file", false, 2, kOpenFileNotFound},
                      ExitCase{"no_program", false, 3, kOpenNoAssociation},
                      ExitCase{"program_failed", false, 4, kOpenAssociationFailed},
                      ExitCase{"killed", true, 9, kOpenAssociationFailed}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(OpenCodeForStartErrorTest, StartFailuresNameTheirCause) {
  EXPECT_EQ(OpenCodeForStartError(0), kOpened);
  EXPECT_EQ(OpenCodeForStartError(ENOENT), kOpenFileNotFound);
  EXPECT_EQ(OpenCodeForStartError(EACCES), kOpenAccessDenied);
  EXPECT_EQ(OpenCodeForStartError(ENOMEM), kOpenOutOfMemory);
  EXPECT_EQ(OpenCodeForStartError(EAGAIN), kOpenOutOfResources);
  // An error number without its own code comes back negated, so the message can still show it.
  EXPECT_EQ(OpenCodeForStartError(EIO), -EIO);
}

}  // namespace
}  // namespace quorvel
