// SPDX-License-Identifier: GPL-3.0-or-later
// The folder browser: a folder tree with a path field above it that mirrors the
// selection and can be typed over. The folder chosen is the field's text, checked on OK
// (and made, level by level, when the user agrees).
#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QDialogButtonBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace quorvel {

class FolderBrowser final : public QDialog {
  Q_OBJECT
 public:
  // No initial folder: the process's current folder is selected.
  FolderBrowser(const QString& caption, const QString& prompt,
                const std::optional<std::string>& initialFolder, QWidget* parent);

  // 1 when OK was pressed and the folder passed the check, -1 otherwise.
  int DoModal();
  // The field's text as bytes; the chosen folder after DoModal gave 1.
  std::string GetPath() const { return m_szPath; }

  QLineEdit* PathField() const { return path_; }
  QTreeView* Tree() const { return tree_; }
  QPushButton* OkButton() const;

 public slots:
  // OK and Enter: the check; the dialog stays open with the focus in the field unless
  // it passed.
  void accept() override;

 private:
  void SelectInitialFolder(const QString& folder);
  void OnSelectionChanged();
  void OnPathEdited(const QString& text);
  bool AskYesNo(const std::string& text);
  void Warn(const std::string& text);

  std::string m_szPath;
  bool m_bAccepted = false;
  QString initialFolder_;
  QLabel* prompt_;
  QLineEdit* path_;
  QTreeView* tree_;
  QFileSystemModel* model_;
  QDialogButtonBox* buttons_;
};

}  // namespace quorvel
