// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LinkLabel.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <utility>

#include "support/LinkOpening.h"
#include "support/Spawn.h"
#include "support/UniqueFd.h"
#include "ui/CaptionFit.h"
#include "ui/QtHost.h"

namespace quorvel {

LinkLabel::LinkLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent), hoverColor_(QApplication::palette().color(QPalette::Highlight)) {
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
  // A Tab stop that shows its focus; Enter or Space opens it, as a click does.
  setFocusPolicy(Qt::TabFocus);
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

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier) break;
      event->accept();
      OnClick();
      return;
    default: break;
  }
  QLabel::keyPressEvent(event);
}

void LinkLabel::focusInEvent(QFocusEvent* event) {
  QLabel::focusInEvent(event);
  update();
}

void LinkLabel::focusOutEvent(QFocusEvent* event) {
  QLabel::focusOutEvent(event);
  update();
}

QRect LinkLabel::TextRect() const {
  const QRect inside = contentsRect();
  const QFontMetrics metrics(font());
  const int w = std::min(inside.width(), metrics.horizontalAdvance(text()) + 2);
  const int h = std::min(inside.height(), metrics.height());
  return QStyle::alignedRect(layoutDirection(), alignment(), QSize(w, h), inside);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QStylePainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.rect = TextRect().adjusted(-1, 0, 1, 0) & rect();
  option.backgroundColor = palette().color(QPalette::Window);
  painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

void LinkLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitToText();
}

void LinkLabel::OnClick() {
  emit clicked();
  OpenAddress(address_, [self = QPointer<LinkLabel>(this)](int result) {
    if (self) self->OpenFinished(result);
  });
}

void LinkLabel::OpenFinished(int result) {
  visited_ = result > 32;
  if (visited_) {
    MarkVisited(true);
    return;
  }
  ApplyColor();
  QApplication::beep();
  showError(QString::fromUtf8(OpenErrorMessage(result).c_str()));
}

namespace {

// An opener that keeps running this long has handed the address on (a browser that
// stays in the foreground): the open counts as done, and a later failure is not shown.
constexpr int kOpenerGraceMs = 5000;
// Where the kernel gives no exit descriptor, the child is looked at this often.
constexpr int kOpenerPollMs = 50;

// Watches one started opener from the event loop until it ends, and reports its result
// once. It belongs to the application, not to a label: the About box may close meanwhile.
class OpenerWatch final : public QObject {
 public:
  OpenerWatch(ChildProcess child, bool waitForExit, std::function<void(int)> done)
      : QObject(QCoreApplication::instance()), child_(std::move(child)), done_(std::move(done)) {
    if (!waitForExit) Report(kOpened);
    exitFd_.Reset(OpenExitDescriptor(child_));
    if (exitFd_) {
      auto* notifier = new QSocketNotifier(exitFd_.get(), QSocketNotifier::Read, this);
      connect(notifier, &QSocketNotifier::activated, this, &OpenerWatch::Check);
    } else {
      auto* poll = new QTimer(this);
      connect(poll, &QTimer::timeout, this, &OpenerWatch::Check);
      poll->start(kOpenerPollMs);
    }
    QTimer::singleShot(kOpenerGraceMs, this, [this] { Report(kOpened); });
  }
  ~OpenerWatch() override {
    // The program is ending: the opener, or the browser it became, is not ours to kill.
    child_.Release();
  }
  OpenerWatch(const OpenerWatch&) = delete;
  OpenerWatch& operator=(const OpenerWatch&) = delete;

 private:
  void Check() {
    const std::optional<ExitStatus> status = child_.TryReap();
    if (!status) return;
    Report(OpenCodeForExit(status->signaled, status->value));
    deleteLater();
  }

  void Report(int result) {
    std::function<void(int)> done = std::exchange(done_, nullptr);
    if (done) done(result);
  }

  ChildProcess child_;
  UniqueFd exitFd_;
  std::function<void(int)> done_;
};

// The program named by a command word: a path as it stands, a bare name on PATH.
std::string FindProgram(const QString& word) {
  const QString found =
      word.contains(QLatin1Char('/')) ? word : QStandardPaths::findExecutable(word);
  return QFile::encodeName(found).toStdString();
}

// Starts `argv` with no input and out of the terminal's process group (Ctrl+C there
// must not take the browser down); the errno of a failed start.
SpawnResult StartOpener(std::vector<std::string> argv) {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.descriptors = {{0, -1}};
  options.newProcessGroup = true;
  return Spawn(options);
}

}  // namespace

void LinkLabel::OpenAddress(const QString& address, std::function<void(int)> done) {
  const auto finish = [&done](int result) {
    if (done) done(result);
  };
  // The desktop's opener: it exits when it has handed the address on, with a status
  // that says whether it could.
  const std::string opener = FindProgram(QStringLiteral("xdg-open"));
  const std::string encoded = QUrl(address).toEncoded().toStdString();
  if (!opener.empty()) {
    SpawnResult started = StartOpener({opener, encoded.empty() ? address.toStdString() : encoded});
    if (started.error != 0) {
      finish(OpenCodeForStartError(started.error));
      return;
    }
    new OpenerWatch(std::move(started.child), true, std::move(done));
    return;
  }
  // The user's web browser command, as desktops name it in $BROWSER ("%s" or "%1" for
  // the address). A browser runs as long as the user keeps it: started is opened.
  QString browser = qEnvironmentVariable("BROWSER").section(QLatin1Char(':'), 0, 0);
  browser.replace(QStringLiteral("%s"), QStringLiteral("%1"));
  const std::vector<std::string> words =
      browser.isEmpty()
          ? std::vector<std::string>{}
          : SplitCommandLine(BuildBrowserCommand(browser.toStdString(), address.toStdString()));
  if (words.empty()) {
    finish(kOpenNoAssociation);
    return;
  }
  std::vector<std::string> argv = words;
  argv[0] = FindProgram(QString::fromStdString(words[0]));
  if (argv[0].empty()) {
    finish(kOpenFileNotFound);
    return;
  }
  SpawnResult started = StartOpener(std::move(argv));
  if (started.error != 0) {
    finish(OpenCodeForStartError(started.error));
    return;
  }
  new OpenerWatch(std::move(started.child), false, std::move(done));
}

}  // namespace quorvel
