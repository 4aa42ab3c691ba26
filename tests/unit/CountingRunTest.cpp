// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"
#include "control/PageCountController.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <tuple>

namespace quorvel::test {
namespace {

// Verdicts by path, each after `polls` looks; `unavailable` is what a Reader that
// cannot start says.
class ScriptedValidator : public FileValidator {
 public:
  std::map<std::string, int> verdicts;
  std::vector<std::string> asked;
  int polls = 0;
  std::string unavailable;
  void Begin(const std::string& readerPath, const std::string& path) override {
    asked.push_back(readerPath + " " + path);
    auto it = verdicts.find(path);
    verdict_ = it == verdicts.end() ? 1 : it->second;
    left_ = polls;
  }
  bool Poll() override { return left_-- <= 0; }
  int Verdict() const override { return verdict_; }
  std::string Unavailable() const override { return unavailable; }

 private:
  int verdict_ = 1;
  int left_ = 0;
};

class CountingRunTest : public ::testing::Test {
 protected:
  FileTable table;
  ScriptedHost host;
  FakeCounter counter;
  PageCountController controller{table, host, counter};
  ScriptedValidator validator;
};

TEST_F(CountingRunTest, AnUnavailableParserStopsTheRunAndBlamesNoFile) {
  counter.results = {{"/a", 4}, {"/b", 0}, {"/c", 7}, {"/text", PC_NOT_PDF}};
  counter.outcomes = {{"/b", CountOutcome::Of(OutcomeKind::kParserUnavailable)}};
  counter.unavailableReason = "/opt/q/quorvel-count-worker: No such file or directory";
  for (const char* p : {"/a", "/b", "/c", "/text"}) AddRow(table, "Yes", p);
  controller.OnCountFiles();
  EXPECT_EQ(Dump(table),
            "Yes|/a|Done|4\n"
            "Yes|/b|Ready.|\n"
            "Yes|/c|Ready.|\n"
            "Yes|/text|Ready.|\n");
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_NE(host.notices[0].find(counter.unavailableReason), std::string::npos) << host.notices[0];
  EXPECT_TRUE(controller.Counting().ParserUnavailable());
  EXPECT_EQ(counter.abandoned, 1) << "the count started ahead for /c is dropped";
}

// Pages is the sum of the rows: once a counted table was cleared it is 0, and a count of
// the empty table finds nothing to ask about.
TEST_F(CountingRunTest, EmptyTableAsksNothingAndSaysDone) {
  AddRow(table, "Yes", "/a", "9");
  EXPECT_EQ(controller.Data().m_lTotalPages, 9);
  table.DeleteAllRows();
  EXPECT_EQ(controller.Data().m_lTotalPages, 0);
  controller.OnCountFiles();
  EXPECT_TRUE(host.questions.empty());
  EXPECT_EQ(host.notices, std::vector<std::string>{"Done."});
  EXPECT_EQ(controller.Data().m_lTotalPages, 0);
}

TEST_F(CountingRunTest, EachOutcomeWritesItsCellsAndTotal) {
  counter.results = {{"/ok", 12},
                     {"/zero", 0},
                     {"/missing", PC_READ_ERROR},
                     {"/text", PC_NOT_PDF},
                     {"/broken", PC_CORRUPT}};
  counter.outcomes = {{"/locked", CountOutcome::Of(OutcomeKind::kPasswordRequired)},
                      {"/crash", CountOutcome::Of(OutcomeKind::kCrashed)},
                      {"/slow", CountOutcome::Of(OutcomeKind::kTimedOut)},
                      {"/huge", CountOutcome::Of(OutcomeKind::kMemoryCap)}};
  for (const char* p :
       {"/ok", "/zero", "/missing", "/text", "/broken", "/locked", "/crash", "/slow", "/huge"}) {
    AddRow(table, "Yes", p);
  }
  AddRow(table, "No", "/skipped", "Invalid");
  controller.OnCountFiles();
  EXPECT_EQ(Dump(table),
            "Yes|/ok|Done|12\n"
            "Yes|/zero|Done|0\n"
            "Yes|/missing|Read Error|\n"
            "Yes|/text|Invalid|\n"
            "Yes|/broken|Corrupt|\n"
            "Yes|/locked|Corrupt|\n"
            "Yes|/crash|Corrupt|\n"
            "Yes|/slow|Corrupt|\n"
            "Yes|/huge|Corrupt|\n"
            "No|/skipped|Ready.|Invalid\n");
  EXPECT_EQ(controller.Data().m_lTotalPages, 12);
  EXPECT_EQ(host.shown.m_lTotalPages, 12);
  // Only counts that were not settled at once get the Processing window.
  EXPECT_EQ(host.processingFiles, (std::vector<std::string>{"/ok", "/zero", "/broken", "/locked",
                                                            "/crash", "/slow", "/huge"}));
  EXPECT_EQ(host.notices, std::vector<std::string>{"Done."});
}

TEST_F(CountingRunTest, RecountQuestionAnswers) {
  struct Case {
    Answer answer;
    const char* dump;
    long total;
    std::vector<std::string> notices;
  };
  // The total is the rows' sum, whatever was counted before.
  const Case cases[] = {
      {Answer::kCancel, "Yes|/a|Ready.|12\nYes|/b|Ready.|\nNo|/c|Ready.|\n", 12, {}},
      {Answer::kNo, "Yes|/a|Ready.|12\nYes|/b|Done|5\nNo|/c|Ready.|\n", 17, {"Done."}},
      {Answer::kYes, "Yes|/a|Done|4\nYes|/b|Done|5\nNo|/c|Ready.|\n", 9, {"Done."}},
  };
  for (const Case& c : cases) {
    FileTable t;
    ScriptedHost h;
    FakeCounter fc;
    fc.results = {{"/a", 4}, {"/b", 5}, {"/c", 6}};
    PageCountController run(t, h, fc);
    AddRow(t, "Yes", "/a", "12");
    AddRow(t, "Yes", "/b");
    AddRow(t, "No", "/c");
    h.answers = {c.answer};
    run.OnCountFiles();
    EXPECT_EQ(h.questions, std::vector<std::string>{
                               "Processing: Previous page count has been run, do you wish to "
                               "process all again ?"});
    EXPECT_EQ(Dump(t), c.dump) << "answer " << static_cast<int>(c.answer);
    EXPECT_EQ(run.Data().m_lTotalPages, c.total);
    EXPECT_EQ(h.notices, c.notices);
  }
}

TEST_F(CountingRunTest, ZeroPagesAndInvalidAreCountedAgainWithoutAQuestion) {
  counter.results = {{"/a", 0}, {"/b", 3}};
  AddRow(table, "Yes", "/a", "0");
  AddRow(table, "Yes", "/b", "Invalid");
  controller.OnCountFiles();
  EXPECT_TRUE(host.questions.empty());
  EXPECT_EQ(Dump(table), "Yes|/a|Done|0\nYes|/b|Done|3\n");
}

TEST_F(CountingRunTest, ReaderVerdicts) {
  controller.SetValidator(&validator);
  controller.UpdateSettings([&](Settings& s) { s.m_bValidate = 1; });
  controller.UpdateSettings([&](Settings& s) { s.m_strAcrobatPath = "/opt/reader"; });
  counter.results = {{"/rejected", 12}, {"/accepted", 2}, {"/noreader", 3}, {"/empty", 0}};
  validator.verdicts = {{"/rejected", 0}, {"/noreader", -1}};
  for (const char* p : {"/rejected", "/accepted", "/noreader", "/empty"}) AddRow(table, "Yes", p);
  controller.OnCountFiles();
  EXPECT_EQ(Dump(table),
            "Yes|/rejected|Corrupt|Invalid\n"
            "Yes|/accepted|Done|2\n"
            "Yes|/noreader|Done|3\n"
            "Yes|/empty|Done|0\n");
  EXPECT_EQ(controller.Data().m_lTotalPages, 5);
  // A zero-page file is not shown to the Reader.
  EXPECT_EQ(validator.asked,
            (std::vector<std::string>{"/opt/reader /rejected", "/opt/reader /accepted",
                                      "/opt/reader /noreader"}));
  // The rejected row is counted again by the next run, even after answer No.
  validator.verdicts.clear();
  host.answers = {Answer::kNo};
  controller.OnCountFiles();
  EXPECT_EQ(table.GetCellText(0, kColumnPages), "12");
  EXPECT_EQ(controller.Data().m_lTotalPages, 17);
}

TEST_F(CountingRunTest, SettingsAreReadWhenTheRunStarts) {
  controller.SetValidator(&validator);
  counter.results = {{"/a", 1}, {"/b", 1}};
  validator.verdicts = {{"/a", 0}, {"/b", 0}};
  AddRow(table, "Yes", "/a");
  AddRow(table, "Yes", "/b");
  // Switched on from inside the run: the run keeps the settings it started with.
  host.betweenSlices = [&] {
    if (table.GetCellText(1, kColumnStatus) == "Processing")
      controller.UpdateSettings([&](Settings& s) { s.m_bValidate = 1; });
  };
  controller.OnCountFiles();
  EXPECT_EQ(Dump(table), "Yes|/a|Done|1\nYes|/b|Done|1\n");
  host.answers = {Answer::kYes};  // count again
  controller.OnCountFiles();      // the next run reads them again
  EXPECT_EQ(Dump(table), "Yes|/a|Corrupt|Invalid\nYes|/b|Corrupt|Invalid\n");
}

TEST_F(CountingRunTest, FilesAreCountedAheadButWrittenInOrder) {
  for (int i = 0; i < 20; ++i) {
    const std::string p = "/f" + std::to_string(i);
    counter.results[p] = i + 1;
    AddRow(table, i == 5 ? "No" : "Yes", p);
  }
  counter.parallelism = 3;
  counter.waits = 2;
  controller.OnCountFiles();
  EXPECT_EQ(counter.maxOutstanding, 7u);  // the current file and twice the workers ahead
  EXPECT_EQ(counter.begun.size(), 19u);   // the "No" row never reaches the counter
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(table.GetCellText(i, kColumnPages), i == 5 ? "" : std::to_string(i + 1)) << i;
  }
}

TEST_F(CountingRunTest, RowsAreForeseenInOrderBeforeTheyAreBegun) {
  std::vector<std::string> eligible;
  const auto addRows = [&] {
    table.DeleteAllRows();
    eligible.clear();
    for (int i = 0; i < 40; ++i) {
      const std::string p = "/f" + std::to_string(i);
      counter.results[p] = 1;
      AddRow(table, i % 7 == 5 ? "No" : "Yes", p);
      if (i % 7 != 5) eligible.push_back(p);
    }
  };
  addRows();
  counter.foreseeing = true;
  controller.OnCountFiles();
  // The first row is begun at once; every later one was foreseen, the "No" rows never.
  EXPECT_EQ(counter.foreseen, std::vector<std::string>(eligible.begin() + 1, eligible.end()));

  // A counter that takes few at a time is offered the rest again later, in order.
  counter.foreseen.clear();
  counter.begun.clear();
  counter.foreseeRoom = 3;
  addRows();
  controller.OnCountFiles();
  EXPECT_GT(counter.foreseen.size(), 6u);
  auto at = eligible.begin();
  for (const std::string& p : counter.foreseen) {
    at = std::find(at, eligible.end(), p);
    ASSERT_NE(at, eligible.end()) << p << " foreseen out of order, twice or not eligible";
    ++at;
  }
}

// Whatever the user does while a file is counted, its result lands in its own row or
// nowhere, and the walk goes on from where that row now stands.
struct RowChangeCase {
  const char* name;
  std::function<void(FileTable&)> change;  // done once, while "/b" is being counted
  const char* dump;
  long total;
};

void PrintTo(const RowChangeCase& c, std::ostream* os) { *os << c.name; }

class ResultsFollowTheirRows : public ::testing::TestWithParam<std::tuple<RowChangeCase, int>> {};

TEST_P(ResultsFollowTheirRows, WhenRowsMoveOrGo) {
  const auto& [c, waits] = GetParam();
  FileTable table;
  ScriptedHost host;
  FakeCounter counter;
  PageCountController controller(table, host, counter);
  counter.results = {{"/a", 1}, {"/b", 2}, {"/c", 3}, {"/d", 4}, {"/new", 50}};
  counter.waits = waits;
  for (const char* p : {"/a", "/b", "/c", "/d"}) AddRow(table, "Yes", p);
  bool done = false;
  host.betweenSlices = [&] {
    for (int row = 0; !done && row < table.RowCount(); ++row) {
      if (table.GetCellText(row, kColumnFilename) == "/b" &&
          table.GetCellText(row, kColumnStatus) == "Processing") {
        done = true;
        c.change(table);
      }
    }
  };
  controller.OnCountFiles();
  EXPECT_TRUE(done);
  EXPECT_EQ(Dump(table), c.dump) << c.name << ", waits " << waits;
  EXPECT_EQ(controller.Data().m_lTotalPages, c.total) << c.name << ", waits " << waits;
  EXPECT_EQ(host.notices, std::vector<std::string>{"Done."}) << c.name;
}

RowCells Cells(const std::string& path) {
  RowCells cells;
  cells[kColumnUse] = "Yes";
  cells[kColumnFilename] = path;
  cells[kColumnStatus] = std::string(kStatusReady);
  return cells;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ResultsFollowTheirRows,
    ::testing::Combine(
        ::testing::Values(
            RowChangeCase{"delete the row being counted",
                          [](FileTable& rows) { rows.DeleteRow(1); },
                          "Yes|/a|Done|1\nYes|/c|Done|3\nYes|/d|Done|4\n", 8},
            RowChangeCase{"delete a row ahead", [](FileTable& rows) { rows.DeleteRow(2); },
                          "Yes|/a|Done|1\nYes|/b|Done|2\nYes|/d|Done|4\n", 7},
            // Every row is counted wherever a sort puts it, and the total is whole.
            RowChangeCase{"reverse the order",
                          [](FileTable& rows) {
                            rows.Reorder({3, 2, 1, 0});
                          },
                          "Yes|/d|Done|4\nYes|/c|Done|3\nYes|/b|Done|2\nYes|/a|Done|1\n", 10},
            // A row added during the run is counted after the rows the run knew of.
            RowChangeCase{"insert a row above",
                          [](FileTable& rows) { rows.InsertRow(0, Cells("/new")); },
                          "Yes|/new|Done|50\nYes|/a|Done|1\nYes|/b|Done|2\nYes|/c|Done|3\n"
                          "Yes|/d|Done|4\n",
                          60},
            // The pages of rows that are gone go with them.
            RowChangeCase{"clear the table", [](FileTable& rows) { rows.DeleteAllRows(); }, "", 0},
            RowChangeCase{"delete a counted row", [](FileTable& rows) { rows.DeleteRow(0); },
                          "Yes|/b|Done|2\nYes|/c|Done|3\nYes|/d|Done|4\n", 9},
            RowChangeCase{"switch a counted row off",
                          [](FileTable& rows) { rows.SetCellText(0, kColumnUse, "No"); },
                          "No|/a|Done|1\nYes|/b|Done|2\nYes|/c|Done|3\nYes|/d|Done|4\n", 9}),
        ::testing::Values(0, 3)),
    [](const auto& paramInfo) {
      std::string name = std::get<0>(paramInfo.param).name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name + "_waits" + std::to_string(std::get<1>(paramInfo.param));
    });

TEST_F(CountingRunTest, ACountAskedForDuringACountIsRefused) {
  counter.results = {{"/a", 1}, {"/b", 2}, {"/c", 3}};
  for (const char* p : {"/a", "/b", "/c"}) AddRow(table, "Yes", p);
  counter.waits = 2;
  int nested = 0;
  host.betweenSlices = [&] {
    if (nested++ == 0) controller.OnCountFiles();  // the Count button pressed mid-run
  };
  controller.OnCountFiles();
  EXPECT_EQ(Dump(table), "Yes|/a|Done|1\nYes|/b|Done|2\nYes|/c|Done|3\n");
  EXPECT_EQ(controller.Data().m_lTotalPages, 6);
  EXPECT_EQ(counter.begun, (std::vector<std::string>{"/a", "/b", "/c"}));
  EXPECT_EQ(host.notices, std::vector<std::string>{"Done."});
  EXPECT_FALSE(controller.Counting().Running());
}

// Stop in the Processing window and Escape (the job's stop) end the run at once: the
// row being counted stays "Processing", the total keeps what was counted, no "Done.".
TEST(CountingRunStopTest, StopEndsTheRunAtOnce) {
  for (const bool fromDialog : {true, false}) {
    FileTable table;
    ScriptedHost host;
    FakeCounter counter;
    PageCountController controller{table, host, counter};
    counter.results = {{"/a", 1}, {"/b", 2}, {"/c", 3}};
    for (const char* p : {"/a", "/b", "/c"}) AddRow(table, "Yes", p);
    counter.waits = 5;
    host.stopOnNextDialog = false;
    host.betweenSlices = [&] {
      if (table.GetCellText(0, kColumnStatus) == "Processing") host.stopOnNextDialog = fromDialog;
      if (table.GetCellText(1, kColumnStatus) == "Processing" && !fromDialog) controller.StopJob();
    };
    controller.OnCountFiles();
    EXPECT_EQ(Dump(table), "Yes|/a|Done|1\nYes|/b|Processing|\nYes|/c|Ready.|\n") << fromDialog;
    EXPECT_EQ(controller.Data().m_lTotalPages, 1) << fromDialog;
    EXPECT_TRUE(host.notices.empty()) << fromDialog;
    EXPECT_GE(counter.abandoned, 1) << fromDialog;  // what was counted ahead is dropped
    EXPECT_FALSE(controller.JobRunning()) << fromDialog;
  }
}

// A Reader that cannot start is told once per run, and the files count as valid.
TEST_F(CountingRunTest, AReaderThatCannotStartIsToldOnce) {
  controller.SetValidator(&validator);
  controller.UpdateSettings([&](Settings& s) { s.m_bValidate = 1; });
  validator.unavailable =
      "The Reader \"/no/reader\" could not be started: there is no such program.";
  validator.verdicts = {{"/a", -1}, {"/b", -1}};
  counter.results = {{"/a", 1}, {"/b", 2}};
  AddRow(table, "Yes", "/a");
  AddRow(table, "Yes", "/b");
  controller.OnCountFiles();
  EXPECT_EQ(Dump(table), "Yes|/a|Done|1\nYes|/b|Done|2\n");
  ASSERT_EQ(host.notices.size(), 2u);
  EXPECT_NE(host.notices[0].find("could not be started"), std::string::npos) << host.notices[0];
  EXPECT_EQ(host.notices[1], "Done.");
}

// The Reader's check is waited for between slices, never inside one.
TEST_F(CountingRunTest, TheReaderIsPolledBetweenSlices) {
  controller.SetValidator(&validator);
  controller.UpdateSettings([&](Settings& s) { s.m_bValidate = 1; });
  validator.polls = 3;
  validator.verdicts = {{"/a", 0}};
  counter.results = {{"/a", 1}};
  AddRow(table, "Yes", "/a");
  int slices = 0;
  host.betweenSlices = [&] { ++slices; };
  controller.OnCountFiles();
  EXPECT_EQ(Dump(table), "Yes|/a|Corrupt|Invalid\n");
  EXPECT_GE(slices, 3);
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// A scripted source that remembers which facts the run asked for.
class FactsCounter : public FakeCounter {
 public:
  std::vector<FactsWanted> wanted;
  void SetFactsWanted(FactsWanted facts) override { wanted.push_back(facts); }
};

std::shared_ptr<const PageFacts> A4Pages(std::int64_t pages) {
  auto facts = std::make_shared<PageFacts>();
  facts->sizesRead = true;
  facts->sizes = {{595.28, 841.89, 0, 1, pages}};
  return facts;
}

TEST(CountingRunFactsTest, FactsGoWithTheCountAndAnotherCountReplacesThem) {
  FileTable table;
  ScriptedHost host;
  FactsCounter counter;
  PageCountController controller{table, host, counter};
  Settings settings;
  settings.m_bReadSizes = 1;
  controller.SetSettings(settings);
  CountOutcome withFacts = CountOutcome::Counted(3);
  withFacts.facts = A4Pages(3);
  counter.outcomes = {{"/a", withFacts}, {"/b", CountOutcome::Counted(2)}};
  counter.results = {{"/text", PC_NOT_PDF}};
  for (const char* p : {"/a", "/b", "/text"}) AddRow(table, "Yes", p);
  // Facts of an earlier count that the next count does not confirm must not stay.
  table.SetFacts(1, A4Pages(9));
  table.SetFacts(2, A4Pages(9));
  controller.OnCountFiles();
  EXPECT_EQ(counter.wanted, std::vector<FactsWanted>{kFactSizes});
  EXPECT_EQ(Dump(table), "Yes|/a|Done|3\nYes|/b|Done|2\nYes|/text|Invalid|\n");
  ASSERT_NE(table.GetFacts(0), nullptr);
  EXPECT_TRUE(*table.GetFacts(0) == *A4Pages(3));
  EXPECT_EQ(table.GetFacts(1), nullptr) << "a count without facts clears the old ones";
  EXPECT_EQ(table.GetFacts(2), nullptr) << "a failed count clears the old ones";

  // Sizes off, counted again: the row keeps no facts of the earlier run.
  settings.m_bReadSizes = 0;
  controller.SetSettings(settings);
  counter.outcomes["/a"] = CountOutcome::Counted(3);
  host.answers.push_back(Answer::kYes);
  controller.OnCountFiles();
  EXPECT_EQ(counter.wanted, (std::vector<FactsWanted>{kFactSizes, 0}));
  EXPECT_EQ(table.GetFacts(0), nullptr);
}

}  // namespace
}  // namespace quorvel::test
