// What the main window holds and does, without the window: the file table, the
// totals, the settings and the commands on them. The window (or the command line, or a
// test) supplies the Host.
#pragma once

#include <string>

#include "count/FileValidator.h"
#include "count/PageCounter.h"
#include "io/Settings.h"
#include "platform/Host.h"
#include "table/FileTable.h"

namespace quorvel {

inline constexpr std::string_view kRecountQuestion =
    "Previous page count has been run, do you wish to process all again ?";
inline constexpr std::string_view kRecountCaption = "Processing";
inline constexpr std::string_view kDoneNotice = "Done.";

class PageCountController : private FileTableObserver {
 public:
  PageCountController(FileTable& table, Host& host, PageCountSource& counter);
  ~PageCountController() override;
  PageCountController(const PageCountController&) = delete;
  PageCountController& operator=(const PageCountController&) = delete;

  // Without a validator every file counts as valid when VALIDATE is on (-1).
  void SetValidator(FileValidator* validator) { validator_ = validator; }

  FileTable& Table() { return table_; }
  Host& GetHost() { return host_; }
  DialogData& Data() { return data_; }

  // The settings, as the Options dialog holds them.
  Settings m_dlgOptions;

  // dialog data exchange: true = controls into members, false = members onto screen.
  void UpdateData(bool fromControls) { host_.UpdateData(fromControls, data_); }

  // "&Count files in list".
  void OnCountFiles();
  // Counts one file whose signature test already ran (see PageCountSource::Begin),
  // keeping the window live while it waits. PC_STOPPED when the user pressed Stop.
  long CountPages(const std::string& path, const PendingCount& pending, int row);

 private:
  bool HasEarlierCount() const;
  int ValidateWithReader(const std::string& path);
  void WriteRowResult(int row, long rc, int valid);

  // FileTableObserver: keep "Items:" in step and the window live.
  void RowsInserted(int first, int last) override;
  void RowsDeleted(int first, int last) override;

  FileTable& table_;
  Host& host_;
  PageCountSource& counter_;
  FileValidator* validator_ = nullptr;
  DialogData data_;
};

}  // namespace quorvel
