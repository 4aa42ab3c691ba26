// SPDX-License-Identifier: GPL-3.0-or-later
// The colour checker over real files: checked pages per second and the share of pages
// answered without rendering. Each file is checked in a child process with a memory cap
// and a time limit, as the worker would, so a hostile file costs that file only.
// Usage: quorvel-colour-bench FILE-LIST [MAX-FILES] [VERDICTS.tsv] [JOBS]
//   FILE-LIST: one path a line; MAX-FILES spreads a sample evenly over the list;
//   VERDICTS.tsv gets one line a page: path, page, verdict (colour, bw, unknown), area %;
//   JOBS files are checked at once (1 by default).
#include <GfxState.h>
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
#include <map>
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

struct Running {
  std::string path;
  int fd = -1;  // the child's output, an unlinked temporary file
};

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE-LIST [MAX-FILES] [VERDICTS.tsv] [JOBS]\n", argv[0]);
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
  // Files checked at once, as the worker pool runs one worker a core.
  const std::size_t jobs = argc > 4 ? std::max(1ul, std::strtoul(argv[4], nullptr, 10)) : 1;

  globalParams = std::make_unique<GlobalParams>();
  {
    // What a worker sets up once for all its files (poppler's sRGB profile, made with the
    // first graphics state) is set up here once too, not in every file's child.
    PDFRectangle box(0, 0, 1, 1);
    GfxState warm(72, 72, &box, 0, false);
  }
  std::int64_t pages = 0, exact = 0, rendered = 0, unknown = 0, colour = 0, failed = 0;
  std::int64_t areaRendered = 0;
  std::map<pid_t, Running> running;
  const auto start = std::chrono::steady_clock::now();
  const auto collect = [&]() {
    int status = 0;
    const pid_t child = wait(&status);
    if (child <= 0) return false;
    const auto it = running.find(child);
    if (it == running.end()) return true;
    Running done = std::move(it->second);
    running.erase(it);
    std::string text;
    lseek(done.fd, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t n; (n = read(done.fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(done.fd);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
      std::fprintf(stderr, "failed: %s\n", done.path.c_str());
      return true;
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
    return true;
  };
  for (const std::string& path : sample) {
    while (running.size() >= jobs && collect()) {
    }
    char name[] = "/tmp/quorvel-colour-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return 1;
    unlink(name);
    const pid_t child = fork();
    if (child == 0) {
      CheckInChild(path, fd);
      _exit(0);
    }
    running[child] = Running{path, fd};
  }
  while (!running.empty() && collect()) {
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const double cpu = children.ru_utime.tv_sec + children.ru_utime.tv_usec / 1e6 +
                     children.ru_stime.tv_sec + children.ru_stime.tv_usec / 1e6;
  std::printf("files %zu (failed %lld), pages %lld in %.2f s with %zu jobs: %.1f checked pages/s\n",
              sample.size(), static_cast<long long>(failed), static_cast<long long>(pages), seconds,
              jobs, pages / seconds);
  std::printf("cpu %.2f s (user+sys of the checks): %.2f ms a page\n", cpu,
              pages ? 1000.0 * cpu / pages : 0.0);
  std::printf("without rendering %.2f%%, rendered %lld, unknown %lld, colour pages %lld\n",
              pages ? 100.0 * exact / pages : 0.0, static_cast<long long>(rendered),
              static_cast<long long>(unknown), static_cast<long long>(colour));
  std::printf("colour pages rendered for their area only: %lld\n",
              static_cast<long long>(areaRendered));
  return 0;
}
