// SPDX-License-Identifier: GPL-3.0-or-later
// The program's help window: the topics shipped with the program, a contents list and
// back/forward. One viewer for the whole program; it never blocks the window it serves.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "support/HelpContents.h"

class QListWidget;
class QTextBrowser;
class QToolButton;
class QUrl;

namespace quorvel {

class HelpViewer final : public QWidget {
  Q_OBJECT
 public:
  // The one viewer, made at the first request and owned by `owner` (the main window).
  static HelpViewer* Instance(QWidget* owner);
  // The viewer if one has been made, else nullptr.
  static HelpViewer* Existing();

  // Where the topics are looked for, in order: beside the program (a build tree), then
  // the installed folder relative to it.
  static QStringList DefaultFolders();
  // Folders to use instead of the default ones; tests point it at folders of their own.
  static QStringList& FolderOverride();

  // Opens the topic that answers the context number and brings the viewer up; without
  // topics or without a topic for the number, the viewer says so itself.
  void ShowContext(int context);

  int Context() const { return context_; }
  // The folder the topics were read from; empty when none was found.
  QString Folder() const { return folder_; }
  // The viewer's own message shown now, if any.
  QString Message() const { return message_; }
  QTextBrowser* Browser() const { return browser_; }
  QListWidget* Contents() const { return contents_; }
  QToolButton* BackButton() const { return back_; }
  QToolButton* ForwardButton() const { return forward_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  explicit HelpViewer(QWidget* owner);
  bool LoadContents();
  void ShowTopic(const HelpTopic& topic);
  void ShowOwnMessage(const QString& html);
  void MarkCurrentTopic(const QUrl& source);
  void StayUsableBeside(QWidget* modal);
  // The first time the viewer shows: beside the main window, where it covers neither
  // the window nor a dialog standing over it; later the user's own place is kept.
  void PlaceBesideOwner();
  void ReturnHome();

  static QPointer<HelpViewer>& TheViewer();

  QPointer<QWidget> owner_;
  QPointer<QWidget> modalHost_;
  std::vector<HelpTopic> topics_;
  QString folder_;
  QString message_;
  int context_ = 0;
  bool wanted_ = false;
  bool placed_ = false;
  QTextBrowser* browser_;
  QListWidget* contents_;
  QToolButton* back_;
  QToolButton* forward_;
};

}  // namespace quorvel
