// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QtHost.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include "intake/FolderRules.h"
#include "ui/CaptionFit.h"
#include "ui/DialogHook.h"
#include "ui/FileTableModel.h"
#include "ui/FolderBrowser.h"
#include "ui/JobDriver.h"
#include "ui/ProcessingWindow.h"
#include "ui/ScanWindow.h"

namespace quorvel {

namespace {
// The Processing window stays up while files follow each other closer than this.
constexpr int kProcessingLingerMs = 300;
}  // namespace

QString ApplicationTitle() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

class SharedProcessingDialog final : public ProcessingDialog {
 public:
  explicit SharedProcessingDialog(QtHost& host) : host_(host) {}
  ~SharedProcessingDialog() override { host_.FileFinished(); }
  void SetFile(const std::string& path) override { host_.FileStarted(path); }
  bool StopRequested() const override { return host_.processing_->StopRequested(); }

 private:
  QtHost& host_;
};

// One Scan window per scan, shown at once and destroyed with the scan.
class ScanWindowDialog final : public ScanDialog {
 public:
  explicit ScanWindowDialog(QtHost& host) : host_(host), window_(new ScanWindow(host.window_)) {
    host_.scan_ = window_.get();
    window_->show();
  }
  ~ScanWindowDialog() override { host_.scan_ = nullptr; }
  void SetDirectory(const std::string& path) override { window_->SetDirectory(DisplayText(path)); }
  bool StopRequested() const override { return window_->StopRequested(); }

 private:
  QtHost& host_;
  std::unique_ptr<ScanWindow> window_;
};

QtHost::QtHost(QWidget* window, std::function<void(bool, DialogData&)> exchange)
    : window_(window), exchange_(std::move(exchange)), processing_(new ProcessingWindow(window)) {
  hideTimer_.setSingleShot(true);
  hideTimer_.setInterval(kProcessingLingerMs);
  QObject::connect(&hideTimer_, &QTimer::timeout, processing_, &QWidget::hide);
}

QtHost::~QtHost() = default;  // the window owns the Processing window

Answer QtHost::AskYesNoCancel(const std::string& text, const std::string& caption) {
  if (auto reply = AskDialogHook({DialogRequest::Kind::kYesNoCancel, text, caption})) {
    return reply->answer;
  }
  QMessageBox box(QMessageBox::NoIcon, DisplayText(caption), DisplayText(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window_);
  FitCaption(box);
  switch (box.exec()) {
    case QMessageBox::Yes: return Answer::kYes;
    case QMessageBox::No: return Answer::kNo;
    default: return Answer::kCancel;
  }
}

Answer QtHost::AskYesNo(const std::string& text, const std::string& caption) {
  if (auto reply = AskDialogHook({DialogRequest::Kind::kYesNo, text, caption})) {
    return reply->answer;
  }
  QMessageBox box(QMessageBox::NoIcon, DisplayText(caption), DisplayText(text),
                  QMessageBox::Yes | QMessageBox::No, window_);
  // Closing the box answers No, as a Yes/No box without Cancel does.
  box.setEscapeButton(QMessageBox::No);
  FitCaption(box);
  return box.exec() == QMessageBox::Yes ? Answer::kYes : Answer::kNo;
}

void QtHost::ShowMessage(const std::string& text, const std::string& caption) {
  if (AskDialogHook({DialogRequest::Kind::kMessage, text, caption})) return;
  QMessageBox box(QMessageBox::NoIcon, DisplayText(caption), DisplayText(text), QMessageBox::Ok,
                  window_);
  FitCaption(box);
  box.exec();
}

void QtHost::ShowNotice(const std::string& text) {
  // A box's own event loop inside a slice would leave the job's notifiers armed: the
  // loop would wake for its ready sockets again and again without a slice to read them.
  if (driver_ != nullptr && driver_->InSlice()) {
    notices_.push_back(text);
    return;
  }
  ShowNoticeNow(text);
}

void QtHost::ShowHeldNotices() {
  if (notices_.empty()) return;
  const QPointer<JobDriver> driver = driver_;
  if (driver != nullptr) driver->Hold();
  while (!notices_.empty()) {
    const std::string text = std::move(notices_.front());
    notices_.pop_front();
    ShowNoticeNow(text);
  }
  if (driver != nullptr) driver->Release();
}

void QtHost::ShowNoticeNow(const std::string& text) {
  if (AskDialogHook({DialogRequest::Kind::kNotice, text, ApplicationTitle().toStdString()})) {
    return;
  }
  QMessageBox box(QMessageBox::Warning, ApplicationTitle(), DisplayText(text), QMessageBox::Ok,
                  window_);
  FitCaption(box);
  box.exec();
}

std::optional<std::string> QtHost::RunFileDialog(const FileDialogSetup& setup, bool save) {
  DialogRequest request{save ? DialogRequest::Kind::kSaveFile : DialogRequest::Kind::kOpenFile,
                        {},
                        setup.title,
                        &setup};
  if (auto reply = AskDialogHook(request)) return reply->path;
  QFileDialog dialog(window_, DisplayText(setup.title));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // No overwrite prompt and no read-only box, as the program's dialogs always had.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setOption(QFileDialog::ReadOnly, false);
  QStringList filters;
  for (const auto& [name, patterns] : setup.filters) {
    filters << DisplayText(name) + QStringLiteral(" (") +
                   DisplayText(patterns).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                   QStringLiteral(")");
  }
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
  // The default suffix is added here, not by the dialog: it would add it to any name
  // without a dot, "/dev/full" and existing files included.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // Bytes as the file system has them, also for names that are not UTF-8.
  const std::string chosen = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
  return save ? WithDefaultSuffix(chosen, setup.defaultSuffix) : chosen;
}

std::string WithDefaultSuffix(const std::string& path, const std::string& suffix) {
  if (suffix.empty() || path.empty() || path.back() == '/') return path;
  struct stat info {};
  // Whatever the name already names (a file, a device, a link) is what the user chose.
  if (::lstat(path.c_str(), &info) == 0) return path;
  const size_t slash = path.find_last_of('/');
  const std::string_view name =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.find('.') != std::string_view::npos) return path;
  return path + "." + suffix;
}

std::optional<std::string> QtHost::GetOpenFileName(const FileDialogSetup& setup) {
  return RunFileDialog(setup, false);
}

std::optional<std::string> QtHost::GetSaveFileName(const FileDialogSetup& setup) {
  return RunFileDialog(setup, true);
}

std::optional<std::string> QtHost::BrowseForFolder(const std::string& initialFolder) {
  if (auto reply = AskDialogHook(
          {DialogRequest::Kind::kFolder, initialFolder, std::string(kFolderBrowserCaption)})) {
    return reply->path;
  }
  // Opens at the folder confirmed last, or at the current folder when there is none.
  FolderBrowser browser(DisplayText(kFolderBrowserCaption), DisplayText(kFolderBrowserPrompt),
                        initialFolder.empty() ? std::nullopt : std::optional(initialFolder),
                        window_);
  if (browser.DoModal() != 1) return std::nullopt;
  return browser.GetPath();
}

void QtHost::SetWindowTitle(const std::string& title) {
  if (window_ != nullptr) window_->setWindowTitle(DisplayText(title));
}

bool QtHost::ShellOpen(const std::string& target) {
  if (target.empty()) return false;
  const QByteArray bytes = QByteArray::fromStdString(target);
  // An absolute path is a file, even when a folder in it is named like "http:".
  const bool address = target.front() != '/' &&
                       (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0);
  if (address) {
    return QDesktopServices::openUrl(QUrl::fromEncoded(bytes));
  }
  // A local file: its bytes percent-encoded, so a name that is not UTF-8 survives.
  const QByteArray absolute =
      target.front() == '/' ? bytes : QFile::encodeName(QDir::currentPath()) + '/' + bytes;
  return QDesktopServices::openUrl(
      QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(absolute, "/")));
}

void QtHost::UpdateData(bool fromControls, DialogData& data) { exchange_(fromControls, data); }

std::unique_ptr<ProcessingDialog> QtHost::CreateProcessingDialog() {
  return std::make_unique<SharedProcessingDialog>(*this);
}

void QtHost::FileStarted(const std::string& path) {
  hideTimer_.stop();
  processing_->SetFile(DisplayText(path));
  if (!processing_->isVisible() && !processing_->StopRequested()) processing_->show();
}

void QtHost::FileFinished() { hideTimer_.start(); }

std::unique_ptr<ScanDialog> QtHost::CreateScanDialog() {
  return std::make_unique<ScanWindowDialog>(*this);
}

void QtHost::RunJob(std::unique_ptr<Job> job, std::function<void(JobState)> ended) {
  auto* driver = new JobDriver(std::move(job), std::move(ended), window_);
  driver_ = driver;
  driver->SetAfterSlice([this] { ShowHeldNotices(); });
  driver->Start();
}

void QtHost::EndJobs() {
  if (driver_) driver_->EndNow();
}

void QtHost::ShowRunProgress(int done, int total) { processing_->SetProgress(done, total); }

void QtHost::BeginRun() {
  if (runDepth_++ == 0) processing_->ClearStop();
}

void QtHost::EndRun() {
  if (--runDepth_ == 0) {
    processing_->ClearStop();
    hideTimer_.stop();
    processing_->hide();
  }
}

void QtHost::RequestStop() { processing_->OnStop(); }

}  // namespace quorvel
