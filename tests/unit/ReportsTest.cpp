// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "WriteFaults.h"
#include "io/CsvReport.h"
#include "commands/ReportCommands.h"

namespace quorvel::test {
namespace {

// Checks the CSV and text reports made from the file table, from the save dialog to the bytes on
// disk. Fill turns short rows into table cells, and a scripted host supplies the chosen path and
// the answers in order and records the questions, messages and opened files. The byte tests run
// each table through both report kinds, and through the window command as well as ReportBytes. The
// remaining tests cover the order of questions, a cancelled dialog, and files that cannot be
// created or written.
struct Row {
  std::string use, path, size, status, pages, created, modified;
};

void Fill(FileTable& table, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    RowCells cells;
    cells[kColumnUse] = r.use;
    cells[kColumnFilename] = r.path;
    cells[kColumnFileSize] = r.size;
    cells[kColumnStatus] = r.status;
    cells[kColumnPages] = r.pages;
    cells[kColumnCreated] = r.created;
    cells[kColumnModified] = r.modified;
    // Inserting at the current row count appends, so the report order follows the order of the
    // rows in the case.
    table.InsertRow(table.RowCount(), std::move(cells));
  }
}

const std::string kDate1 = "2003-11-07 14:05:09";
const std::string kDate2 = "2004-01-02 03:04:05";
// The text report pads the file name to 60 columns; a total has no name, so its line ends in 60
// blanks.
const std::string k60(60, ' ');
// 305 characters, well past the 60 columns of the name, to show that a long name is not cut.
const std::string kLongName = "/" + std::string(300, 'n') + ".pdf";

struct BytesCase {
  const char* name;
  std::vector<Row> rows;
  bool header;
  bool total;
  // Fields holding a comma, a quote, CR or LF are quoted and inner quotes doubled; a tab or
  // another control byte is written as it is. The total stands in the fifth column under Pages,
  // hence four commas before it.
  std::string csv;
  // Pages fill 10 columns and the name 60, and longer values push the line out instead of being
  // cut. A ten-digit count therefore touches the name. Names are escaped before padding:
  // /two\nlines\r.pdf takes 17 columns once escaped, so 43 blanks follow. An empty line separates
  // the rows from the total, which is not padded to 10 itself.
  std::string text;
  friend void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }
};

class ReportBytesTest : public ::testing::TestWithParam<BytesCase> {};

// Through the window's command: the dialog, the two questions, the file's exact bytes.
TEST_P(ReportBytesTest, WritesExactlyTheseBytes) {
  const BytesCase& c = GetParam();
  // Table, host and folder are made anew for each kind, so answers and messages of the first
  // report cannot leak into the second.
  for (ReportKind kind : {ReportKind::kCsv, ReportKind::kText}) {
    const bool csv = kind == ReportKind::kCsv;
    TempDir dir;
    FileTable table;
    Fill(table, c.rows);
    ScriptedHost host;
    Reports reports(table, host, host, host);
    const std::string path = dir.path() + (csv ? "/r.csv" : "/r.txt");
    host.paths = {path};
    // The answers are used up in the order asked: header, total, open the file. The last is No,
    // which is why nothing may have been opened.
    host.answers = {c.header ? Answer::kYes : Answer::kNo, c.total ? Answer::kYes : Answer::kNo,
                    Answer::kNo};
    csv ? reports.OnGenerateCsvReport() : reports.OnGenerateTextReport();
    EXPECT_EQ(ReadFile(path), csv ? c.csv : c.text) << (csv ? "CSV" : "text");
    // The bytes built without any dialog must equal those in the file, so both ways of making a
    // report are held to one expected text.
    EXPECT_EQ(ReportBytes(table, kind, c.header, c.total), csv ? c.csv : c.text);
    EXPECT_EQ(host.messages, std::vector<std::string>{"File Saved: Done"});
    EXPECT_TRUE(host.opened.empty());
  }
}

// Rows count only when their use cell is exactly "Yes": "No" and "yes" are left out of lines and
// total alike. Done is written as OK in the CSV, other status words stay. A page cell that is
// empty or says Invalid is printed as it is and adds 0, so Invalid and 5 total 5. Two rows of
// 2000000000 give 4000000000, more than a signed 32-bit number can hold.
INSTANTIATE_TEST_SUITE_P(
    Tables, ReportBytesTest,
    ::testing::Values(
        BytesCase{"EmptyTableWithHeaderAndTotal",
                  {},
                  true,
                  true,
                  "Filename,File Bytes,Created Time,Modified Time,Pages,Status\r\n,,,,0\r\n",
                  "Pages     Filename" + std::string(52, ' ') + "\r\n\r\n0" + k60 + "\r\n"},
        BytesCase{"EmptyTableNoQuestionsYes", {}, false, false, "", ""},
        BytesCase{"DoneBecomesOkOtherWordsStay",
                  {{"Yes", "/a.pdf", "100", "Done", "12", kDate1, kDate2},
                   {"Yes", "/b.pdf", "7", "Corrupt", "", kDate1, kDate2}},
                  false,
                  true,
                  "/a.pdf,100," + kDate1 + "," + kDate2 + ",12,OK\r\n/b.pdf,7," + kDate1 + "," +
                      kDate2 + ",,Corrupt\r\n,,,,12\r\n",
                  "12        /a.pdf" + std::string(54, ' ') + "\r\n          /b.pdf" +
                      std::string(54, ' ') + "\r\n\r\n12" + k60 + "\r\n"},
        BytesCase{"InvalidPagesAddNothing",
                  {{"Yes", "/a.pdf", "1", "Corrupt", "Invalid", "", ""},
                   {"Yes", "/b.pdf", "1", "Done", "5", "", ""}},
                  false,
                  true,
                  "/a.pdf,1,,,Invalid,Corrupt\r\n/b.pdf,1,,,5,OK\r\n,,,,5\r\n",
                  "Invalid   /a.pdf" + std::string(54, ' ') + "\r\n5         /b.pdf" +
                      std::string(54, ' ') + "\r\n\r\n5" + k60 + "\r\n"},
        BytesCase{"UseNoRowsAreLeftOut",
                  {{"No", "/off.pdf", "1", "", "40", "", ""},
                   {"yes", "/lower.pdf", "1", "Done", "2", "", ""},
                   {"Yes", "/on.pdf", "1", "Done", "3", "", ""}},
                  false,
                  true,
                  "/on.pdf,1,,,3,OK\r\n,,,,3\r\n",
                  "3         /on.pdf" + std::string(53, ' ') + "\r\n\r\n3" + k60 + "\r\n"},
        BytesCase{"FieldsThatNeedQuotesAreQuoted",
                  {{"Yes", "/a,b.pdf", "1", "Done", "1", "", ""},
                   {"Yes", "/say \"hi\".pdf", "1", "Done", "1", "", ""},
                   {"Yes", "/two\nlines\r.pdf", "1", "Done", "1", "", ""}},
                  false,
                  false,
                  "\"/a,b.pdf\",1,,,1,OK\r\n\"/say \"\"hi\"\".pdf\",1,,,1,OK\r\n"
                  "\"/two\nlines\r.pdf\",1,,,1,OK\r\n",
                  "1         /a,b.pdf" + std::string(52, ' ') + "\r\n1         /say \"hi\".pdf" +
                      std::string(47, ' ') + "\r\n1         /two\\nlines\\r.pdf" +
                      std::string(43, ' ') + "\r\n"},
        // A name cannot start a line of the text report of its own (here one that reads
        // like a row of 9999 pages); the CSV report quotes it instead.
        BytesCase{"ControlBytesInNamesCannotForgeATextLine",
                  {{"Yes", "/x.pdf\r\n9999      invoice-2024.pdf", "1", "Done", "5", "", ""},
                   {"Yes", "/tab\there\\back\x01.pdf", "1", "Done", "0", "", ""}},
                  false,
                  true,
                  "\"/x.pdf\r\n9999      invoice-2024.pdf\",1,,,5,OK\r\n"
                  "/tab\there\\back\x01.pdf,1,,,0,OK\r\n,,,,5\r\n",
                  "5         /x.pdf\\r\\n9999      invoice-2024.pdf" + std::string(24, ' ') +
                      "\r\n0         /tab\\there\\\\back\\x01.pdf" + std::string(36, ' ') +
                      "\r\n\r\n5" + k60 + "\r\n"},
        BytesCase{"LongCellsAreWrittenWhole",
                  {{"Yes", kLongName, "1", "Done", "12345678901", "", ""}},
                  false,
                  false,
                  kLongName + ",1,,,12345678901,OK\r\n",
                  "12345678901" + kLongName + "\r\n"},
        BytesCase{"TotalPast32BitsIsNotWrapped",
                  {{"Yes", "/a.pdf", "1", "Done", "2000000000", "", ""},
                   {"Yes", "/b.pdf", "1", "Done", "2000000000", "", ""}},
                  false,
                  true,
                  "/a.pdf,1,,,2000000000,OK\r\n/b.pdf,1,,,2000000000,OK\r\n,,,,4000000000\r\n",
                  "2000000000/a.pdf" + std::string(54, ' ') + "\r\n2000000000/b.pdf" +
                      std::string(54, ' ') + "\r\n\r\n4000000000" + k60 + "\r\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ReportsTest, AsksItsQuestionsInOrderAndOpensTheFile) {
  for (ReportKind kind : {ReportKind::kCsv, ReportKind::kText}) {
    const bool csv = kind == ReportKind::kCsv;
    TempDir dir;
    FileTable table;
    ScriptedHost host;
    Reports reports(table, host, host, host);
    // The path has no suffix, and the same path must come back in the list of opened files at the
    // end.
    const std::string path = dir.path() + "/report";
    host.paths = {path};
    host.answers = {Answer::kNo, Answer::kNo, Answer::kYes};
    csv ? reports.OnGenerateCsvReport() : reports.OnGenerateTextReport();
    // Stops the test when the dialog did not appear exactly once, because the next line indexes
    // the list.
    ASSERT_EQ(host.fileDialogs.size(), 1u);
    const FileDialogSetup& setup = host.fileDialogs[0];
    EXPECT_EQ(setup.title, csv ? "Export Files to CSV file" : "Export Files to TXT file");
    const std::string pattern = csv ? "*.csv" : "*.txt";
    EXPECT_EQ(setup.filters, (std::vector<std::pair<std::string, std::string>>{
                                 {pattern, pattern}, {"All Files *.*", "*.*"}}));
    EXPECT_EQ(setup.defaultSuffix, csv ? "CSV" : "TXT");
    // The question about the total carries the same title for both kinds; the other two change
    // with the kind. The list is compared whole, so order and number are fixed too.
    EXPECT_EQ(host.questions, (std::vector<std::string>{
                                  std::string(csv ? "CSV Report" : "Text Report") +
                                      ": Do you want to include a description header ?",
                                  "Export CSV Report: Do you want to include page total count ?",
                                  std::string("Open File: Do you want to open file now in ") +
                                      (csv ? "excel ?" : "notepad ?")}));
    EXPECT_EQ(host.opened, std::vector<std::string>{path});
  }
}

TEST(ReportsTest, CancelledDialogWritesAndAsksNothing) {
  FileTable table;
  ScriptedHost host;
  Reports reports(table, host, host, host);
  // An empty optional is the host's way of saying that the user cancelled the dialog.
  host.paths = {std::nullopt};
  reports.OnGenerateCsvReport();
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(host.questions.empty()) << host.questions.front();
  EXPECT_TRUE(host.messages.empty()) << host.messages.front();
}

TEST(ReportsTest, AFileThatCannotBeCreatedIsReportedBeforeAnyQuestion) {
  TempDir dir;
  FileTable table;
  ScriptedHost host;
  Reports reports(table, host, host, host);
  const std::string folder = dir.path();  // a folder can never become the report
  // Two ways to fail at creation: the target is itself a folder, or the folder it should go into
  // does not exist. The CSV command takes the first path and the text command the second.
  host.paths = {folder, dir.path() + "/missing/r.txt"};
  reports.OnGenerateCsvReport();
  reports.OnGenerateTextReport();
  EXPECT_EQ(host.messages, (std::vector<std::string>{"File Report Error: Can't write to " + folder,
                                                     "File Report Error: Can't write to " +
                                                         dir.path() + "/missing/r.txt"}));
  // No answers are scripted either, as the failure has to come before the user is asked about
  // header or total.
  EXPECT_TRUE(host.questions.empty()) << host.questions.front();
}

class ReportWriteFaultTest : public ::testing::TestWithParam<WriteFault> {};

TEST_P(ReportWriteFaultTest, IsReportedAsAFailedCreateAndLeavesTheOldFile) {
  // Set when the fault cannot be arranged on this machine, which the test keeps apart from a wrong
  // result.
  bool skipped = false;
  const bool ok = AttemptFailingWrite(
      GetParam(), "old.csv", "old report\r\n",
      [](const std::string& target) {
        FileTable table;
        // Each path is at least 10 bytes long, so the report exceeds 20,000 bytes, far more than
        // the old report's few.
        for (int i = 0; i < 2000; ++i) AddRow(table, "Yes", "/new/" + std::to_string(i) + ".pdf");
        ScriptedHost host;
        Reports reports(table, host, host, host);
        host.paths = {target};
        // Header and total are answered; there is no third answer, since a failed write must end
        // the command before it asks about opening the file.
        host.answers = {Answer::kYes, Answer::kYes};
        reports.OnGenerateCsvReport();
        // No "Done" and no open question after a failed write.
        return host.messages ==
                   std::vector<std::string>{"File Report Error: Can't write to " + target} &&
               host.opened.empty();
      },
      skipped);
  // Tested before the result, because ok says nothing about the report when the fault was not set
  // up.
  if (skipped) GTEST_SKIP() << "cannot set up " << WriteFaultName(GetParam()) << " here";
  EXPECT_TRUE(ok) << WriteFaultName(GetParam());
}

// The last argument turns each fault into the test's name, so WriteFaultName has to give names
// that are distinct and valid for GoogleTest.
INSTANTIATE_TEST_SUITE_P(Faults, ReportWriteFaultTest,
                         ::testing::Values(WriteFault::kReadOnlyFolder, WriteFault::kFullFileSystem,
                                           WriteFault::kFileSizeLimit,
                                           WriteFault::kWritableFileInReadOnlyFolder),
                         [](const auto& p) { return std::string(WriteFaultName(p.param)); });

}  // namespace
}  // namespace quorvel::test
