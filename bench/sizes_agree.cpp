// SPDX-License-Identifier: GPL-3.0-or-later
// Reads every page's size the way the worker does with sizes on, and again the way a
// program using poppler alone would (PDFDoc::getPage for pages 1..getNumPages, its crop
// box and rotation), over a list of files (one path a line, on stdin or in the file
// named). Prints the files where the page count or any page's box or rotation differ,
// and the CPU time per file of: today's count, the count with sizes (the fast walk, and
// poppler for the files it hands over), the poppler path with sizes, and poppler alone.
// The fast walk's answers must also equal the poppler path's in every field.
// Not a test: the list is the benchmark folder. Exit 1 on any disagreement.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <goo/GooString.h>

#include "support/PaperSizes.h"
#include "worker/engines/ByteSource.h"
#include "worker/engines/DocumentCounter.h"
#include "worker/engines/PopplerCount.h"

namespace {

using quorvel::PageFacts;
using quorvel::SizeRun;
using quorvel::engines::DocumentCount;

double Now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct PopplerPages {
  bool ok = false;
  std::vector<SizeRun> pages;  // one entry per page
};

PopplerPages ReadWithPopplerAlone(const std::string& path) {
  PopplerPages result;
  PDFDoc doc(std::make_unique<GooString>(path.c_str()));
  if (!doc.isOk()) return result;
  const int count = doc.getNumPages();
  for (int i = 1; i <= count; ++i) {
    Page* page = doc.getPage(i);
    if (page == nullptr) return result;
    const PDFRectangle* box = page->getCropBox();
    result.pages.push_back(SizeRun{box->x2 - box->x1, box->y2 - box->y1,
                                   quorvel::NormaliseRotation(page->getRotate()), i, i});
  }
  result.ok = true;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::ifstream file;
  if (argc > 1) file.open(argv[1]);
  std::istream& in = argc > 1 ? file : std::cin;
  if (!globalParams) globalParams = std::make_unique<GlobalParams>();
  long files = 0, counted = 0, pages = 0, disagreements = 0, popplerRefused = 0;
  long walked = 0;
  double walkedSeconds = 0;
  quorvel::engines::FastPageCount walker;
  std::map<std::string, long> handOvers;
  double countSeconds = 0, sizesSeconds = 0, popplerPathSeconds = 0, popplerSeconds = 0;
  for (std::string path; std::getline(in, path);) {
    if (path.empty()) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ++files;
    const double t0 = Now();
    const DocumentCount today = quorvel::engines::CountOpenDocument(fd);
    const double t1 = Now();
    PageFacts facts;
    const DocumentCount withSizes =
        quorvel::engines::CountOpenDocument(fd, quorvel::kFactSizes, facts);
    const double t2 = Now();
    PageFacts popplerFacts;
    const DocumentCount popplerPath =
        quorvel::engines::CountWithPopplerFacts(fd, quorvel::kFactSizes, popplerFacts);
    const double t3 = Now();
    ::close(fd);
    const PopplerPages alone = ReadWithPopplerAlone(path);
    const double t4 = Now();
    countSeconds += t1 - t0;
    sizesSeconds += t2 - t1;
    popplerPathSeconds += t3 - t2;
    popplerSeconds += t4 - t3;
    (void)today;
    if (!withSizes.answeredByFastEngine) {
      // Why the walk handed the file over (the engine's own words), for the note.
      const int again = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (again >= 0) {
        const off_t size = ::lseek(again, 0, SEEK_END);
        quorvel::engines::FileSource source(again, static_cast<std::uint64_t>(size));
        std::vector<SizeRun> ignored;
        ++handOvers[walker.CountWithSizes(source, ignored).handOver];
        ::close(again);
      }
    }
    if (withSizes.answeredByFastEngine) {
      ++walked;
      walkedSeconds += t2 - t1;
      if (popplerPath.kind != withSizes.kind || popplerPath.pages != withSizes.pages ||
          !(popplerFacts == facts)) {
        ++disagreements;
        std::printf("DISAGREE\tthe fast walk and the poppler path differ (pages %ld, %ld)\t%s\n",
                    withSizes.pages, popplerPath.pages, path.c_str());
      }
    }
    if (withSizes.kind != DocumentCount::Kind::kCounted) {
      if (alone.ok && !alone.pages.empty()) {
        ++disagreements;
        std::printf("DISAGREE\tnot counted; poppler reads %zu pages\t%s\n", alone.pages.size(),
                    path.c_str());
      }
      continue;
    }
    ++counted;
    pages += withSizes.pages;
    if (!alone.ok) {
      ++popplerRefused;
      continue;
    }
    if (!facts.sizesRead || static_cast<long>(alone.pages.size()) != withSizes.pages) {
      ++disagreements;
      std::printf("DISAGREE\tpages %ld (sizes %s), poppler %zu\t%s\n", withSizes.pages,
                  facts.sizesRead ? "read" : "unread", alone.pages.size(), path.c_str());
      continue;
    }
    for (const SizeRun& run : facts.sizes) {
      bool same = true;
      for (std::int64_t p = run.first; p <= run.last && same; ++p) {
        const SizeRun& theirs = alone.pages[static_cast<size_t>(p - 1)];
        same = theirs.widthPt == run.widthPt && theirs.heightPt == run.heightPt &&
               theirs.rotation == run.rotation;
        if (!same) {
          ++disagreements;
          std::printf("DISAGREE\tpage %lld: %g x %g rot %d, poppler %g x %g rot %d\t%s\n",
                      static_cast<long long>(p), run.widthPt, run.heightPt, run.rotation,
                      theirs.widthPt, theirs.heightPt, theirs.rotation, path.c_str());
        }
      }
      if (!same) break;
    }
  }
  const auto perFile = [files](double seconds) { return files ? 1e6 * seconds / files : 0.0; };
  std::printf(
      "files %ld  counted %ld  pages %ld  disagreements %ld  poppler alone refused %ld  "
      "sizes by the fast walk %ld\n",
      files, counted, pages, disagreements, popplerRefused, walked);
  std::printf(
      "per file (CPU time, warm cache): count %.1f us, count with sizes %.1f us, "
      "poppler path with sizes %.1f us, poppler alone reading every page %.1f us\n",
      perFile(countSeconds), perFile(sizesSeconds), perFile(popplerPathSeconds),
      perFile(popplerSeconds));
  std::printf("per file the fast walk answered: count with sizes %.1f us\n",
              walked ? 1e6 * walkedSeconds / walked : 0.0);
  for (const auto& [why, n] : handOvers) std::printf("handed over: %5ld  %s\n", n, why.c_str());
  return disagreements == 0 ? 0 : 1;
}
