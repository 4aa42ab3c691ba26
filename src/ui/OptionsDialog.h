// SPDX-License-Identifier: GPL-3.0-or-later
// The "Options" dialog over the settings the main window holds: it reads setup.ini each
// time it opens and writes it on "&Save/Exit".
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace quorvel {

class Host;
class Settings;

class OptionsDialog final : public QDialog {
  Q_OBJECT
 public:
  OptionsDialog(Settings& settings, Host& host, QWidget* parent);

  // Reads setup.ini, shows the values and runs the dialog; kIdOk after "&Save/Exit" or
  // Enter, 0 after "&Cancel", kIdCancel after Escape or the close box.
  int Run();

  // Chooses the Reader program; empty when nothing was chosen. A file dialog by default.
  std::function<QString()> chooseReader;

  QCheckBox* ValidateBox() const { return validate_; }
  QCheckBox* AutoRemoveBox() const { return autoRemove_; }
  QCheckBox* AutoClearBox() const { return autoClear_; }
  QCheckBox* RememberCountsBox() const { return rememberCounts_; }
  QLineEdit* PathBox() const { return path_; }
  QPushButton* BrowseButton() const { return browse_; }
  QCheckBox* ReadSizesBox() const { return readSizes_; }
  QCheckBox* CheckColourBox() const { return checkColour_; }
  QPushButton* SaveExitButton() const { return saveExit_; }
  QPushButton* CancelButton() const { return cancel_; }

  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override { done(kIdCancel); }

 private:
  void UpdateData(bool fromControls);
  void OnSaveExit();
  void OnCancelButton();
  void OnBrowse();

  Settings& settings_;
  Host& host_;
  QCheckBox* validate_;
  QLineEdit* path_;
  QPushButton* browse_;
  QCheckBox* autoRemove_;
  QCheckBox* autoClear_;
  // Page facts a count reads.
  QCheckBox* readSizes_;
  QCheckBox* checkColour_;
  QCheckBox* rememberCounts_;
  QPushButton* saveExit_;
  QPushButton* cancel_;
};

}  // namespace quorvel
