// SPDX-License-Identifier: GPL-3.0-or-later
// "About Quorvel": the program's name and version, the maker, and links to the maker's
// web site and support mailbox. A new box, with new labels, for each opening.
#pragma once

#include <QDialog>

namespace quorvel {

class LinkLabel;

class AboutBox final : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent);
  LinkLabel* WebLink() const { return web_; }
  LinkLabel* MailLink() const { return mail_; }

 private:
  LinkLabel* web_;
  LinkLabel* mail_;
};

}  // namespace quorvel
