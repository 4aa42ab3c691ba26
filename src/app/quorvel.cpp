#include <QApplication>

#include "support/StandardDescriptors.h"
#include "ui/MainWindow.h"

// Arguments are not read; settings come from setup.ini in the current folder.
int main(int argc, char** argv) {
  quorvel::EnsureStandardDescriptors();
  QApplication app(argc, argv);
  quorvel::MainWindow window;
  window.show();
  return app.exec();
}
