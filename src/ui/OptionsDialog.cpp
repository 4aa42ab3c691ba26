// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/OptionsDialog.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "io/Settings.h"
#include "ui/DialogUnits.h"

namespace quorvel {

namespace {

// Builds a fixed-size form over a Settings object and moves values between the two. Run loads the
// settings, fills the controls through UpdateData and enters the modal loop; OnSaveExit takes the
// same path backwards and writes the file. The check boxes reach the settings only on saving,
// while a path picked in OnBrowse goes into them straight away. Enter is routed by keyPressEvent,
// since no button is the default.
QCheckBox* TextLeftCheckBox(const QString& text, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setLayoutDirection(Qt::RightToLeft);  // the text stands left of the box
  return box;
}

// Qt makes push buttons inside a QDialog auto-default, so Enter in another control could press one
// of them. Turning that off leaves Enter to keyPressEvent.
QPushButton* PlainButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAutoDefault(false);  // the dialog has no default button
  button->setDefault(false);
  return button;
}

// Turns the stored file name bytes into text for display; QFile::encodeName is the way back
// wherever the path is stored.
QString PathText(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

}  // namespace

// Keeps references to settings and host, so both must outlive the dialog. The controls are created
// without values here; Run fills them.
OptionsDialog::OptionsDialog(Settings& settings, Host& host, QWidget* parent)
    : QDialog(parent), settings_(settings), host_(host) {
  setWindowTitle(QStringLiteral("Options"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  UseDialogFont(this);
  // The controls stand where the classic layout has them, widened so that no text is cut
  // in today's fonts.
  setFixedSize(520, 221);

  validate_ = TextLeftCheckBox(QStringLiteral("Validate PDF files integrity"), this);
  validate_->setGeometry(4, 8, 178, 18);
  auto* note =
      new QLabel(QStringLiteral("Note: Acrobat Reader is required to validate the pdf's"), this);
  note->setGeometry(196, 8, 318, 18);
  auto* pathLabel = new QLabel(QStringLiteral("Acrobat Reader Path:"), this);
  pathLabel->setGeometry(8, 36, 124, 18);
  pathLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  path_ = new QLineEdit(this);
  path_->setReadOnly(true);
  path_->setGeometry(134, 34, 298, 22);
  browse_ = PlainButton(QStringLiteral("&Browse"), this);
  browse_->setGeometry(440, 33, 72, 24);
  autoRemove_ = TextLeftCheckBox(QStringLiteral("Automatically remove non pdf's from list"), this);
  autoRemove_->setGeometry(4, 66, 250, 18);
  autoClear_ = TextLeftCheckBox(QStringLiteral("Automatically clear before new bulk load"), this);
  autoClear_->setGeometry(4, 88, 250, 18);
  // The count cache's switch, below the classic options.
  rememberCounts_ = TextLeftCheckBox(QStringLiteral("Remember counts of unchanged files"), this);
  rememberCounts_->setGeometry(4, 110, 250, 18);
  // Page facts: both cost time, so both are off until asked for.
  readSizes_ = TextLeftCheckBox(QStringLiteral("Read page sizes"), this);
  readSizes_->setGeometry(4, 132, 250, 18);
  checkColour_ = TextLeftCheckBox(QStringLiteral("Check colour pages (slower)"), this);
  checkColour_->setGeometry(4, 154, 250, 18);
  saveExit_ = PlainButton(QStringLiteral("&Save/Exit"), this);
  saveExit_->setGeometry(196, 188, 111, 25);
  cancel_ = PlainButton(QStringLiteral("&Cancel"), this);
  cancel_->setGeometry(440, 185, 72, 25);

  for (QWidget* w : std::initializer_list<QWidget*>{validate_, path_, browse_, autoRemove_,
                                                    autoClear_, rememberCounts_, readSizes_,
                                                    checkColour_, saveExit_, cancel_}) {
    w->setFocusPolicy(Qt::StrongFocus);
  }
  // Each call puts its second widget right after its first, so the pairs must form one chain from
  // top to bottom. A new control in the middle needs the pair around it split in two.
  setTabOrder(validate_, path_);
  setTabOrder(path_, browse_);
  setTabOrder(browse_, autoRemove_);
  setTabOrder(autoRemove_, autoClear_);
  setTabOrder(autoClear_, rememberCounts_);
  setTabOrder(rememberCounts_, readSizes_);
  setTabOrder(readSizes_, checkColour_);
  setTabOrder(checkColour_, saveExit_);
  setTabOrder(saveExit_, cancel_);

  // A public member, so a caller can replace the file dialog after construction. The default
  // starts in the folder of the stored path: "/opt/reader/bin/viewer" opens "/opt/reader/bin".
  chooseReader = [this] {
    const QString start = QFileInfo(PathText(settings_.m_strAcrobatPath)).absolutePath();
    // Must match one of the filter entries below exactly to be preselected.
    QString selected = QStringLiteral("All Files *.* (*)");
    return QFileDialog::getOpenFileName(this, QStringLiteral("Open Acrobat Reader EXE File"), start,
                                        QStringLiteral("*.exe (*.exe);;All Files *.* (*)"),
                                        &selected);
  };
  connect(saveExit_, &QPushButton::clicked, this, &OptionsDialog::OnSaveExit);
  connect(cancel_, &QPushButton::clicked, this, &OptionsDialog::OnCancelButton);
  connect(browse_, &QPushButton::clicked, this, &OptionsDialog::OnBrowse);
}

// The order matters: the settings are read before they are copied to the controls, and both happen
// before exec. Calling exec directly would show unchecked boxes, and saving would then store them
// as 0.
int OptionsDialog::Run() {
  settings_.ReadSettings();
  UpdateData(false);
  validate_->setFocus();
  return exec();
}

// True copies controls to settings, false the reverse; a new option needs a line in both branches.
// Any non-zero flag shows as checked but is stored as 1, so a value of 5 becomes 1 after saving.
void OptionsDialog::UpdateData(bool fromControls) {
  if (fromControls) {
    settings_.m_bValidate = validate_->isChecked() ? 1 : 0;
    settings_.m_strAcrobatPath = QFile::encodeName(path_->text()).toStdString();
    settings_.m_bAutoRemove = autoRemove_->isChecked() ? 1 : 0;
    settings_.m_bAutoClearBulk = autoClear_->isChecked() ? 1 : 0;
    settings_.m_bRememberCounts = rememberCounts_->isChecked() ? 1 : 0;
    settings_.m_bReadSizes = readSizes_->isChecked() ? 1 : 0;
    settings_.m_bCheckColour = checkColour_->isChecked() ? 1 : 0;
  } else {
    validate_->setChecked(settings_.m_bValidate != 0);
    path_->setText(PathText(settings_.m_strAcrobatPath));
    autoRemove_->setChecked(settings_.m_bAutoRemove != 0);
    autoClear_->setChecked(settings_.m_bAutoClearBulk != 0);
    rememberCounts_->setChecked(settings_.m_bRememberCounts != 0);
    readSizes_->setChecked(settings_.m_bReadSizes != 0);
    checkColour_->setChecked(settings_.m_bCheckColour != 0);
  }
}

// The controls must be copied first, or WriteSettings would write the values from before the
// edits.
void OptionsDialog::OnSaveExit() {
  UpdateData(true);
  settings_.WriteSettings(host_);
  done(kIdOk);
}

// Skips UpdateData, so changed check boxes are dropped.
void OptionsDialog::OnCancelButton() { done(0); }

// An empty result means nothing was chosen and keeps the old path. A chosen path changes only the
// settings in memory; setup.ini gets it when OnSaveExit runs.
void OptionsDialog::OnBrowse() {
  const QString chosen = chooseReader();
  if (chosen.isEmpty()) return;
  // In effect at once, whatever button closes the dialog.
  settings_.m_strAcrobatPath = QFile::encodeName(chosen).toStdString();
  path_->setText(chosen);
}

// Buttons are tested first so that Enter on "&Cancel" cancels instead of saving.
void OptionsDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    QWidget* focus = focusWidget();
    // A focused button is pressed by Enter, as the dialog's buttons are everywhere.
    if (auto* button = qobject_cast<QPushButton*>(focus)) {
      // Runs the connected slot before returning, so the dialog may already be finished here.
      button->click();
      return;
    }
    if (focus == validate_ || focus == autoRemove_ || focus == autoClear_ || focus == path_ ||
        focus == rememberCounts_ || focus == readSizes_ || focus == checkColour_) {
      // Enter keeps what the user set as "&Save/Exit" does, in setup.ini too: kept for
      // this session only, the next Options would show the file's old value again.
      OnSaveExit();
      return;
    }
  }
  // Other keys keep their usual meaning; Escape gets to reject() this way and ends with kIdCancel.
  QDialog::keyPressEvent(event);
}

}  // namespace quorvel
