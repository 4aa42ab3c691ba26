// SPDX-License-Identifier: GPL-3.0-or-later
// A label that behaves like a web link: underlined link colour, hover and visited
// colours, a hand cursor, its address as tooltip, and a click (or Enter or Space when
// it has the focus, which Tab gives it) opens the address.
#pragma once

#include <QColor>
#include <QLabel>
#include <functional>

namespace quorvel {

class LinkLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

  void SetAddress(const QString& address);
  // Set-up once the label stands in its dialog: without an address it takes its text as
  // the address; without a text it shows its address.
  void Attach();
  QString Address() const { return address_; }
  void ShowUnderlined(bool underlined);
  void MarkVisited(bool visited);
  bool Visited() const { return visited_; }
  // The colour the text is drawn in now.
  QColor CurrentColor() const;
  void FitToText();

  // Opens an address with the desktop's opener (xdg-open on PATH), else with the web
  // browser command named by $BROWSER, each started from an argument vector. `done`
  // hears the result later from the event loop (above 32 is success, else a failure code
  // of support/LinkOpening.h): the window never waits for the opener.
  static void OpenAddress(const QString& address, std::function<void(int)> done = {});

  // How a failed open is shown; by default a warning box. Tests record it instead.
  std::function<void(const QString&)> showError;

  static constexpr QColor kLinkColor{100, 10, 14};
  static constexpr QColor kVisitedColor{200, 200, 200};

 signals:
  void clicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Where the text stands (the focus frame goes around it).
  QRect TextRect() const;
  void OnClick();
  void OpenFinished(int result);
  void ApplyColor();

  QColor hoverColor_;
  bool over_ = false;
  bool visited_ = false;
  bool underline_ = true;
  bool fitToText_ = true;
  QString address_;
};

}  // namespace quorvel
