// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AboutBox.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "support/MakerInfo.h"
#include "ui/DialogUnits.h"
#include "ui/FileTableModel.h"
#include "ui/LinkLabel.h"

namespace quorvel {

// Lays out a fixed box of 382 x 124 pixels by hand: an icon, two text lines, an OK button and two
// link labels. Places come from dialog units through DluRect and are then corrected in pixels: the
// text lines gain 4 pixels above and below, turning 13 pixels of height into 21. The box is the
// parent of its child widgets, so Qt deletes them with it.
AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Quorvel"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  UseDialogFont(this);
  setFixedSize(DluX(235) + 30, DluY(73) + 6);

  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(QStringLiteral(":/quorvel.png")).pixmap(32, 32));
  icon->setGeometry(DluRect(11, 17, 20, 20).adjusted(0, 0, 4, 4));
  auto* name = new QLabel(DisplayText(kProgramVersionLine), this);
  name->setGeometry(DluRect(40, 10, 119, 8).adjusted(0, -4, 0, 4));
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  auto* maker = new QLabel(DisplayText(kMakerLine), this);
  maker->setGeometry(DluRect(40, 25, 151, 8).adjusted(0, -4, 0, 4));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  // Both edges move by 30, so the button shifts right and keeps its 75 pixels of width: x goes
  // from 267 to 297.
  ok->setGeometry(DluRect(178, 7, 50, 14).adjusted(30, 0, 30, 0));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  web_ = new LinkLabel(DisplayText(kMakerWebSite), this);
  web_->setGeometry(DluRect(41, 40, 134, 8).adjusted(0, -2, 0, 4));
  web_->SetAddress(DisplayText(kMakerWebSite));
  web_->ShowUnderlined(true);
  web_->Attach();
  mail_ = new LinkLabel(QStringLiteral("email: ") + DisplayText(kSupportMailbox), this);
  mail_->setGeometry(DluRect(41, 55, 138, 8).adjusted(0, -2, 0, 4));
  mail_->SetAddress(QStringLiteral("mailto:") + DisplayText(kSupportMailbox));
  mail_->ShowUnderlined(true);
  mail_->Attach();
}

}  // namespace quorvel
