// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LinkLabel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>

#include "support/LinkOpening.h"
#include "ui/CaptionFit.h"
#include "ui/QtHost.h"

namespace quorvel {

LinkLabel::LinkLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent), hoverColor_(QApplication::palette().color(QPalette::Highlight)) {
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
  showError = [this](const QString& message) {
    QMessageBox box(QMessageBox::Warning, ApplicationTitle(), message, QMessageBox::Ok, window());
    FitCaption(box);
    box.exec();
  };
  ShowUnderlined(true);
  ApplyColor();
}

void LinkLabel::SetAddress(const QString& address) {
  address_ = address;
  FitToText();
  setToolTip(address_);
}

void LinkLabel::Attach() {
  if (address_.isEmpty()) address_ = text();
  if (text().isEmpty()) setText(address_);
  ShowUnderlined(underline_);
  setToolTip(address_);
}

void LinkLabel::ShowUnderlined(bool underlined) {
  underline_ = underlined;
  QFont f = font();
  f.setUnderline(underline_);
  setFont(f);
  FitToText();
  update();
}

void LinkLabel::MarkVisited(bool visited) {
  visited_ = visited;
  ApplyColor();
}

QColor LinkLabel::CurrentColor() const {
  if (over_) return hoverColor_;
  return visited_ ? kVisitedColor : kLinkColor;
}

void LinkLabel::ApplyColor() {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, CurrentColor());
  setPalette(p);
  update();
}

void LinkLabel::FitToText() {
  if (!fitToText_) return;
  const QFontMetrics metrics(font());
  const int w = metrics.horizontalAdvance(text()) + 2;
  const int h = metrics.height();
  QRect r = geometry();
  if (alignment() & Qt::AlignHCenter) {
    r.adjust((r.width() - w) / 2, 0, -(r.width() - w) / 2, 0);
  } else if (alignment() & Qt::AlignRight) {
    r.setLeft(r.right() - w + 1);
  } else {
    r.setWidth(w);
  }
  r.setHeight(h);
  setGeometry(r);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  over_ = true;
  ApplyColor();
}

void LinkLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  over_ = false;
  ApplyColor();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) OnClick();
}

void LinkLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitToText();
}

void LinkLabel::OnClick() {
  emit clicked();
  const int result = OpenAddress(address_);
  visited_ = result > 32;
  if (visited_) {
    MarkVisited(true);
    return;
  }
  ApplyColor();
  QApplication::beep();
  showError(QString::fromUtf8(OpenErrorMessage(result).c_str()));
}

std::function<bool(const QUrl&)>& LinkLabel::ShellOpen() {
  static std::function<bool(const QUrl&)> open = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
  };
  return open;
}

int LinkLabel::OpenAddress(const QString& address) {
  constexpr int kOpened = 33;
  if (ShellOpen()(QUrl(address))) return kOpened;
  const int shellResult = kOpenNoAssociation;
  // The user's web browser command, as desktops name it in $BROWSER ("%s" or "%1" for
  // the address). It is started from an argument vector, never through a shell.
  QString browser = qEnvironmentVariable("BROWSER").section(QLatin1Char(':'), 0, 0);
  if (browser.isEmpty()) return shellResult;
  browser.replace(QStringLiteral("%s"), QStringLiteral("%1"));
  const std::string line = BuildBrowserCommand(browser.toStdString(), address.toStdString());
  const std::vector<std::string> words = SplitCommandLine(line);
  if (words.empty()) return shellResult;
  QStringList arguments;
  for (size_t i = 1; i < words.size(); ++i) arguments << QString::fromStdString(words[i]);
  return QProcess::startDetached(QString::fromStdString(words[0]), arguments) ? kOpened
                                                                              : kOpenFileNotFound;
}

}  // namespace quorvel
