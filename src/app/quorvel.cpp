#include <QApplication>

#include "ui/MainWindow.h"

// Arguments are not read; settings come from setup.ini in the current folder.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quorvel::MainWindow window;
  window.show();
  return app.exec();
}
