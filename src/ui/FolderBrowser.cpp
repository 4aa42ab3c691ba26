// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FolderBrowser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "intake/FolderRules.h"
#include "ui/CaptionFit.h"
#include "ui/DialogHook.h"
#include "ui/QtHost.h"

namespace quorvel {

// Lets the user pick a folder in a tree or type its path, with the path field deciding the result.
// Moving in the tree writes the field, and a change of the field updates m_szPath and the OK
// button. OK and Enter reach accept(), which closes the dialog only when ValidateFolder returns 0;
// its warnings and questions come back through Warn and AskYesNo, which try the dialog hook before
// showing a box. The signals must be connected before the initial folder is selected, since that
// selection fills the field.
FolderBrowser::FolderBrowser(const QString& caption, const QString& prompt,
                             const std::optional<std::string>& initialFolder, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  prompt_ = new QLabel(prompt, this);
  prompt_->setWordWrap(true);
  path_ = new QLineEdit(this);
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setReadOnly(true);
  model_->setRootPath(QStringLiteral("/"));
  tree_ = new QTreeView(this);
  tree_->setModel(model_);
  tree_->setHeaderHidden(true);
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  OkButton()->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt_);
  layout->addWidget(path_);
  layout->addWidget(tree_, 1);
  layout->addWidget(buttons_);
  resize(360, 420);

  connect(buttons_, &QDialogButtonBox::accepted, this, &FolderBrowser::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(path_, &QLineEdit::textChanged, this, &FolderBrowser::OnPathEdited);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &FolderBrowser::OnSelectionChanged);
  // The tree fills in as folders are read: keep the first selection in sight until the
  // user moves in the tree.
  // The model sorts a loaded folder a moment after it says so: scroll after that.
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this](const QString&) {
    // With `this` as context, the timer's call is dropped if the dialog is destroyed within the 50
    // ms.
    QTimer::singleShot(50, this, [this] {
      if (tree_->currentIndex().isValid() && !tree_->hasFocus()) {
        tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
      }
    });
  });

  SelectInitialFolder(initialFolder ? QFile::decodeName(QByteArray::fromStdString(*initialFolder))
                                    : QDir::currentPath());
  // A folder the model does not find leaves the field empty with no textChanged sent, so OK is
  // switched off here.
  OkButton()->setEnabled(!path_->text().isEmpty());
  path_->setFocus();
}

QPushButton* FolderBrowser::OkButton() const { return buttons_->button(QDialogButtonBox::Ok); }

void FolderBrowser::SelectInitialFolder(const QString& folder) {
  if (folder.isEmpty()) return;
  const QModelIndex index = model_->index(folder);
  if (!index.isValid()) return;
  // Opens the folders above, not the folder itself: for /srv/data/in these are /srv/data, /srv and
  // /.
  for (QModelIndex above = index.parent(); above.isValid(); above = above.parent()) {
    tree_->expand(above);
  }
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

int FolderBrowser::DoModal() {
  // Cleared so that a cancelled second run does not return the first run's 1.
  m_bAccepted = false;
  exec();
  // m_szPath keeps the field's last text even after -1, so callers must check this result before
  // using GetPath.
  return m_bAccepted ? 1 : -1;
}

void FolderBrowser::OnSelectionChanged() {
  // Only folders of the file system can be confirmed by selection.
  QString path = model_->filePath(tree_->currentIndex());
  // With no current folder filePath gives an empty string, which clears the field and turns OK
  // off.
  const bool usable = path.startsWith(QLatin1Char('/'));
  if (!usable) path.clear();
  path_->setText(path);
  OkButton()->setEnabled(usable && !path.isEmpty());
}

void FolderBrowser::OnPathEdited(const QString& text) {
  m_szPath = QFile::encodeName(text).toStdString();
  OkButton()->setEnabled(!text.isEmpty());
}

void FolderBrowser::accept() {
  m_szPath = QFile::encodeName(path_->text()).toStdString();
  const FolderPrompts prompts{[this](const std::string& text) { Warn(text); },
                              [this](const std::string& text) { return AskYesNo(text); }};
  if (ValidateFolder(m_szPath, prompts) != 0) {
    path_->setFocus();
    return;
  }
  m_bAccepted = true;
  QDialog::accept();
}

void FolderBrowser::Warn(const std::string& text) {
  // Any reply counts as the notice having been shown; its content is not read.
  if (AskDialogHook({DialogRequest::Kind::kNotice, text, ApplicationTitle().toStdString()})) {
    return;
  }
  QMessageBox box(QMessageBox::Warning, ApplicationTitle(), QFile::decodeName(text.c_str()),
                  QMessageBox::Ok, this);
  FitCaption(box);
  box.exec();
}

bool FolderBrowser::AskYesNo(const std::string& text) {
  if (auto reply =
          AskDialogHook({DialogRequest::Kind::kYesNo, text, ApplicationTitle().toStdString()})) {
    return reply->answer == Answer::kYes;
  }
  QMessageBox box(QMessageBox::Question, ApplicationTitle(), QFile::decodeName(text.c_str()),
                  QMessageBox::Yes | QMessageBox::No, this);
  // Escape or closing the box gives No, as does a hook reply other than kYes.
  box.setEscapeButton(QMessageBox::No);
  FitCaption(box);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace quorvel
