// SPDX-License-Identifier: GPL-3.0-or-later
// The colour checker over real files: checked pages per second and the share of pages
// answered without rendering. Each file is checked in a child process with a memory cap
// and a time limit, as the worker would, so a hostile file costs that file only.
// Usage: quorvel-colour-bench FILE-LIST [MAX-FILES] [VERDICTS.tsv]
//   FILE-LIST: one path a line; MAX-FILES spreads a sample evenly over the list;
//   VERDICTS.tsv gets one line a page: path, page, verdict (colour, bw, unknown), area %.
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <goo/GooString.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "worker/colour/ColourCounts.h"

namespace {

constexpr rlim_t kMemoryCap = rlim_t{2} << 30;
constexpr unsigned kSecondsPerFile = 60;

// In the child: check one file and write its summary line and its pages' lines.
void CheckInChild(const std::string& path, int fd) {
  rlimit cap{kMemoryCap, kMemoryCap};
  setrlimit(RLIMIT_AS, &cap);
  alarm(kSecondsPerFile);
  auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
  std::ostringstream out;
  if (!doc->isOk()) {
    out << "skip\t" << path << "\n";
  } else {
    quorvel::PageFacts facts;
    quorvel::colour::CheckCounts counts;
    quorvel::colour::CheckPageColoursCounted(*doc, facts, counts);
    out << "file\t" << path << "\t" << counts.pages << "\t" << counts.exact << "\t"
        << counts.rendered << "\t" << counts.unknown << "\t" << counts.areaRendered << "\n";
    std::size_t c = 0, u = 0;
    for (std::int64_t page = 1; page <= counts.pages; ++page) {
      out << "page\t" << path << "\t" << page << "\t";
      if (c < facts.colourPages.size() && facts.colourPages[c] == page) {
        char area[32];
        std::snprintf(area, sizeof area, "%.2f", facts.colourAreaHundredths[c] / 100.0);
        out << "colour\t" << area << "\n";
        ++c;
      } else if (u < facts.unknownPages.size() && facts.unknownPages[u] == page) {
        out << "unknown\t0\n";
        ++u;
      } else {
        out << "bw\t0\n";
      }
    }
  }
  const std::string text = out.str();
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE-LIST [MAX-FILES] [VERDICTS.tsv]\n", argv[0]);
    return 2;
  }
  std::vector<std::string> files;
  {
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);)
      if (!line.empty()) files.push_back(line);
  }
  const std::size_t max = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : files.size();
  std::vector<std::string> sample;
  for (std::size_t i = 0; i < max && i < files.size(); ++i)
    sample.push_back(files[i * files.size() / std::min(max, files.size())]);
  std::ofstream verdicts(argc > 3 ? argv[3] : "/dev/null");

  globalParams = std::make_unique<GlobalParams>();
  std::int64_t pages = 0, exact = 0, rendered = 0, unknown = 0, colour = 0, failed = 0;
  std::int64_t areaRendered = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& path : sample) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      CheckInChild(path, fds[1]);
      _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
      std::fprintf(stderr, "failed: %s\n", path.c_str());
      continue;
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("file\t", 0) == 0) {
        std::istringstream fields(line.substr(5));
        std::string p;
        std::int64_t n, e, r, u, a;
        std::getline(fields, p, '\t');
        fields >> n >> e >> r >> u >> a;
        areaRendered += a;
        pages += n;
        exact += e;
        rendered += r;
        unknown += u;
      } else if (line.rfind("page\t", 0) == 0) {
        verdicts << line.substr(5) << "\n";
        if (line.find("\tcolour\t") != std::string::npos) ++colour;
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("files %zu (failed %lld), pages %lld in %.2f s: %.1f checked pages/s\n",
              sample.size(), static_cast<long long>(failed), static_cast<long long>(pages), seconds,
              pages / seconds);
  std::printf("without rendering %.2f%%, rendered %lld, unknown %lld, colour pages %lld\n",
              pages ? 100.0 * exact / pages : 0.0, static_cast<long long>(rendered),
              static_cast<long long>(unknown), static_cast<long long>(colour));
  std::printf("colour pages rendered for their area only: %lld\n",
              static_cast<long long>(areaRendered));
  return 0;
}
