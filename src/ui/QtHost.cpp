#include "ui/QtHost.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

#include "ui/FileTableModel.h"
#include "ui/ProcessingWindow.h"

namespace quorvel {

namespace {
// Draining the queue repaints the table; more often than this only costs time.
constexpr int kDrainSliceMs = 30;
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

QtHost::QtHost(QWidget* window, std::function<void(bool, DialogData&)> exchange)
    : window_(window), exchange_(std::move(exchange)), processing_(new ProcessingWindow(window)) {
  hideTimer_.setSingleShot(true);
  hideTimer_.setInterval(kProcessingLingerMs);
  QObject::connect(&hideTimer_, &QTimer::timeout, processing_, &QWidget::hide);
  sinceDrain_.start();
}

QtHost::~QtHost() = default;  // the window owns the Processing window

Answer QtHost::AskYesNoCancel(const std::string& text, const std::string& caption) {
  questions.push_back(caption + ": " + text);
  if (!queuedAnswers.empty()) {
    const Answer answer = queuedAnswers.front();
    queuedAnswers.pop_front();
    return answer;
  }
  QMessageBox box(QMessageBox::NoIcon, DisplayText(caption), DisplayText(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window_);
  switch (box.exec()) {
    case QMessageBox::Yes: return Answer::kYes;
    case QMessageBox::No: return Answer::kNo;
    default: return Answer::kCancel;
  }
}

void QtHost::ShowNotice(const std::string& text) {
  notices.push_back(text);
  if (autoAcceptNotices) return;
  QMessageBox box(QMessageBox::Warning, ApplicationTitle(), DisplayText(text), QMessageBox::Ok,
                  window_);
  box.exec();
}

void QtHost::UpdateData(bool fromControls, DialogData& data) { exchange_(fromControls, data); }

void QtHost::PumpMessages() {
  if (sinceDrain_.elapsed() < kDrainSliceMs) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  sinceDrain_.restart();
}

void QtHost::RepaintNow() {
  // The drain that follows every repaint request delivers the paint; painting here as
  // well would only paint twice.
}

std::unique_ptr<ProcessingDialog> QtHost::CreateProcessingDialog() {
  return std::make_unique<SharedProcessingDialog>(*this);
}

void QtHost::FileStarted(const std::string& path) {
  hideTimer_.stop();
  processing_->SetFile(DisplayText(path));
  if (!processing_->isVisible() && !processing_->StopRequested()) processing_->show();
}

void QtHost::FileFinished() { hideTimer_.start(); }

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
