// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the screenshots in docs/screenshots: the main window with a few counted rows (at
// its first size and maximized), the Processing window, the Options dialog, the About box,
// and the main window after counting an archive of 2,097,307 pages.
// Usage: quorvel-screenshots OUTPUT-FOLDER FILE...
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <string>

#include "io/Settings.h"
#include "table/FileRow.h"
#include "ui/AboutBox.h"
#include "ui/DialogHook.h"
#include "ui/MainWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/ProcessingWindow.h"
#include "ui/QtHost.h"

namespace {

// The screen as it stands, cut to the main window and its frame.
void SaveScreen(const QString& file) {
  QApplication::processEvents();
  QTest::qWait(300);
  QRect frame;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (qobject_cast<quorvel::MainWindow*>(top) != nullptr) frame = top->frameGeometry();
  }
  QGuiApplication::primaryScreen()->grabWindow(0).copy(frame).save(file);
}

// A PDF file of `pages` pages: a page tree of nodes of at most 1,000 pages each.
void WritePdf(const std::string& path, int pages) {
  constexpr int kPerNode = 1000;
  const int nodes = (pages + kPerNode - 1) / kPerNode;
  // Objects: 1 catalog, 2 root node, 3.. intermediate nodes, then the pages.
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int n = 0; n < nodes; ++n) kids += std::to_string(3 + n) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  const int firstPage = 3 + nodes;
  for (int n = 0; n < nodes; ++n) {
    const int count = std::min(kPerNode, pages - n * kPerNode);
    std::string leaves;
    for (int p = 0; p < count; ++p)
      leaves += std::to_string(firstPage + n * kPerNode + p) + " 0 R ";
    object("<< /Type /Pages /Parent 2 0 R /Kids [" + leaves + "] /Count " + std::to_string(count) +
           " >>");
  }
  for (int p = 0; p < pages; ++p) {
    object("<< /Type /Page /Parent " + std::to_string(3 + p / kPerNode) +
           " 0 R /MediaBox [0 0 612 792] >>");
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (size_t offset : offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(path, std::ios::binary) << out;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  const QString out = QString::fromLocal8Bit(argv[1]);
  quorvel::MainWindowOptions options;
  options.showSplash = false;
  quorvel::MainWindow window(options);
  quorvel::SetDialogHook([](const quorvel::DialogRequest&) {
    return std::optional<quorvel::DialogReply>(quorvel::DialogReply{});
  });
  for (int i = 2; i < argc; ++i) quorvel::AppendFileRow(window.Table(), argv[i], true);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.CountButton()->click();
  while (window.Controller().JobRunning()) QTest::qWait(20);
  SaveScreen(out + "/main-window.png");

  window.showMaximized();
  QTest::qWait(500);
  SaveScreen(out + "/main-window-maximized.png");
  window.showNormal();
  QTest::qWait(300);

  // The Processing window as it stands during a run.
  window.Host().Processing()->SetFile(QString::fromLocal8Bit(argv[2]));
  window.Host().Processing()->SetProgress(4, 10);
  window.Host().Processing()->show();
  SaveScreen(out + "/processing.png");
  window.Host().Processing()->hide();

  quorvel::Settings settings;
  quorvel::OptionsDialog optionsDialog(settings, window.Host(), &window);
  QTimer::singleShot(400, [&] {
    SaveScreen(out + "/options.png");
    optionsDialog.CancelButton()->click();
  });
  optionsDialog.Run();

  quorvel::AboutBox about(&window);
  QTimer::singleShot(400, [&] {
    SaveScreen(out + "/about.png");
    about.accept();
  });
  about.exec();

  // A large archive: twenty volumes of 100,000 pages and one of 97,307, counted for real.
  QTemporaryDir archive;
  const std::string volume =
      archive.filePath(QStringLiteral("volume-100000-pages.pdf")).toStdString();
  const std::string last = archive.filePath(QStringLiteral("volume-97307-pages.pdf")).toStdString();
  WritePdf(volume, 100000);
  WritePdf(last, 97307);
  window.Table().DeleteAllRows();
  for (int i = 0; i < 20; ++i) quorvel::AppendFileRow(window.Table(), volume, true);
  quorvel::AppendFileRow(window.Table(), last, true);
  window.CountButton()->click();
  while (window.Controller().JobRunning()) QTest::qWait(20);
  SaveScreen(out + "/main-window-large-total.png");
  return 0;
}
