// SPDX-License-Identifier: GPL-3.0-or-later
#include "summary/XlsxExport.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/AtomicFile.h"
#include "summary/SummaryTables.h"
#include "support/Utf8Text.h"
#include "support/CellNumber.h"
#include "support/UniqueFd.h"
#include "support/WriteAll.h"

namespace quorvel {

namespace {

constexpr double kMaxColumnWidth = 80;

// Where the user keeps temporary files.
std::string ScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && base[0] == '/' ? base : "/tmp";
}

// A folder of our own for a workbook that is then written through to a device or a pipe,
// which cannot take a file renamed over it; gone with the workbook.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = ScratchFolder() + "/quorvel-xlsx-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~PrivateFolder() {
    if (path_.empty()) return;
    ::unlink(Book().c_str());
    ::rmdir(path_.c_str());
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  bool Made() const { return !path_.empty(); }
  std::string Book() const { return path_ + "/book.xlsx"; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The library tells its failures on standard error itself ("[ERROR] workbook_close(): ...
// System error = ..."). While it works, descriptor 2 goes to a buffer of our own: its
// lines are kept for the one message the user gets, and any other line written meanwhile
// (another thread's) goes on to standard error afterwards.
class LibraryMessages {
 public:
  LibraryMessages() {
    UniqueFd capture(::memfd_create("quorvel-xlsx-messages", MFD_CLOEXEC));
    // Without a buffer the lines are dropped, and the library's error code says why.
    if (!capture) capture.Reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!capture) return;
    std::fflush(stderr);
    saved_.Reset(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!saved_ || ::dup2(capture.get(), STDERR_FILENO) < 0) {
      saved_.Reset();
      return;
    }
    capture_ = std::move(capture);
  }
  ~LibraryMessages() { Restore(); }
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  // The descriptor standard error is on for the user meanwhile.
  int UserStandardError() const { return saved_ ? saved_.get() : STDERR_FILENO; }

  // Standard error back as it was; the library's reason for its failure, if it gave one
  // ("No space left on device"), or "".
  std::string Restore() {
    if (!saved_) return reason_;
    std::fflush(stderr);
    const int saved = errno;
    ::dup2(saved_.get(), STDERR_FILENO);
    saved_.Reset();
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    off_t at = 0;
    while (text.size() < (1u << 16) &&
           (got = ::pread(capture_.get(), buffer, sizeof buffer, at)) > 0) {
      text.append(buffer, static_cast<size_t>(got));
      at += got;
    }
    capture_.Reset();
    std::string others;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      end = end == std::string::npos ? text.size() : end + 1;
      const std::string_view line(text.data() + start, end - start);
      start = end;
      if (line == "\n") continue;
      if (line.rfind("[ERROR]", 0) != 0 && line.rfind("[WARNING]", 0) != 0) {
        others += line;
        continue;
      }
      constexpr std::string_view kSystemError = "System error = ";
      if (const size_t cause = line.rfind(kSystemError);
          cause != std::string_view::npos && reason_.empty()) {
        std::string_view tail = line.substr(cause + kSystemError.size());
        while (!tail.empty() && (tail.back() == '\n' || tail.back() == '.')) tail.remove_suffix(1);
        reason_ = tail;
      }
    }
    if (!others.empty()) (void)!::write(STDERR_FILENO, others.data(), others.size());
    errno = saved;
    return reason_;
  }

 private:
  UniqueFd saved_;
  UniqueFd capture_;
  std::string reason_;
};

bool ReadWhole(const std::string& path, std::string& bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Where `text` holds "_xHHHH_" (four hex digits) from `from` on, or npos.
size_t FindEscapeLike(std::string_view text, size_t from) {
  for (size_t at = text.find("_x", from); at != std::string_view::npos;
       at = text.find("_x", at + 1)) {
    if (text.size() - at >= 7 && IsHexDigit(text[at + 2]) && IsHexDigit(text[at + 3]) &&
        IsHexDigit(text[at + 4]) && IsHexDigit(text[at + 5]) && text[at + 6] == '_') {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string EscapeLiteralEscapes(std::string_view text) {
  // A spreadsheet program reads "_x0041_" in a cell as the character it codes ("A"); a
  // name that holds those letters keeps them when its "_" is written as "_x005F_".
  size_t at = FindEscapeLike(text, 0);
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  size_t done = 0;
  for (; at != std::string_view::npos; at = FindEscapeLike(text, at + 1)) {
    out.append(text, done, at - done);
    out += "_x005F_";
    done = at + 1;  // the "xHHHH_" goes on as it is
  }
  out.append(text, done);
  return out;
}

namespace {

// "YYYY-MM-DD HH:MM:SS" as the table writes dates; false for anything else, or a year a
// spreadsheet date cannot hold.
bool ParseCellDate(const std::string& text, lxw_datetime& when) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return false;
  }
  const auto field = [&](size_t at, size_t length, int& value) {
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
    return error == std::errc() && end == text.data() + at + length;
  };
  int second = 0;
  if (!field(0, 4, when.year) || !field(5, 2, when.month) || !field(8, 2, when.day) ||
      !field(11, 2, when.hour) || !field(14, 2, when.min) || !field(17, 2, second)) {
    return false;
  }
  when.sec = second;
  return when.year >= 1900 && when.year <= 9999 && when.month >= 1 && when.month <= 12 &&
         when.day >= 1 && when.day <= 31 && when.hour <= 23 && when.min <= 59 && second <= 59;
}

// A cell that is a plain decimal number, as a number; nullopt for any other text.
bool ParseNumber(const std::string& text, double& value) {
  if (text.empty() || text.size() > 20) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Widths by the longest text of each column (a character is about one width unit).
class ColumnWidths {
 public:
  explicit ColumnWidths(size_t columns) : widths_(columns, 8) {}
  void Fit(size_t column, std::string_view text) {
    size_t characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    widths_[column] = std::min(kMaxColumnWidth, std::max(widths_[column], characters + 2.0));
  }
  void Apply(lxw_worksheet* sheet) const {
    for (size_t i = 0; i < widths_.size(); ++i) {
      worksheet_set_column(sheet, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i), widths_[i],
                           nullptr);
    }
  }

 private:
  std::vector<double> widths_;
};

std::string SizesText(const PageFacts& facts) {
  std::string text;
  for (const SizeRun& run : facts.sizes) {
    if (!text.empty()) text += "; ";
    text += PaperSizeName(run.widthPt, run.heightPt);
    text += PageOrientation(run.widthPt, run.heightPt, run.rotation) == Orientation::kPortrait
                ? " portrait "
                : " landscape ";
    text += FormatLong(run.last - run.first + 1);
    if (text.size() > 1000) {
      text += "; ...";
      break;
    }
  }
  return text;
}

class Workbook {
 public:
  // `scratch`: the folder for the library's own temporary files (removed as they are made).
  Workbook(const std::string& path, std::string scratch) : scratch_(std::move(scratch)) {
    lxw_workbook_options options{};
    // Rows go to the file as they are written, their text inline: no table of every
    // string is kept, and memory stays flat however many rows there are.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = scratch_.data();
    book_ = workbook_new_opt(path.c_str(), &options);
    if (book_ == nullptr) return;
    bold_ = workbook_add_format(book_);
    format_set_bold(bold_);
    date_ = workbook_add_format(book_);
    format_set_num_format(date_, "yyyy-mm-dd hh:mm:ss");
    hundredths_ = workbook_add_format(book_);
    format_set_num_format(hundredths_, "0.00");
  }
  ~Workbook() {
    if (book_ != nullptr) workbook_close(book_);
  }
  // Frees the workbook without writing it (a stop).
  void Abandon() {
    if (book_ != nullptr) lxw_workbook_free(book_);
    book_ = nullptr;
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  bool Made() const { return book_ != nullptr; }
  // Null when the sheet's scratch file could not be made (SheetProblem says why).
  lxw_worksheet* AddSheet(const char* name) {
    lxw_worksheet* sheet = workbook_add_worksheet(book_, name);
    if (sheet == nullptr) sheetErrno_ = errno;
    return sheet;
  }
  std::string SheetProblem() const {
    return "cannot make a temporary file in " + scratch_ + ": " + std::strerror(sheetErrno_);
  }

  // Text as a text cell, never a formula.
  void Text(lxw_worksheet* sheet, int row, int column, const std::string& text,
            lxw_format* format) {
    // Most names are UTF-8 already, without "_x", and are handed over as they are.
    const std::string* cell = &text;
    std::string fixed;
    if (!IsValidUtf8(text)) {
      fixed = ValidUtf8(text);
      cell = &fixed;
    }
    if (FindEscapeLike(*cell, 0) != std::string_view::npos) {
      fixed = EscapeLiteralEscapes(*cell);
      cell = &fixed;
    }
    Check(worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                 cell->c_str(), format));
  }
  void Number(lxw_worksheet* sheet, int row, int column, double value, lxw_format* format) {
    Check(worksheet_write_number(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                 value, format));
  }
  void Date(lxw_worksheet* sheet, int row, int column, const std::string& text) {
    lxw_datetime when{};
    if (!ParseCellDate(text, when)) {
      if (!text.empty()) Text(sheet, row, column, text, nullptr);
      return;
    }
    Check(worksheet_write_datetime(sheet, static_cast<lxw_row_t>(row),
                                   static_cast<lxw_col_t>(column), &when, date_));
  }
  // A cell that reads as a number is written as one.
  void Figure(lxw_worksheet* sheet, int row, int column, const std::string& text) {
    double value = 0;
    if (ParseNumber(text, value)) {
      Number(sheet, row, column, value,
             text.find('.') != std::string::npos ? hundredths_ : nullptr);
    } else if (!text.empty()) {
      Text(sheet, row, column, text, nullptr);
    }
  }

  lxw_format* Bold() const { return bold_; }
  lxw_format* Hundredths() const { return hundredths_; }
  lxw_error FirstError() const { return error_; }
  // Writes the file; the library's own message on failure.
  std::string Close() {
    const lxw_error error = workbook_close(book_);
    book_ = nullptr;
    if (error_ != LXW_NO_ERROR) return lxw_strerror(error_);
    return error == LXW_NO_ERROR ? std::string() : lxw_strerror(error);
  }

 private:
  void Check(lxw_error error) {
    if (error != LXW_NO_ERROR && error_ == LXW_NO_ERROR) error_ = error;
  }

  std::string scratch_;
  int sheetErrno_ = 0;
  lxw_workbook* book_ = nullptr;
  lxw_format* bold_ = nullptr;
  lxw_format* date_ = nullptr;
  lxw_format* hundredths_ = nullptr;
  lxw_error error_ = LXW_NO_ERROR;
};

// What a sheet writer returns when the stop request came first.
constexpr const char* kStopped = "stopped";

std::string WriteFilesSheet(Workbook& book, const FileTable& table, const Summary& summary,
                            const std::function<bool()>& stop) {
  lxw_worksheet* sheet = book.AddSheet("Files");
  if (sheet == nullptr) return book.SheetProblem();
  std::vector<std::string> headers{"Use",   "Filename", "FileSize", "Status",
                                   "Pages", "Created",  "Modified"};
  const int sizeColumn = static_cast<int>(headers.size());
  if (summary.anySizes) headers.insert(headers.end(), {"A4 eq.", "Sizes"});
  const int colourColumn = static_cast<int>(headers.size());
  if (summary.anyColour)
    headers.insert(headers.end(), {"Colour pages", "B/W pages", "Not checked"});
  ColumnWidths widths(headers.size());
  for (size_t c = 0; c < headers.size(); ++c) {
    book.Text(sheet, 0, static_cast<int>(c), headers[c], book.Bold());
    widths.Fit(c, headers[c]);
  }
  widths.Fit(5, "2026-12-16 10:00:00");
  widths.Fit(6, "2026-12-16 10:00:00");
  const int rows = std::min(table.RowCount(), kXlsxMaxFileRows);
  for (int row = 0; row < rows; ++row) {
    // A million rows take seconds: a stop is heard between two of them.
    if (stop && stop()) return kStopped;
    const int out = row + 1;
    const auto& cell = [&](FileColumn column) -> const std::string& {
      return table.GetCellText(row, column);
    };
    book.Text(sheet, out, 0, cell(kColumnUse), nullptr);
    book.Text(sheet, out, 1, cell(kColumnFilename), nullptr);
    widths.Fit(1, cell(kColumnFilename));
    book.Figure(sheet, out, 2, cell(kColumnFileSize));
    book.Text(sheet, out, 3, cell(kColumnStatus), nullptr);
    widths.Fit(3, cell(kColumnStatus));
    book.Figure(sheet, out, 4, cell(kColumnPages));
    book.Date(sheet, out, 5, cell(kColumnCreated));
    book.Date(sheet, out, 6, cell(kColumnModified));
    const PageFacts* facts = table.GetFacts(row);
    if (facts == nullptr) continue;
    if (summary.anySizes && facts->sizesRead) {
      double area = 0;
      for (const SizeRun& run : facts->sizes) {
        area += run.widthPt * run.heightPt * static_cast<double>(run.last - run.first + 1);
      }
      book.Number(sheet, out, sizeColumn, static_cast<double>(A4EquivalentHundredths(area)) / 100.0,
                  book.Hundredths());
      const std::string sizes = SizesText(*facts);
      book.Text(sheet, out, sizeColumn + 1, sizes, nullptr);
      widths.Fit(static_cast<size_t>(sizeColumn) + 1, sizes);
    }
    if (summary.anyColour && facts->colourRead) {
      const auto pages = std::max<long>(0, AtoiCell(cell(kColumnPages)));
      const auto colour = static_cast<long>(facts->colourPages.size());
      const auto unknown = static_cast<long>(facts->unknownPages.size());
      book.Number(sheet, out, colourColumn, static_cast<double>(colour), nullptr);
      book.Number(sheet, out, colourColumn + 1,
                  static_cast<double>(std::max(0L, pages - colour - unknown)), nullptr);
      book.Number(sheet, out, colourColumn + 2, static_cast<double>(unknown), nullptr);
    }
  }
  widths.Apply(sheet);
  worksheet_freeze_panes(sheet, 1, 0);
  worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(rows),
                       static_cast<lxw_col_t>(headers.size() - 1));
  return {};
}

std::string WriteSummarySheet(Workbook& book, const Summary& summary, const PriceList* prices) {
  lxw_worksheet* sheet = book.AddSheet("Summary");
  if (sheet == nullptr) return book.SheetProblem();
  ColumnWidths widths(8);
  int row = 0;
  for (const TextTable& table : SummaryTables(summary, prices)) {
    book.Text(sheet, row++, 0, table.title, book.Bold());
    for (size_t c = 0; c < table.headers.size(); ++c) {
      book.Text(sheet, row, static_cast<int>(c), table.headers[c], book.Bold());
      widths.Fit(c, table.headers[c]);
    }
    ++row;
    for (const auto& cells : table.rows) {
      for (size_t c = 0; c < cells.size(); ++c) {
        if (table.numeric[c]) {
          book.Figure(sheet, row, static_cast<int>(c), cells[c]);
        } else {
          book.Text(sheet, row, static_cast<int>(c), cells[c], nullptr);
        }
        widths.Fit(c, cells[c]);
      }
      ++row;
    }
    ++row;
  }
  widths.Apply(sheet);
  return {};
}

// The whole workbook at `path`; false with `problem` when the library failed.
// `folder`: the one made for it alone ("" for none), which a stop removes with it.
bool BuildWorkbook(const FileTable& table, const Summary& summary, const PriceList* prices,
                   const std::string& path, const std::string& folder, const std::string& scratch,
                   const std::function<bool()>& stop, std::string& problem) {
  LibraryMessages messages;
  Workbook book(path, scratch);
  if (!book.Made()) {
    const std::string reason = messages.Restore();
    problem = reason.empty() ? "the workbook could not be started" : reason;
    return false;
  }
  std::string error = WriteFilesSheet(book, table, summary, stop);
  if (error.empty()) error = WriteSummarySheet(book, summary, prices);
  if (error.empty()) {
    // The library zips the whole workbook in one call: a stop meanwhile removes the file
    // and ends the program rather than waiting for it.
    const StopRemovesFile guard(path, folder, messages.UserStandardError());
    error = guard.Armed() ? book.Close() : kStopped;
  }
  if (error == kStopped) book.Abandon();
  const std::string reason = messages.Restore();
  if (error == kStopped) {
    problem = error;
    return false;
  }
  if (error.empty()) return true;
  problem = reason.empty() ? error : reason;
  return false;
}

}  // namespace

bool WriteXlsx(const FileTable& table, const Summary& summary, const PriceList* prices,
               const std::string& path, std::string& problem, const std::function<bool()>& stop) {
  if (table.RowCount() > kXlsxMaxFileRows) {
    problem = "a spreadsheet holds at most 1048575 files, and the table has " +
              FormatLong(table.RowCount());
    return false;
  }
  AtomicFile target;
  if (!target.Create(path)) {
    problem = target.Problem();
    return false;
  }
  // The workbook is made where it will stay, beside the file it replaces, and renamed
  // over it once whole; the library's scratch files are made there too, so nothing is
  // copied from another file system.
  if (const std::string& beside = target.TemporaryPath(); !beside.empty()) {
    const std::string_view folder = FolderOf(beside);
    if (!BuildWorkbook(table, summary, prices, beside, std::string(),
                       folder.empty() ? "." : std::string(folder), stop, problem)) {
      return false;
    }
    if (stop && stop()) {
      problem = kStopped;
      return false;
    }
    if (!target.Commit()) {
      problem = target.Problem();
      return false;
    }
    return true;
  }
  // A device, a pipe or a descriptor is written through: the workbook is made aside
  // first, and nothing reaches the target unless it is whole.
  PrivateFolder folder;
  if (!folder.Made()) {
    problem = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  if (!BuildWorkbook(table, summary, prices, folder.Book(), folder.Path(), ScratchFolder(), stop,
                     problem)) {
    return false;
  }
  if (stop && stop()) {
    problem = kStopped;
    return false;
  }
  std::string bytes;
  if (!ReadWhole(folder.Book(), bytes)) {
    problem = std::string("the workbook could not be read back: ") + std::strerror(errno);
    return false;
  }
  target.Write(bytes);
  if (!target.Commit()) {
    problem = target.Problem();
    return false;
  }
  return true;
}

}  // namespace quorvel
