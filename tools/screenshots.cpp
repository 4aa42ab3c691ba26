// Makes the screenshots in docs/screenshots: the main window with a few counted rows (at
// its first size and maximized), the Options dialog and the About box.
// Usage: quorvel-screenshots OUTPUT-FOLDER FILE...
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "io/Settings.h"
#include "table/FileRow.h"
#include "ui/AboutBox.h"
#include "ui/DialogHook.h"
#include "ui/MainWindow.h"
#include "ui/OptionsDialog.h"
#include "ui/ProcessingWindow.h"
#include "ui/QtHost.h"

namespace {

void SaveScreen(const QString& file) {
  QApplication::processEvents();
  QTest::qWait(300);
  QGuiApplication::primaryScreen()->grabWindow(0).save(file);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  const QString out = QString::fromLocal8Bit(argv[1]);
  quorvel::MainWindowOptions options;
  options.showSplash = false;
  quorvel::MainWindow window(options);
  quorvel::SetDialogHook([](const quorvel::DialogRequest&) { return std::optional<quorvel::DialogReply>(quorvel::DialogReply{}); });
  for (int i = 2; i < argc; ++i) quorvel::AppendFileRow(window.Table(), argv[i], true);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.CountButton()->click();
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
  return 0;
}
