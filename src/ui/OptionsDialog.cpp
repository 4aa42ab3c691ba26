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

QCheckBox* TextLeftCheckBox(const QString& text, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setLayoutDirection(Qt::RightToLeft);  // the text stands left of the box
  return box;
}

QPushButton* PlainButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAutoDefault(false);  // the dialog has no default button
  button->setDefault(false);
  return button;
}

QString PathText(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

}  // namespace

OptionsDialog::OptionsDialog(Settings& settings, Host& host, QWidget* parent)
    : QDialog(parent), settings_(settings), host_(host) {
  setWindowTitle(QStringLiteral("Options"));
  setFixedSize(DluX(338) + 20, DluY(94));

  validate_ = TextLeftCheckBox(QStringLiteral("Validate PDF files integrity"), this);
  validate_->setGeometry(DluRect(0, 6, 97, 10).adjusted(0, -4, 30, 4));
  auto* note = new QLabel(QStringLiteral("Note: Acrobat Reader is required to validate the pdf's"), this);
  note->setGeometry(DluRect(115, 7, 168, 8).adjusted(0, -4, 60, 4));
  auto* pathLabel = new QLabel(QStringLiteral("Acrobat Reader Path:"), this);
  pathLabel->setGeometry(DluRect(15, 22, 70, 8).adjusted(-10, -4, 20, 4));
  path_ = new QLineEdit(this);
  path_->setReadOnly(true);
  path_->setGeometry(DluRect(88, 19, 201, 12).adjusted(20, -2, 20, 2));
  browse_ = PlainButton(QStringLiteral("&Browse"), this);
  browse_->setGeometry(DluRect(292, 18, 45, 14).adjusted(20, -2, 20, 2));
  autoRemove_ = TextLeftCheckBox(QStringLiteral("Automatically remove non pdf's from list"), this);
  autoRemove_->setGeometry(DluRect(11, 41, 139, 10).adjusted(0, -4, 50, 4));
  autoClear_ = TextLeftCheckBox(QStringLiteral("Automatically clear before new bulk load"), this);
  autoClear_->setGeometry(DluRect(8, 54, 143, 10).adjusted(0, -4, 53, 4));
  saveExit_ = PlainButton(QStringLiteral("&Save/Exit"), this);
  saveExit_->setGeometry(DluRect(131, 77, 74, 14).adjusted(0, -4, 0, 0));
  cancel_ = PlainButton(QStringLiteral("&Cancel"), this);
  cancel_->setGeometry(DluRect(287, 75, 45, 14).adjusted(20, -2, 20, 0));

  for (QWidget* w : std::initializer_list<QWidget*>{validate_, path_, browse_, autoRemove_,
                                                    autoClear_, saveExit_, cancel_}) {
    w->setFocusPolicy(Qt::StrongFocus);
  }
  setTabOrder(validate_, path_);
  setTabOrder(path_, browse_);
  setTabOrder(browse_, autoRemove_);
  setTabOrder(autoRemove_, autoClear_);
  setTabOrder(autoClear_, saveExit_);
  setTabOrder(saveExit_, cancel_);

  chooseReader = [this] {
    const QString start = QFileInfo(PathText(settings_.m_strAcrobatPath)).absolutePath();
    QString selected = QStringLiteral("All Files *.* (*)");
    return QFileDialog::getOpenFileName(this, QStringLiteral("Open Acrobat Reader EXE File"), start,
                                        QStringLiteral("*.exe (*.exe);;All Files *.* (*)"),
                                        &selected);
  };
  connect(saveExit_, &QPushButton::clicked, this, &OptionsDialog::OnSaveExit);
  connect(cancel_, &QPushButton::clicked, this, &OptionsDialog::OnCancelButton);
  connect(browse_, &QPushButton::clicked, this, &OptionsDialog::OnBrowse);
}

int OptionsDialog::Run() {
  settings_.ReadSettings();
  UpdateData(false);
  validate_->setFocus();
  return exec();
}

void OptionsDialog::UpdateData(bool fromControls) {
  if (fromControls) {
    settings_.m_bValidate = validate_->isChecked() ? 1 : 0;
    settings_.m_strAcrobatPath = QFile::encodeName(path_->text()).toStdString();
    settings_.m_bAutoRemove = autoRemove_->isChecked() ? 1 : 0;
    settings_.m_bAutoClearBulk = autoClear_->isChecked() ? 1 : 0;
  } else {
    validate_->setChecked(settings_.m_bValidate != 0);
    path_->setText(PathText(settings_.m_strAcrobatPath));
    autoRemove_->setChecked(settings_.m_bAutoRemove != 0);
    autoClear_->setChecked(settings_.m_bAutoClearBulk != 0);
  }
}

void OptionsDialog::OnSaveExit() {
  UpdateData(true);
  settings_.WriteSettings(host_);
  done(kIdOk);
}

void OptionsDialog::OnCancelButton() { done(0); }

void OptionsDialog::OnBrowse() {
  const QString chosen = chooseReader();
  if (chosen.isEmpty()) return;
  // In effect at once, whatever button closes the dialog.
  settings_.m_strAcrobatPath = QFile::encodeName(chosen).toStdString();
  path_->setText(chosen);
}

void OptionsDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    QWidget* focus = focusWidget();
    if (focus == validate_ || focus == autoRemove_ || focus == autoClear_ || focus == path_) {
      // The standard OK action: keep the values, write nothing.
      UpdateData(true);
      done(kIdOk);
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

}  // namespace quorvel
