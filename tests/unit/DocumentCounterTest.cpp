// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's counting engines on generated files of every structure: what the fast
// engine answers or hands over, what the poppler path counts (page-tree mends included),
// and that the two agree wherever the fast engine answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <utility>
#include <vector>
#include <ostream>
#include <string>
#include <string_view>

#include "worker/engines/ByteSource.h"
#include "worker/engines/DocumentCounter.h"
#include "worker/engines/PdfSyntax.h"
#include "worker/engines/PopplerCount.h"

namespace quorvel {
static void PrintTo(const SizeRun& run, std::ostream* out) {
  *out << "{" << run.widthPt << " x " << run.heightPt << " rot " << run.rotation << " pages "
       << run.first << "-" << run.last << "}";
}
}  // namespace quorvel

namespace quorvel::engines {
namespace {

using Kind = DocumentCount::Kind;

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kCounted: return "counted";
    case Kind::kDamaged: return "damaged";
    case Kind::kPasswordRequired: return "password required";
  }
  return "?";
}

struct EngineCase {
  const char* file;
  bool fastAnswers;  // the fast engine answers (else it hands over)
  Kind kind;         // the final outcome
  long pages;
  bool leafWalk;  // the poppler path counted the leaves itself
  friend void PrintTo(const EngineCase& c, std::ostream* out) { *out << c.file; }
};

std::string FixturePath(const char* name) { return std::string(QUORVEL_FIXTURES) + "/" + name; }

class DocumentCounterTest : public ::testing::TestWithParam<EngineCase> {};

TEST_P(DocumentCounterTest, FastEngineAnswersOrHandsOver) {
  const EngineCase& c = GetParam();
  const FastAnswer fast = CountWithFastEngine(FixturePath(c.file));
  EXPECT_EQ(fast.answered, c.fastAnswers) << c.file << " hand-over reason: " << fast.handOver;
  if (fast.answered && c.fastAnswers) {
    EXPECT_EQ(fast.pages, c.pages) << c.file;
  }
}

TEST_P(DocumentCounterTest, PopplerPathCountsFromThePageTree) {
  const EngineCase& c = GetParam();
  const DocumentCount full = CountWithPoppler(FixturePath(c.file));
  EXPECT_EQ(KindName(full.kind), std::string(KindName(c.kind))) << c.file;
  EXPECT_EQ(full.pages, c.pages) << c.file;
  EXPECT_EQ(full.leafWalk, c.leafWalk) << c.file;
}

TEST_P(DocumentCounterTest, EnginesAgreeAndTheWorkerSaysTheSame) {
  const EngineCase& c = GetParam();
  const std::string path = FixturePath(c.file);
  const FastAnswer fast = CountWithFastEngine(path);
  const DocumentCount full = CountWithPoppler(path);
  if (fast.answered) {
    EXPECT_EQ(KindName(full.kind), std::string(KindName(Kind::kCounted))) << c.file;
    EXPECT_EQ(fast.pages, full.pages) << c.file;
  }
  const DocumentCount worker = CountDocument(path);
  EXPECT_EQ(KindName(worker.kind), std::string(KindName(c.kind))) << c.file;
  EXPECT_EQ(worker.pages, c.pages) << c.file;
  EXPECT_EQ(worker.answeredByFastEngine, c.fastAnswers) << c.file;
}

constexpr bool kAnswers = true;
constexpr bool kHandsOver = false;

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DocumentCounterTest,
    ::testing::Values(
        // Every cross-reference structure the engine reads.
        EngineCase{"three-pages.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"xref-stream.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"object-stream.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"hybrid.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"incremental.pdf", kAnswers, Kind::kCounted, 4, false},
        EngineCase{"indirect-count.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"indirect-count-in-stream.pdf", kAnswers, Kind::kCounted, 3, false},
        // The first-page hint /N is never the count, true or false.
        EngineCase{"linearized-true-hint.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"linearized-false-hint.pdf", kAnswers, Kind::kCounted, 3, false},
        // Handed over: encryption, a broken cross-reference, a /Count that cannot be right.
        EngineCase{"owner-password.pdf", kHandsOver, Kind::kCounted, 3, false},
        EngineCase{"user-password.pdf", kHandsOver, Kind::kPasswordRequired, 0, false},
        EngineCase{"damaged-xref.pdf", kHandsOver, Kind::kCounted, 3, false},
        EngineCase{"header-only.pdf", kHandsOver, Kind::kDamaged, 0, false},
        EngineCase{"zero-pages.pdf", kHandsOver, Kind::kCounted, 0, true},
        EngineCase{"count-zero.pdf", kHandsOver, Kind::kCounted, 3, true},
        EngineCase{"count-missing.pdf", kHandsOver, Kind::kCounted, 3, true},
        EngineCase{"count-negative.pdf", kHandsOver, Kind::kCounted, 3, true},
        EngineCase{"count-not-number.pdf", kHandsOver, Kind::kCounted, 3, true},
        EngineCase{"count-too-large.pdf", kHandsOver, Kind::kCounted, 3, true},
        EngineCase{"count-missing-nested.pdf", kHandsOver, Kind::kCounted, 4, true},
        EngineCase{"count-missing-empty.pdf", kHandsOver, Kind::kCounted, 0, true},
        // Trees that cannot be walked.
        EngineCase{"count-missing-cycle.pdf", kHandsOver, Kind::kDamaged, 0, false},
        EngineCase{"count-missing-too-deep.pdf", kHandsOver, Kind::kDamaged, 0, false},
        EngineCase{"pages-not-dictionary.pdf", kHandsOver, Kind::kDamaged, 0, false},
        // A /Count above the objects the file holds (in-use cross-reference entries) is
        // not taken, whatever number the file states instead: the leaves decide.
        EngineCase{"forged-empty-subsection.pdf", kHandsOver, Kind::kCounted, 1, true},
        EngineCase{"forged-trailer-size.pdf", kHandsOver, Kind::kCounted, 3, true},
        EngineCase{"forged-stream-size.pdf", kHandsOver, Kind::kCounted, 3, true},
        EngineCase{"count-more-than-objects.pdf", kHandsOver, Kind::kCounted, 3, true},
        // Entries that all name one place hold one object, however many there are.
        EngineCase{"forged-zero-width-entries.pdf", kHandsOver, Kind::kCounted, 1, true},
        EngineCase{"forged-shared-offsets.pdf", kHandsOver, Kind::kCounted, 1, true},
        // Names mean what their # escapes spell.
        EngineCase{"escaped-names.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"escaped-count-twice.pdf", kHandsOver, Kind::kCounted, 2, false},
        EngineCase{"escaped-encrypt.pdf", kHandsOver, Kind::kPasswordRequired, 0, false},
        // A table entry the full parser cannot read makes it rebuild the table.
        EngineCase{"malformed-entry.pdf", kHandsOver, Kind::kCounted, 3, false},
        // 40,000 entries "in object stream 5" hold no object when 5 does not exist, holds
        // one object, or is no stream: /Count 40000 cannot be right, the one leaf counts.
        EngineCase{"forged-object-stream-missing.pdf", kHandsOver, Kind::kCounted, 1, true},
        EngineCase{"forged-object-stream-short.pdf", kHandsOver, Kind::kCounted, 1, true},
        EngineCase{"forged-object-stream-not-a-stream.pdf", kHandsOver, Kind::kCounted, 1, true},
        // Trees that forge pages for a walk; the plain count is the root's /Count where
        // it can be right (FactsNeverChangeTheCount holds the facts to it).
        EngineCase{"tree-levels-twice.pdf", kAnswers, Kind::kCounted, 1, false},
        EngineCase{"incremental-count-below-leaves.pdf", kAnswers, Kind::kCounted, 12, false},
        EngineCase{"indirect-count-kid-not-a-page.pdf", kAnswers, Kind::kCounted, 5, false},
        EngineCase{"tree-cycle-with-count.pdf", kAnswers, Kind::kCounted, 1, false},
        EngineCase{"tree-too-deep-with-count.pdf", kAnswers, Kind::kCounted, 1, false},
        EngineCase{"leaf-listed-many-times.pdf", kHandsOver, Kind::kDamaged, 0, false},
        EngineCase{"media-box-overflows.pdf", kAnswers, Kind::kCounted, 1, false},
        EngineCase{"media-box-past-any-paper.pdf", kAnswers, Kind::kCounted, 1, false},
        EngineCase{"user-unit-past-any-paper.pdf", kAnswers, Kind::kCounted, 1, false}),
    [](const auto& param) {
      std::string name = param.param.file;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Every file of the hostile and fuzzed sets: sizes and colour never change a file's
// count or its kind, and the facts are of that many pages, no more.
std::vector<std::string> HostileFiles() {
  std::vector<std::string> files;
  for (const char* folder : {QUORVEL_FIXTURES, QUORVEL_FUZZ_REGRESS}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".pdf") files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class FactsNeverChangeTheCount : public ::testing::TestWithParam<std::string> {};

TEST_P(FactsNeverChangeTheCount, SizesAndColourGiveThePlainCount) {
  const std::string& path = GetParam();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  const DocumentCount plain = CountOpenDocument(fd);
  for (const FactsWanted wanted : {kFactSizes, kFactColour, kFactSizes | kFactColour}) {
    PageFacts facts;
    const DocumentCount count = CountOpenDocument(fd, wanted, facts);
    EXPECT_EQ(KindName(count.kind), std::string(KindName(plain.kind)))
        << path << " facts " << wanted;
    EXPECT_EQ(count.pages, plain.pages) << path << " facts " << wanted;
    if (count.kind != Kind::kCounted) continue;
    // Sizes of every page of the count, or of none; colour and unknown pages among them.
    const std::int64_t sized = facts.sizes.empty() ? 0 : facts.sizes.back().last;
    if (facts.sizesRead) {
      EXPECT_EQ(sized, count.pages) << path << " facts " << wanted;
    }
    EXPECT_TRUE(facts.sizesRead || facts.sizes.empty()) << path;
    for (const auto* list : {&facts.colourPages, &facts.unknownPages}) {
      if (!list->empty()) {
        EXPECT_LE(list->back(), count.pages) << path << " facts " << wanted;
      }
    }
  }
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Files, FactsNeverChangeTheCount, ::testing::ValuesIn(HostileFiles()),
                         [](const auto& param) {
                           std::string name = param.param.substr(param.param.rfind('/') + 1);
                           if (param.param.find("/regress/") != std::string::npos)
                             name = "regress_" + name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Files that forge pages for a walk of the tree, or sizes no paper has: what sizes and
// colour say of their pages. A page the catalog's walk does not reach, within the
// walk's bounds, has no size and an unknown colour; a file has sizes for every page or
// for none.
struct ForgedFactsCase {
  const char* file;
  long pages;
  std::vector<SizeRun> sizes;              // empty: sizes not read
  std::vector<std::int64_t> unknownPages;  // with colour (the pages draw nothing)
  friend void PrintTo(const ForgedFactsCase& c, std::ostream* out) { *out << c.file; }
};

class ForgedFactsTest : public ::testing::TestWithParam<ForgedFactsCase> {};

TEST_P(ForgedFactsTest, PagesAreTheDocumentsPagesInOrder) {
  const ForgedFactsCase& c = GetParam();
  const std::string path = FixturePath(c.file);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  PageFacts facts;
  const DocumentCount count = CountOpenDocument(fd, kFactSizes | kFactColour, facts);
  PageFacts sizesOnly;
  const DocumentCount sized = CountOpenDocument(fd, kFactSizes, sizesOnly);
  ::close(fd);
  EXPECT_EQ(KindName(count.kind), std::string(KindName(Kind::kCounted))) << c.file;
  EXPECT_EQ(count.pages, c.pages) << c.file;
  EXPECT_EQ(sized.pages, c.pages) << c.file;
  EXPECT_EQ(facts.sizesRead, !c.sizes.empty()) << c.file;
  EXPECT_EQ(facts.sizes, c.sizes) << c.file;
  EXPECT_EQ(sizesOnly.sizes, c.sizes) << c.file;
  EXPECT_TRUE(facts.colourRead) << c.file;
  EXPECT_EQ(facts.colourPages, std::vector<std::int64_t>{}) << c.file;
  EXPECT_EQ(facts.unknownPages, c.unknownPages) << c.file;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ForgedFactsTest,
    ::testing::Values(
        // Two to the power of 16 paths to one page: the document has the one page.
        ForgedFactsCase{"tree-levels-twice.pdf", 1, {{200, 200, 0, 1, 1}}, {}},
        // The newest root says 12 over a node of 20: a viewer shows the first 12.
        ForgedFactsCase{"incremental-count-below-leaves.pdf", 12, {{200, 200, 0, 1, 12}}, {}},
        // Five pages counted, four reached (one kid is the count itself): no sizes.
        ForgedFactsCase{"indirect-count-kid-not-a-page.pdf", 5, {}, {5}},
        ForgedFactsCase{"tree-cycle-with-count.pdf", 1, {{200, 200, 0, 1, 1}}, {}},
        ForgedFactsCase{"tree-too-deep-with-count.pdf", 1, {}, {1}},
        // The one leaf of /Count 40000 (the places are forged).
        ForgedFactsCase{"forged-object-stream-short.pdf", 1, {{200, 200, 0, 1, 1}}, {}},
        // A side that overflows to infinity, one of 2,000,000 points, one of 792 x 10,000
        // units: the count stands, the size is unknown.
        ForgedFactsCase{"media-box-overflows.pdf", 1, {}, {}},
        ForgedFactsCase{"media-box-past-any-paper.pdf", 1, {}, {}},
        ForgedFactsCase{"user-unit-past-any-paper.pdf", 1, {}, {}}),
    [](const auto& param) {
      std::string name = param.param.file;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

struct NameCase {
  const char* text;  // a name token and a space after it
  bool readable;     // the engine reads it (else: bytes left to the full parser)
  const char* means;
  friend void PrintTo(const NameCase& c, std::ostream* out) { *out << c.text; }
};

class EscapedNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EscapedNameTest, NamesAreReadWithTheirEscapesDecoded) {
  const NameCase& c = GetParam();
  const std::string_view text = c.text;
  Lexer lexer(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const Token token = lexer.Next();
  ASSERT_EQ(token.type == TokenType::kName, c.readable) << c.text;
  if (!c.readable) return;
  EXPECT_TRUE(NameEquals(lexer.Text(token), token.escaped, c.means))
      << c.text << " read as other than " << c.means;
  EXPECT_FALSE(NameEquals(lexer.Text(token), token.escaped, std::string(c.means) + "x")) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Names, EscapedNameTest,
    ::testing::Values(NameCase{"/Count ", true, "Count"}, NameCase{"/C#6funt ", true, "Count"},
                      NameCase{"/C#6Funt ", true, "Count"},
                      NameCase{"/Encr#79pt ", true, "Encrypt"},
                      NameCase{"/#52#6F#6f#74 ", true, "Root"}, NameCase{"/A#20B ", true, "A B"},
                      // Escapes readers take differently are left to the full parser.
                      NameCase{"/A#4 ", false, ""}, NameCase{"/A#zz ", false, ""},
                      NameCase{"/A# ", false, ""}, NameCase{"/Count#00x ", false, ""}),
    [](const auto& param) { return std::to_string(param.index); });

// A folder of its own, removed with what it holds.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "engine-test-XXXXXX";
    path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFixture(const char* name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DocumentCounterTest, TheFileCountedIsTheFileOpenedEvenWhenAnotherTakesItsName) {
  // A file the fast engine hands over (no /Count: the poppler path walks its three
  // leaves) is opened; then another, not a PDF file by its first bytes but one poppler
  // counts four pages in, is renamed over its name before the count.
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.path() + "/document.pdf";
  const std::string other = folder.path() + "/other";
  WriteFile(path, ReadFixture("count-missing.pdf"));
  WriteFile(other, "JUNK\n" + ReadFixture("count-missing-nested.pdf"));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);

  const DocumentCount opened = CountOpenDocument(fd);
  ::close(fd);
  EXPECT_EQ(KindName(opened.kind), std::string(KindName(Kind::kCounted)));
  EXPECT_EQ(opened.pages, 3) << "counted the file that took the name";
  EXPECT_FALSE(opened.answeredByFastEngine);
  // What counting by the name would have given: the test tells the two files apart.
  EXPECT_EQ(CountWithPoppler(path).pages, 4);
}

TEST(DocumentCounterTest, UnreadablePathsAreHandedOver) {
  EXPECT_FALSE(CountWithFastEngine(FixturePath("no-such-file.pdf")).answered);
  EXPECT_FALSE(CountWithFastEngine(QUORVEL_FIXTURES).answered);  // a folder
}

// The file reader answers small reads from windows it read before: every read must give
// the file's bytes all the same, wherever it falls (window edges, the end, past the end).
TEST(FileSourceTest, WindowedReadsGiveTheFileBytes) {
  for (const size_t size : {size_t{0}, size_t{100}, FileSource::kWindow - 1, size_t{70'000}}) {
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 random(static_cast<unsigned>(size));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    char name[] = "/tmp/quorvel-filesource-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    ASSERT_EQ(::write(fd, bytes.data(), size), static_cast<ssize_t>(size));
    FileSource file(fd, size);
    MemorySource memory(bytes.data(), size);
    for (int i = 0; i < 2000; ++i) {
      const std::uint64_t offset = random() % (size + 10);
      const std::size_t length = random() % 4 == 0 ? random() % 20'000 : random() % 600;
      std::vector<std::uint8_t> got(length, 0xAA), want(length, 0xAA);
      const bool fileOk = file.ReadAt(offset, length, got.data());
      ASSERT_EQ(fileOk, memory.ReadAt(offset, length, want.data())) << size << " " << offset;
      if (fileOk) {
        ASSERT_EQ(got, want) << size << " " << offset << " " << length;
      }
    }
    ::close(fd);
  }
}

TEST(FileSourceTest, ReadsNearTheEndShareOneSystemCall) {
  constexpr std::uint64_t kSize = 200'000;
  constexpr std::uint64_t kWindow = FileSource::kWindow;
  std::vector<std::uint8_t> bytes(kSize, 'x');
  char name[] = "/tmp/quorvel-filesource-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  FileSource file(fd, bytes.size());
  std::uint8_t out[2048];
  // The trailer, the table before it, an object before that (all in the last window),
  // the header, the trailer again.
  for (const auto& [offset, length] :
       std::vector<std::pair<std::uint64_t, std::size_t>>{{kSize - 1024, 1024},
                                                          {kSize - kWindow / 2, 256},
                                                          {kSize - kWindow + 100, 512},
                                                          {0, 1024},
                                                          {kSize - 600, 500}}) {
    ASSERT_TRUE(file.ReadAt(offset, length, out));
  }
  EXPECT_EQ(file.Reads(), 2);
  ::close(fd);
}

}  // namespace
}  // namespace quorvel::engines
