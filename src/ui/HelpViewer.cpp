// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HelpViewer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#if __has_include("support/Version.h")
#include "support/Version.h"
#endif

// The installed help folder, relative to the folder of the installed programs.
#ifndef QUORVEL_HELP_REL
#define QUORVEL_HELP_REL "../share/quorvel/help"
#endif

namespace quorvel {

namespace {

// The contents file is a short list; anything larger is not ours.
constexpr qint64 kContentsLimit = 256 * 1024;

// A missing, oversized or unreadable file comes back as an empty string, so the caller cannot tell
// these cases apart and needs no error path.
QString ReadContents(const QString& folder) {
  const QString path =
      folder + QLatin1Char('/') + QLatin1String(kHelpContentsFile.data(), kHelpContentsFile.size());
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > kContentsLimit) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // The read is capped too, so a file that grows after the size check still cannot exceed the
  // limit.
  return QString::fromUtf8(file.read(kContentsLimit));
}

// Each contents row carries its topic's file name under this role; that name, not the row number,
// ties the row to its entry in topics_.
constexpr int kFileRole = Qt::UserRole;

}  // namespace

// The QPointer turns null when the viewer is destroyed along with its parent, so the next Instance
// call makes a new viewer instead of returning a dangling one.
QPointer<HelpViewer>& HelpViewer::TheViewer() {
  static QPointer<HelpViewer> viewer;
  return viewer;
}

// The owner counts only when a viewer has to be made; with one already there, the argument is
// ignored.
HelpViewer* HelpViewer::Instance(QWidget* owner) {
  if (!TheViewer()) TheViewer() = new HelpViewer(owner);
  return TheViewer();
}

HelpViewer* HelpViewer::Existing() { return TheViewer(); }

// Hands out the list itself, which LoadContents reads at each request, so a change takes effect at
// the next ShowContext.
QStringList& HelpViewer::FolderOverride() {
  static QStringList folders;
  return folders;
}

// cleanPath folds the ".." away: with programs in /usr/bin and the default relative folder, the
// second entry is /usr/share/quorvel/help.
QStringList HelpViewer::DefaultFolders() {
  const QString programs = QCoreApplication::applicationDirPath();
  return {programs + QStringLiteral("/help"),
          QDir::cleanPath(programs + QLatin1Char('/') + QStringLiteral(QUORVEL_HELP_REL))};
}

// Qt::Window keeps this a separate window although it has a parent. The owner is remembered apart
// from the parent because the parent changes while a modal dialog hosts the viewer.
HelpViewer::HelpViewer(QWidget* owner) : QWidget(owner, Qt::Window), owner_(owner) {
  setWindowTitle(QStringLiteral("Quorvel Help"));
  setWindowIcon(QIcon(QStringLiteral(":/quorvel.png")));

  back_ = new QToolButton(this);
  back_->setText(QStringLiteral("Back"));
  back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  back_->setEnabled(false);
  forward_ = new QToolButton(this);
  forward_->setText(QStringLiteral("Forward"));
  forward_->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  forward_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  forward_->setEnabled(false);

  contents_ = new QListWidget(this);
  contents_->setAccessibleName(QStringLiteral("Contents"));
  browser_ = new QTextBrowser(this);
  // Links to the web site or the mailbox open outside; links between topics stay here.
  browser_->setOpenExternalLinks(true);

  auto* splitter = new QSplitter(this);
  splitter->addWidget(contents_);
  splitter->addWidget(browser_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({250, 530});
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(back_);
  buttons->addWidget(forward_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(splitter, 1);
  resize(780, 560);

  connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
  // Links, Back and Forward change the page without passing through ShowTopic, so the message and
  // the marked row are brought up to date here.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this](const QUrl& source) {
    message_.clear();
    MarkCurrentTopic(source);
  });
  auto open = [this](QListWidgetItem* item) {
    for (const HelpTopic& topic : topics_) {
      if (QString::fromStdString(topic.file) == item->data(kFileRole).toString()) {
        ShowTopic(topic);
        return;
      }
    }
  };
  // Both signals are needed for mouse and keyboard. Where one click raises both, the second call
  // finds the same source and only reloads it.
  connect(contents_, &QListWidget::itemClicked, this, open);
  connect(contents_, &QListWidget::itemActivated, this, open);
}

// Reads the contents anew for every request, so topics installed while the program runs are found.
// The first folder that yields a topic wins; false means the "not available" message is already
// showing.
bool HelpViewer::LoadContents() {
  const QStringList folders = FolderOverride().isEmpty() ? DefaultFolders() : FolderOverride();
  QString found;
  std::vector<HelpTopic> topics;
  for (const QString& folder : folders) {
    topics = ParseHelpContents(ReadContents(folder).toStdString());
    if (!topics.empty()) {
      found = folder;
      break;
    }
  }
  // An unchanged list is not rebuilt. The sizes must be compared first, because std::equal steps
  // through topics_ for as many entries as topics has.
  const bool same = found == folder_ && topics.size() == topics_.size() &&
                    std::equal(topics.begin(), topics.end(), topics_.begin(),
                               [](const HelpTopic& a, const HelpTopic& b) {
                                 return a.file == b.file && a.title == b.title;
                               });
  folder_ = found;
  topics_ = std::move(topics);
  if (!same) {
    contents_->clear();
    for (const HelpTopic& topic : topics_) {
      auto* item = new QListWidgetItem(QString::fromStdString(topic.title), contents_);
      item->setData(kFileRole, QString::fromStdString(topic.file));
    }
    // Lets the browser find files that topics name by relative path.
    browser_->setSearchPaths(folder_.isEmpty() ? QStringList{} : QStringList{folder_});
  }
  if (folder_.isEmpty()) {
    QStringList places;
    for (const QString& folder : folders) {
      places << QStringLiteral("<li>") + folder.toHtmlEscaped() + QStringLiteral("</li>");
    }
    ShowOwnMessage(QStringLiteral("<h2>Help is not available</h2><p>The help topics of Quorvel "
                                  "were not found. They were looked for in:</p><ul>") +
                   places.join(QString()) +
                   QStringLiteral("</ul><p>Installing the program again puts them back.</p>"));
    return false;
  }
  return true;
}

void HelpViewer::ShowContext(int context) {
  context_ = context;
  // Stays set until the viewer is closed; ReturnHome relies on it to decide whether to show the
  // viewer again.
  wanted_ = true;
  QWidget* modal = QApplication::activeModalWidget();
  // Comes before show() because changing the parent hides the window.
  StayUsableBeside(modal != this ? modal : nullptr);
  if (LoadContents()) {
    if (const HelpTopic* topic = TopicForContext(topics_, context)) {
      ShowTopic(*topic);
    } else {
      ShowOwnMessage(QStringLiteral("<h2>No help topic</h2><p>There is no help topic for "
                                    "context number %1 in %2.</p><p>Choose a topic from the "
                                    "contents.</p>")
                         .arg(context)
                         .arg(folder_.toHtmlEscaped()));
    }
  }
  if (!placed_) PlaceBesideOwner();
  show();
  raise();
  activateWindow();
}

void HelpViewer::PlaceBesideOwner() {
  const QWidget* main = owner_.data();
  // placed_ is still false on this return, so the next request tries again once the main window is
  // visible.
  if (main == nullptr || !main->isVisible() || main->screen() == nullptr) return;
  placed_ = true;
  // Narrower than this the contents and the topic no longer both read well.
  constexpr int kNarrowest = 300;
  constexpr int kGap = 4;
  const QRect area = main->screen()->availableGeometry();
  const QRect frame = main->frameGeometry();
  // The viewer gets the same frame as the main window from the window manager.
  const int frameLeft = main->geometry().left() - frame.left();
  const int frameTop = main->geometry().top() - frame.top();
  const int frameWidth = frame.width() - main->geometry().width();
  const int frameHeight = frame.height() - main->geometry().height();
  // QRect::right() is the last pixel inside. With a screen of 0 to 1919, a main frame of 400 to
  // 1199 and viewer borders of 2 on each side, roomRight is 1919 - 1199 - 4 - 4 = 712 and roomLeft
  // is 392. The right side wins, a 780 wide viewer shrinks to 712, and x becomes 1199 + 1 + 4 + 2
  // = 1206.
  const int roomRight = area.right() - frame.right() - kGap - frameWidth;
  const int roomLeft = frame.left() - area.left() - kGap - frameWidth;
  const bool right = roomRight >= roomLeft;
  const int wide = std::min(width(), std::max(kNarrowest, right ? roomRight : roomLeft));
  // This cap also keeps the lower bound of the y clamp below from passing its upper bound.
  const int high = std::min(height(), area.height() - frameHeight);
  int x = right ? frame.right() + 1 + kGap + frameLeft
                : frame.left() - kGap - frameWidth + frameLeft - wide;
  // Where the screen has less room than the narrowest viewer, it overlaps the main
  // window's edge, still clear of a dialog centred over the window.
  x = std::clamp(x, area.left() + frameLeft, area.right() + 1 - frameWidth + frameLeft - wide);
  int y = std::clamp(frame.top() + frameTop, area.top() + frameTop,
                     area.bottom() + 1 - frameHeight + frameTop - high);
  // setGeometry takes the area inside the frame, which is why the border sizes went into x and y.
  setGeometry(x, y, wide, high);
}

void HelpViewer::ShowTopic(const HelpTopic& topic) {
  const QString path = folder_ + QLatin1Char('/') + QString::fromStdString(topic.file);
  if (!QFileInfo(path).isFile()) {
    ShowOwnMessage(
        QStringLiteral("<h2>Help topic missing</h2><p>The help topic \"%1\" is "
                       "listed but its file %2 is missing.</p>")
            .arg(QString::fromStdString(topic.title).toHtmlEscaped(), path.toHtmlEscaped()));
    return;
  }
  const QUrl url = QUrl::fromLocalFile(path);
  if (browser_->source() == url) {
    browser_->reload();  // a message may stand where the page was
  } else {
    browser_->setSource(url);
  }
  message_.clear();
  MarkCurrentTopic(url);
}

void HelpViewer::ShowOwnMessage(const QString& html) {
  browser_->setHtml(html);
  // Kept as plain text, read back after setHtml has parsed the markup.
  message_ = browser_->toPlainText();
  contents_->setCurrentRow(-1);
}

// Compares the bare file name, so a link to a place within a page still marks that page's row. A
// page not in the list leaves the current row alone.
void HelpViewer::MarkCurrentTopic(const QUrl& source) {
  const QString file = source.fileName();
  for (int row = 0; row < contents_->count(); ++row) {
    if (contents_->item(row)->data(kFileRole).toString() == file) {
      const QSignalBlocker quiet(contents_);
      contents_->setCurrentRow(row);
      return;
    }
  }
}

// A modal dialog blocks every window but its own: while one is up, the viewer stands
// as a window of that dialog, and goes back to the main window when the dialog ends.
void HelpViewer::StayUsableBeside(QWidget* modal) {
  QWidget* host = modal != nullptr ? modal : owner_.data();
  if (parentWidget() == host) return;
  // setParent makes a new native window, so the place is saved before it and restored after it.
  const QByteArray place = saveGeometry();
  // A viewer that has never been created has no place worth restoring; PlaceBesideOwner chooses
  // one later.
  const bool placed = testAttribute(Qt::WA_WState_Created);
  if (modalHost_) modalHost_->removeEventFilter(this);
  setParent(host, Qt::Window);
  if (placed) restoreGeometry(place);
  modalHost_ = modal;
  if (modal != nullptr) modal->installEventFilter(this);
}

// Runs as the dialog hides, since a viewer still parented to the dialog would be deleted with it.
void HelpViewer::ReturnHome() {
  if (modalHost_) modalHost_->removeEventFilter(this);
  modalHost_ = nullptr;
  // isVisible() would not do here, as hiding the dialog may affect its windows; wanted_ holds what
  // the user last asked for.
  const bool visible = wanted_;
  const QByteArray place = saveGeometry();
  setParent(owner_.data(), Qt::Window);
  restoreGeometry(place);
  if (visible) show();
}

bool HelpViewer::eventFilter(QObject* watched, QEvent* event) {
  // A minimised dialog can also get a Hide event while isVisible() stays true; the viewer then
  // remains with it.
  if (watched == modalHost_ && event->type() == QEvent::Hide && !modalHost_->isVisible()) {
    ReturnHome();
  }
  return QWidget::eventFilter(watched, event);
}

void HelpViewer::closeEvent(QCloseEvent* event) {
  // Closing only hides the viewer, which is kept for the next request; clearing this stops
  // ReturnHome from bringing it back when the dialog ends.
  wanted_ = false;
  QWidget::closeEvent(event);
}

}  // namespace quorvel
