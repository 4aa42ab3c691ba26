// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/engines/FastPageCount.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "worker/engines/PdfSyntax.h"
#include "worker/engines/PopplerCount.h"

namespace quorvel::engines {

namespace {

// Thrown inside the engine only; Count turns it into a hand-over.
struct HandOver {
  const char* why;
};

[[noreturn]] void Fail(const char* why) { throw HandOver{why}; }

constexpr std::size_t kTailSize = 8192;  // read once: the xref, trailer and often the last streams
constexpr std::size_t kStartxrefSearch = 1024;  // where the full parser looks for startxref
constexpr std::size_t kLinearizedSearch = 1024;
constexpr std::size_t kObjectWindow = 2048;
constexpr std::size_t kKeptStreamRoom = 4u << 20;
constexpr std::size_t kHeaderWindow = 256;
constexpr std::size_t kEntrySize = 20;
constexpr std::int64_t kMaxInt = INT_MAX;

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

bool IsCSpace(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const Value* Get(const Dict& dict, std::string_view key) {
  bool ambiguous = false;
  const Value* v = dict.Find(key, ambiguous);
  if (ambiguous) Fail("a key given twice");
  return v;
}

// An optional integer entry: absent gives `fallback`, anything but an integer fails.
std::int64_t IntOr(const Dict& dict, std::string_view key, std::int64_t fallback) {
  const Value* v = Get(dict, key);
  if (v == nullptr) return fallback;
  if (v->kind != Value::Kind::kInt) Fail("a number of another kind");
  return v->number;
}

bool NameIs(const std::uint8_t* base, const Value& v, std::string_view name) {
  return v.kind == Value::Kind::kName &&
         NameEquals(
             std::string_view(reinterpret_cast<const char*>(base + v.begin), v.end - v.begin),
             v.escaped, name);
}

void Expect(bool ok, const char* why) {
  if (!ok) Fail(why);
}

// "num gen obj" at the lexer's position.
ParseStatus ObjectHeader(Lexer& lx, std::int64_t num, std::int64_t gen) {
  const Token n = lx.Next();
  if (n.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
  const Token g = lx.Next();
  if (g.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
  const Token o = lx.Next();
  if (o.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
  if (n.type != TokenType::kInt || g.type != TokenType::kInt || !lx.IsKeyword(o, "obj"))
    return ParseStatus::kBad;
  // The full parser takes only numbers of its int type here.
  if (n.number < INT_MIN || n.number > INT_MAX || g.number < INT_MIN || g.number > INT_MAX)
    return ParseStatus::kBad;
  if ((num >= 0 && n.number != num) || (gen >= 0 && g.number != gen)) return ParseStatus::kBad;
  return ParseStatus::kOk;
}

ParseStatus DictAfter(Lexer& lx, Dict& dict) {
  const Token open = lx.Next();
  if (open.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
  if (open.type != TokenType::kDictOpen) return ParseStatus::kBad;
  return dict.Parse(lx);
}

// After "stream": the data starts past the end of that line (CR, LF or CR LF).
ParseStatus StreamStart(Lexer& lx, std::size_t& dataStart) {
  const Token t = lx.Next();
  if (t.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
  if (!lx.IsKeyword(t, "stream")) return ParseStatus::kBad;
  std::size_t p = lx.Position();
  const std::uint8_t* d = lx.Data();
  while (p < lx.Size() && d[p] != '\n' && d[p] != '\r') ++p;
  if (p >= lx.Size()) return ParseStatus::kNeedMore;
  if (d[p] == '\r') {
    if (p + 1 >= lx.Size()) return ParseStatus::kNeedMore;
    if (d[p + 1] == '\n') ++p;
  }
  dataStart = p + 1;
  return ParseStatus::kOk;
}

std::uint64_t BigEndian(const std::uint8_t* p, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

struct FastPageCount::StreamInfo {
  std::int64_t length = -1;
  std::int64_t lengthNum = -1, lengthGen = 0;  // an indirect /Length
  bool flate = false;
  Predictor predictor;
};

FastPageCount::FastPageCount() = default;
FastPageCount::~FastPageCount() = default;

void FastPageCount::Reset(ByteSource& source) {
  source_ = &source;
  size_ = source.Size();
  sectionCount_ = 0;
  windowValid_ = false;
  hasPrev_ = false;
  nextPrev_ = 0;
  visitedSections_.clear();
  rootNum_ = -1;
  rootGen_ = 0;
  infoNum_ = -1;
  infoGen_ = 0;
  inUse_.clear();
  streamObjects_.clear();
  taken_.clear();
  linearized_ = false;
  firstIsTable_ = false;
  openSize_ = 0;
  mainEntries_ = 0;
  openSections_ = 0;
  opening_ = false;
  quietFetches_ = false;
  for (ObjectStream& stream : objectStreams_) {
    stream.num = -1;
    // What one large file's streams took is not kept for every file after it.
    if (stream.data.capacity() > kKeptStreamRoom) stream.data.Release();
  }
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size_, kTailSize));
  tail_.SetSize(n);
  tailStart_ = size_ - n;
  ++totals_.reads;
  totals_.bytesRead += n;
  if (!source.ReadAt(tailStart_, n, tail_.data())) Fail("cannot read");
}

FastPageCount::Span FastPageCount::Window(std::uint64_t offset, std::size_t length) {
  if (offset >= size_) Fail("an offset past the end of the file");
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  Span s;
  s.size = n;
  s.toEnd = offset + n == size_;
  if (offset >= tailStart_) {
    s.data = tail_.data() + (offset - tailStart_);
    return s;
  }
  if (windowValid_ && offset >= windowStart_ && offset + n <= windowStart_ + window_.size()) {
    s.data = window_.data() + (offset - windowStart_);
    return s;
  }
  windowValid_ = false;
  window_.SetSize(n);
  ++totals_.reads;
  totals_.bytesRead += n;
  if (!source_->ReadAt(offset, n, window_.data())) Fail("cannot read");
  windowValid_ = true;
  windowStart_ = offset;
  s.data = window_.data();
  return s;
}

template <typename Parse>
const std::uint8_t* FastPageCount::ParseAt(std::uint64_t offset, std::size_t firstWindow,
                                           Parse&& parse) {
  std::size_t length = firstWindow;
  for (;;) {
    const Span w = Window(offset, length);
    Lexer lx(w.data, w.size);
    const ParseStatus s = parse(lx);
    if (s == ParseStatus::kOk) return w.data;
    if (s == ParseStatus::kBad) Fail("unexpected syntax");
    if (w.toEnd || length >= kMaxObjectWindow) Fail("an object cut off or too long");
    length = std::min(length * 4, kMaxObjectWindow);
  }
}

std::uint64_t FastPageCount::StartXref() {
  // The same search as the full parser: the last "startxref" in the last 1024 bytes.
  const std::size_t n = std::min<std::size_t>(tail_.size(), kStartxrefSearch);
  const std::uint8_t* buf = tail_.data() + (tail_.size() - n);
  if (n < 9) Fail("no startxref");
  for (std::size_t i = n - 9 + 1; i-- > 0;) {
    if (std::memcmp(buf + i, "startxref", 9) != 0) continue;
    std::size_t p = i + 9;
    while (p < n && IsCSpace(buf[p])) ++p;
    std::uint64_t value = 0;
    int digits = 0;
    while (p < n && IsDigit(buf[p])) {
      if (++digits > 18) Fail("startxref too long");
      value = value * 10 + (buf[p++] - '0');
    }
    if (value == 0 || value >= size_) Fail("startxref outside the file");
    return value;
  }
  Fail("no startxref");
}

void FastPageCount::CheckLinearized(std::uint64_t startxref) {
  // The full parser treats a file as linearized when its first object says so and its
  // /L is the file's length, and then starts at the section right after that object.
  Dict dict;
  for (std::size_t length = kLinearizedSearch;; length *= 4) {
    const Span head = Window(0, length);
    Lexer lx(head.data, head.size);
    ParseStatus s = ObjectHeader(lx, -1, -1);
    if (s == ParseStatus::kOk) s = DictAfter(lx, dict);
    if (s == ParseStatus::kBad) return;  // no dictionary first: not linearized
    if (s == ParseStatus::kOk) break;
    Expect(!head.toEnd && length < kMaxObjectWindow, "first object cut off or too long");
  }
  const Value* flag = Get(dict, "Linearized");
  if (flag == nullptr) return;
  Expect(flag->kind == Value::Kind::kInt, "linearization flag not an integer");
  if (flag->number <= 0) return;
  const Value* length = Get(dict, "L");
  if (length == nullptr || length->kind != Value::Kind::kInt) return;
  if (static_cast<std::uint64_t>(length->number) != size_) return;
  linearized_ = true;
  // Without a usable /T the full parser follows /Prev instead: such files are handed over
  // when they need an entry past the first section.
  const Value* mainAt = Get(dict, "T");
  if (mainAt != nullptr && mainAt->kind == Value::Kind::kInt && mainAt->number > 0 &&
      mainAt->number <= kMaxInt)
    mainEntries_ = mainAt->number;
  const Span head = Window(0, kLinearizedSearch);
  std::size_t i = 0;
  for (; i + 6 <= head.size; ++i) {
    if (std::memcmp(head.data + i, "endobj", 6) == 0) break;
  }
  Expect(i + 6 <= head.size, "linearized file without endobj in its head");
  i += 6;
  while (i < head.size && head.data[i] != 0 && IsPdfSpace(head.data[i])) ++i;
  Expect(i == startxref, "linearized file whose first section is not the startxref one");
}

void FastPageCount::ReadSection(std::uint64_t offset, bool followPrev, bool first) {
  if (std::find(visitedSections_.begin(), visitedSections_.end(), offset) != visitedSections_.end())
    Fail("cross-reference sections in a loop");
  if (sectionCount_ >= kMaxSections) Fail("too many cross-reference sections");
  visitedSections_.push_back(offset);
  bool table = false;
  ParseAt(offset, kHeaderWindow, [&](Lexer& lx) {
    const Token t = lx.Next();
    if (t.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
    if (lx.IsKeyword(t, "xref")) {
      table = true;
      return ParseStatus::kOk;
    }
    return t.type == TokenType::kInt ? ParseStatus::kOk : ParseStatus::kBad;
  });
  if (first) firstIsTable_ = table;
  if (table) {
    ReadTable(offset, followPrev, first);
  } else {
    ReadXrefStream(offset, followPrev, first);
  }
}

void FastPageCount::ReadTable(std::uint64_t offset, bool followPrev, bool first) {
  if (sections_.size() <= static_cast<std::size_t>(sectionCount_)) sections_.emplace_back();
  const int index = sectionCount_++;
  sections_[index].isStream = false;
  sections_[index].subsections.clear();

  // Subsection headers are parsed; their entries are skipped at 20 bytes each and each
  // one needed is read by itself later.
  std::uint64_t pos = offset;
  bool sawXref = false;
  bool atTrailer = false;
  while (!atTrailer) {
    Subsection sub;
    ParseAt(pos, kHeaderWindow, [&](Lexer& lx) {
      if (!sawXref) {
        const Token x = lx.Next();
        if (x.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
        if (!lx.IsKeyword(x, "xref")) return ParseStatus::kBad;
      }
      const Token a = lx.Next();
      if (a.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
      if (lx.IsKeyword(a, "trailer")) {
        atTrailer = true;
        sub.entries = static_cast<std::int64_t>(pos + lx.Position());
        return ParseStatus::kOk;
      }
      const Token b = lx.Next();
      if (b.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
      if (a.type != TokenType::kInt || b.type != TokenType::kInt) return ParseStatus::kBad;
      if (a.number < 0 || b.number < 0 || a.number > kMaxInt - b.number) return ParseStatus::kBad;
      std::size_t p = lx.Position();
      while (p < lx.Size() && IsPdfSpace(lx.Data()[p])) ++p;
      if (p >= lx.Size()) return ParseStatus::kNeedMore;
      sub.first = a.number;
      sub.count = b.number;
      sub.entries = static_cast<std::int64_t>(pos + p);
      return ParseStatus::kOk;
    });
    sawXref = true;
    if (atTrailer) {
      pos = static_cast<std::uint64_t>(sub.entries);
      break;
    }
    Expect(sections_[index].subsections.size() < kMaxSubsections, "too many subsections");
    Expect(sub.first + sub.count <= kMaxObjectNumber, "object numbers past the table's reach");
    const std::uint64_t bytes = static_cast<std::uint64_t>(sub.count) * kEntrySize;
    Expect(static_cast<std::uint64_t>(sub.entries) + bytes < size_, "subsection past the end");
    sections_[index].subsections.push_back(sub);
    if (opening_) openSize_ = std::max(openSize_, sub.first + sub.count);
    CheckTableEntries(sub);
    if (sub.first == 1 && sub.count > 0) {
      // The full parser renumbers a table that starts at 1 with a free head entry.
      const Span e = Window(static_cast<std::uint64_t>(sub.entries), kEntrySize);
      Expect(!(e.size >= 18 && std::memcmp(e.data, "0000000000 65535 f", 18) == 0),
             "table numbered from 1");
    }
    pos = static_cast<std::uint64_t>(sub.entries) + bytes;
  }

  Dict trailer;
  const std::uint8_t* base = ParseAt(pos, kObjectWindow, [&](Lexer& lx) {
    const ParseStatus st = DictAfter(lx, trailer);
    if (st != ParseStatus::kOk) return st;
    // A dictionary followed by "stream" is a stream to the full parser, not a trailer.
    const Token after = lx.Next();
    if (after.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
    return lx.IsKeyword(after, "stream") ? ParseStatus::kBad : ParseStatus::kOk;
  });
  ReadTrailer(base, trailer, offset, first, false);
  const Value* xrefStm = Get(trailer, "XRefStm");
  const bool hybrid = xrefStm != nullptr;
  std::uint64_t streamAt = 0;
  if (hybrid) {
    Expect(xrefStm->kind == Value::Kind::kInt && xrefStm->number > 0, "odd /XRefStm");
    streamAt = static_cast<std::uint64_t>(xrefStm->number);
  }
  // The stream of a hybrid file comes next in precedence, its own /Prev not followed.
  const bool prev = hasPrev_;
  const std::uint64_t prevAt = nextPrev_;
  if (hybrid) ReadSection(streamAt, false, false);
  hasPrev_ = prev && followPrev;
  nextPrev_ = prevAt;
}

void FastPageCount::ReadTrailer(const std::uint8_t* base, const Dict& dict, std::uint64_t offset,
                                bool first, bool isStream) {
  (void)base;
  hasPrev_ = false;
  const Value* prev = Get(dict, "Prev");
  if (prev != nullptr) {
    Expect(prev->kind == Value::Kind::kInt, "/Prev not an integer");
    if (prev->number >= 0 && static_cast<std::uint64_t>(prev->number) != offset) {
      hasPrev_ = true;
      nextPrev_ = static_cast<std::uint64_t>(prev->number);
    } else {
      Expect(isStream || prev->number >= 0, "negative /Prev");
    }
  }
  if (!first) return;
  Expect(!dict.Has("Encrypt"), "encrypted");
  if (!isStream) {
    // The table's size is at least the /Size its first trailer states.
    const Value* declared = Get(dict, "Size");
    if (declared != nullptr && declared->kind == Value::Kind::kInt && declared->number > 0)
      openSize_ = std::max(openSize_, std::min<std::int64_t>(declared->number, kMaxInt));
  }
  const Value* root = Get(dict, "Root");
  Expect(root != nullptr && root->kind == Value::Kind::kRef, "no /Root reference");
  rootNum_ = root->number;
  rootGen_ = root->gen;
  const Value* info = Get(dict, "Info");
  if (info != nullptr && info->kind == Value::Kind::kRef) {
    infoNum_ = info->number;
    infoGen_ = info->gen;
  }
}

FastPageCount::StreamInfo FastPageCount::DescribeStream(const std::uint8_t* base, const Dict& dict,
                                                        bool allowRefLength) {
  StreamInfo info;
  const Value* length = Get(dict, "Length");
  Expect(length != nullptr, "stream without /Length");
  if (length->kind == Value::Kind::kInt) {
    info.length = length->number;
  } else {
    Expect(allowRefLength && length->kind == Value::Kind::kRef, "odd stream /Length");
    info.lengthNum = length->number;
    info.lengthGen = length->gen;
  }
  Expect(!dict.Has("DP") && !dict.Has("F"), "abbreviated or external stream");
  const Value* filter = Get(dict, "Filter");
  const Value* parms = Get(dict, "DecodeParms");
  Value parmsDict;
  if (filter != nullptr) {
    if (filter->kind == Value::Kind::kArray) {
      // Only a one-element array: [/FlateDecode], with [<<...>>] or [null] parameters.
      Lexer lx(base, filter->end, filter->begin + 1);
      Value only;
      Expect(ReadValue(lx, only) == ParseStatus::kOk && NameIs(base, only, "FlateDecode"),
             "filter other than Flate");
      Expect(lx.Next().type == TokenType::kArrayClose, "more than one filter");
      if (parms != nullptr) {
        Expect(parms->kind == Value::Kind::kArray, "odd /DecodeParms");
        Lexer pl(base, parms->end, parms->begin + 1);
        Expect(ReadValue(pl, parmsDict) == ParseStatus::kOk, "odd /DecodeParms");
        Expect(pl.Next().type == TokenType::kArrayClose, "odd /DecodeParms");
        if (parmsDict.kind != Value::Kind::kDict) {
          Expect(parmsDict.kind == Value::Kind::kOther, "odd /DecodeParms");  // null
          parms = nullptr;
        } else {
          parms = &parmsDict;
        }
      }
    } else {
      Expect(NameIs(base, *filter, "FlateDecode"), "filter other than Flate");
    }
    info.flate = true;
  } else {
    Expect(parms == nullptr, "parameters without a filter");
  }
  if (parms != nullptr) {
    Expect(parms->kind == Value::Kind::kDict, "odd /DecodeParms");
    Lexer lx(base, parms->end, parms->begin + 2);
    Dict p;
    Expect(p.Parse(lx) == ParseStatus::kOk, "odd /DecodeParms");
    info.predictor.predictor = IntOr(p, "Predictor", 1);
    info.predictor.columns = IntOr(p, "Columns", 1);
    info.predictor.colors = IntOr(p, "Colors", 1);
    info.predictor.bitsPerComponent = IntOr(p, "BitsPerComponent", 8);
  }
  return info;
}

void FastPageCount::ReadStream(StreamInfo info, std::uint64_t dataStart, Buffer& out) {
  if (info.lengthNum >= 0) {
    // Only a plain object: one in another object stream would load that stream first,
    // and so on without end.
    Expect(Lookup(info.lengthNum).type == 1, "stream length inside an object stream");
    info.length = FetchInt(info.lengthNum, info.lengthGen);
  }
  Expect(info.length >= 0 && static_cast<std::uint64_t>(info.length) <= kMaxStreamBytes,
         "stream length out of range");
  const std::uint64_t length = static_cast<std::uint64_t>(info.length);
  Expect(dataStart <= size_ && length <= size_ - dataStart, "stream past the end of the file");
  // The data and the bytes after it, where "endstream" must stand.
  const std::size_t extra =
      static_cast<std::size_t>(std::min<std::uint64_t>(32, size_ - dataStart - length));
  const std::size_t rawSize = static_cast<std::size_t>(length) + extra;
  // Through the window: a stream that follows its dictionary closely was most often read
  // with it.
  Expect(rawSize > 0, "no endstream after the stream's length");
  const Span span = Window(dataStart, rawSize);
  Expect(span.size == rawSize, "stream past the end of the file");
  const std::uint8_t* raw = span.data;
  if (!info.flate) {
    out.SetSize(rawSize);
    std::memcpy(out.data(), raw, rawSize);
    raw = out.data();
  }
  std::size_t p = static_cast<std::size_t>(length);
  while (p < rawSize && IsPdfSpace(raw[p])) ++p;
  Expect(p + 9 <= rawSize && std::memcmp(raw + p, "endstream", 9) == 0,
         "no endstream after the stream's length");
  Expect(p + 9 == rawSize || IsPdfSpace(raw[p + 9]) || IsPdfDelimiter(raw[p + 9]),
         "no endstream after the stream's length");
  if (info.flate) {
    Expect(inflater_.Inflate(raw, static_cast<std::size_t>(length), kMaxStreamBytes, out),
           "damaged compressed stream");
    totals_.bytesInflated += out.size();
  } else {
    out.SetSize(static_cast<std::size_t>(length));
  }
  Expect(UndoPredictor(info.predictor, out), "predictor not taken");
}

void FastPageCount::ReadXrefStream(std::uint64_t offset, bool followPrev, bool first) {
  if (sections_.size() <= static_cast<std::size_t>(sectionCount_)) sections_.emplace_back();
  const int index = sectionCount_++;
  Section& s = sections_[index];
  s.isStream = true;
  s.subsections.clear();

  Dict dict;
  std::size_t dataAt = 0;
  const std::uint8_t* base = ParseAt(offset, kObjectWindow, [&](Lexer& lx) {
    ParseStatus st = ObjectHeader(lx, -1, -1);
    if (st != ParseStatus::kOk) return st;
    st = DictAfter(lx, dict);
    if (st != ParseStatus::kOk) return st;
    return StreamStart(lx, dataAt);
  });
  const Value* size = Get(dict, "Size");
  Expect(size != nullptr && size->kind == Value::Kind::kInt && size->number >= 0 &&
             size->number <= kMaxInt,
         "xref stream /Size");
  Expect(size->number <= kMaxObjectNumber, "object numbers past the table's reach");
  if (opening_) openSize_ = std::max(openSize_, size->number);
  std::int64_t w[8];
  std::size_t wn = 0;
  const Value* wv = Get(dict, "W");
  Expect(wv != nullptr && ReadIntArray(base, *wv, w, 8, wn) && wn >= 3, "xref stream /W");
  for (int i = 0; i < 3; ++i) Expect(w[i] >= 0, "xref stream /W");
  Expect(w[0] <= 4 && w[1] <= 8 && w[2] <= 8, "xref stream /W too wide");
  for (int i = 0; i < 3; ++i) s.w[i] = static_cast<int>(w[i]);
  const Value* iv = Get(dict, "Index");
  std::int64_t total = 0;
  if (iv != nullptr && iv->kind == Value::Kind::kArray) {
    ints_.resize(2 * kMaxSubsections + 1);
    std::int64_t* pairs = ints_.data();
    std::size_t n = 0;
    Expect(ReadIntArray(base, *iv, pairs, 2 * kMaxSubsections + 1, n), "xref stream /Index");
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      Expect(pairs[i] >= 0 && pairs[i + 1] >= 0 && pairs[i] <= kMaxInt - pairs[i + 1],
             "xref stream /Index");
      Expect(pairs[i] + pairs[i + 1] <= kMaxObjectNumber, "object numbers past the table's reach");
      s.subsections.push_back(Subsection{pairs[i], pairs[i + 1], 0});
      if (opening_) openSize_ = std::max(openSize_, pairs[i] + pairs[i + 1]);
      total += pairs[i + 1];
    }
  } else {
    Expect(iv == nullptr, "xref stream /Index");
    s.subsections.push_back(Subsection{0, size->number, 0});
    total = size->number;
  }
  ReadTrailer(base, dict, offset, first, true);
  if (!followPrev) hasPrev_ = false;
  const StreamInfo info = DescribeStream(base, dict, false);
  ReadStream(info, offset + dataAt, s.data);

  const std::uint64_t width = static_cast<std::uint64_t>(w[0] + w[1] + w[2]);
  Expect(width > 0, "xref stream /W of no width");
  Expect(static_cast<std::uint64_t>(total) * width <= s.data.size(), "xref stream too short");
  // The full parser rejects the whole section for one bad entry: check them all.
  std::int64_t number = 0;
  for (const Subsection& sub : s.subsections) {
    const std::uint8_t* e = s.data.data() + static_cast<std::uint64_t>(number) * width;
    TakeNumbers(sub.first, sub.count);
    std::size_t next = 0;
    for (std::int64_t i = 0; i < sub.count; ++i, e += width) {
      const std::uint64_t type = s.w[0] == 0 ? 1 : BigEndian(e, s.w[0]);
      Expect(type <= 2, "xref stream entry of unknown type");
      const std::uint64_t field2 = BigEndian(e + s.w[0], s.w[1]);
      const std::uint64_t field3 = BigEndian(e + s.w[0] + s.w[1], s.w[2]);
      Expect(field2 <= static_cast<std::uint64_t>(INT64_MAX), "xref stream offset too large");
      Expect(field3 <= static_cast<std::uint64_t>(INT_MAX), "xref stream generation too large");
      if (!IsNew(sub.first + i, next)) continue;
      if (type == 1) NoteInUse(field2, false);
      // No object stream can have a number past the table's reach.
      if (type == 2 && field2 < static_cast<std::uint64_t>(kMaxObjectNumber))
        NoteInUse((field2 << 32) | field3, true);
    }
    number += sub.count;
  }
}

void FastPageCount::CheckTableEntries(const Subsection& sub) {
  // Every entry in the fixed form, as the full parser reads them all and rebuilds the
  // whole table for one it cannot read; the in-use ones are counted on the way.
  constexpr std::int64_t kChunk = 4096;
  TakeNumbers(sub.first, sub.count);
  std::size_t next = 0;
  for (std::int64_t done = 0; done < sub.count;) {
    const std::int64_t n = std::min(kChunk, sub.count - done);
    const std::uint64_t at = static_cast<std::uint64_t>(sub.entries + done * kEntrySize);
    const std::size_t bytes = static_cast<std::size_t>(n) * kEntrySize;
    const Span span = Window(at, bytes);
    Expect(span.size == bytes, "entry cut off");
    for (std::int64_t i = 0; i < n; ++i) {
      const std::uint8_t* d = span.data + i * kEntrySize;
      bool ok = d[10] == ' ' && d[16] == ' ' && (d[17] == 'n' || d[17] == 'f') &&
                IsPdfSpace(d[18]) && IsPdfSpace(d[19]);
      for (int k = 0; ok && k < 10; ++k) ok = IsDigit(d[k]);
      for (int k = 11; ok && k < 16; ++k) ok = IsDigit(d[k]);
      Expect(ok, "cross-reference entry not in the fixed form");
      if (d[17] == 'n' && IsNew(sub.first + done + i, next)) {
        std::uint64_t offset = 0;
        for (int k = 0; k < 10; ++k) offset = offset * 10 + static_cast<std::uint64_t>(d[k] - '0');
        NoteInUse(offset, false);
      }
    }
    done += n;
  }
}

void FastPageCount::TakeNumbers(std::int64_t first, std::int64_t count) {
  // The parts of [first, first + count) no entry read before covers: as in the full
  // parser's table, where the first entry read for a number (the newest) is the one kept.
  fresh_.clear();
  const std::int64_t end = first + count;
  if (count <= 0) return;
  std::int64_t from = first;
  auto it = taken_.upper_bound(first);
  if (it != taken_.begin() && std::prev(it)->second > first) --it;
  for (; it != taken_.end() && it->first < end; ++it) {
    if (it->first > from) fresh_.emplace_back(from, it->first);
    from = std::max(from, it->second);
  }
  if (from < end) fresh_.emplace_back(from, end);
  // Merge [first, end) into the numbers taken.
  std::int64_t lo = first, hi = end;
  it = taken_.upper_bound(first);
  if (it != taken_.begin() && std::prev(it)->second >= first) --it;
  while (it != taken_.end() && it->first <= end) {
    lo = std::min(lo, it->first);
    hi = std::max(hi, it->second);
    it = taken_.erase(it);
  }
  taken_.emplace(lo, hi);
}

bool FastPageCount::IsNew(std::int64_t num, std::size_t& next) const {
  while (next < fresh_.size() && fresh_[next].second <= num) ++next;
  return next < fresh_.size() && fresh_[next].first <= num;
}

void FastPageCount::NoteInUse(std::uint64_t place, bool inObjectStream) {
  // An offset past the end holds nothing; entries that name one place (a forged table
  // of a million entries all at one offset) hold one object.
  if (!inObjectStream && place >= size_) return;
  inUse_.push_back(inObjectStream ? place | (std::uint64_t{1} << 63) : place);
}

bool FastPageCount::HoldsAtLeast(std::int64_t n) {
  if (n <= 0) return true;
  if (static_cast<std::uint64_t>(n) > inUse_.size()) return false;
  // Distinct places are counted in a hash table only until `n` are found: a file holds
  // far more objects than pages, so this stops early where sorting every entry did not.
  // Places in the file come first: they need no reading, and most files (a content
  // stream a page) have enough of them without a look into an object stream.
  constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  constexpr std::uint64_t kInStream = std::uint64_t{1} << 63;
  std::size_t capacity = 16;
  while (capacity < 2 * static_cast<std::size_t>(n)) capacity *= 2;
  seenPlaces_.assign(capacity, kEmpty);
  const std::size_t mask = capacity - 1;
  std::int64_t distinct = 0;
  bool anyInStream = false;
  const auto distinctReaches = [&](std::uint64_t place) {
    std::size_t slot = static_cast<std::size_t>((place * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
    while (seenPlaces_[slot] != kEmpty && seenPlaces_[slot] != place) slot = (slot + 1) & mask;
    if (seenPlaces_[slot] == place) return false;
    seenPlaces_[slot] = place;
    return ++distinct >= n;
  };
  for (const std::uint64_t place : inUse_) {
    if ((place & kInStream) != 0) {
      anyInStream = true;
      continue;
    }
    if (distinctReaches(place)) return true;
  }
  if (!anyInStream) return false;
  // An entry in an object stream is a place only when that stream holds its index.
  // Finding a stream may read an older section, which adds entries: those are counted
  // when the count asks again.
  std::int64_t lastStream = -1, lastHeld = 0;
  for (std::size_t i = 0, entries = inUse_.size(); i < entries; ++i) {
    const std::uint64_t place = inUse_[i];
    if ((place & kInStream) == 0) continue;
    const auto stream = static_cast<std::int64_t>((place & ~kInStream) >> 32);
    const auto index = static_cast<std::int64_t>(place & 0xFFFFFFFFu);
    if (stream != lastStream) {
      lastStream = stream;
      lastHeld = ObjectsInStream(stream);
    }
    if (index < lastHeld && distinctReaches(place)) return true;
  }
  return false;
}

std::int64_t FastPageCount::ObjectsInStream(std::int64_t num) {
  if (const auto known = streamObjects_.find(num); known != streamObjects_.end())
    return known->second;
  Expect(streamObjects_.size() < kMaxObjectStreamsChecked, "too many object streams");
  std::int64_t held = 0;
  Location loc;
  // A stream read for the count already has its header read: its /N was checked then.
  const auto loaded = std::find_if(std::begin(objectStreams_), std::end(objectStreams_),
                                   [num](const ObjectStream& os) { return os.num == num; });
  if (loaded != std::end(objectStreams_)) {
    held = static_cast<std::int64_t>(loaded->index.size());
  } else if (FindLocation(num, loc) && loc.type == 1 && loc.gen == 0) {
    // Its dictionary only: an object stream is a stream whose /N and /First are numbers.
    Dict dict;
    bool stream = false;
    ParseAt(static_cast<std::uint64_t>(loc.offset), kObjectWindow, [&](Lexer& lx) {
      ParseStatus st = ObjectHeader(lx, num, 0);
      if (st != ParseStatus::kOk) return st;
      st = DictAfter(lx, dict);
      if (st != ParseStatus::kOk) return st;
      const Token after = lx.Next();
      if (after.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
      stream = lx.IsKeyword(after, "stream");
      return ParseStatus::kOk;
    });
    const Value* n = Get(dict, "N");
    const Value* first = Get(dict, "First");
    if (stream && n != nullptr && n->kind == Value::Kind::kInt && n->number > 0 &&
        first != nullptr && first->kind == Value::Kind::kInt && first->number >= 0) {
      Expect(n->number <= kMaxObjectsInStream, "object stream /N");
      held = n->number;
    }
  }
  streamObjects_.emplace(num, held);
  return held;
}

bool FastPageCount::LookupIn(const Section& section, std::int64_t num, Location& out) {
  if (!section.isStream) {
    for (const Subsection& sub : section.subsections) {
      if (num < sub.first || num >= sub.first + sub.count) continue;
      const std::uint64_t at = static_cast<std::uint64_t>(sub.entries) +
                               static_cast<std::uint64_t>(num - sub.first) * kEntrySize;
      Expect(at > 0, "entry at offset 0");
      const Span e = Window(at - 1, kEntrySize + 1);
      Expect(e.size == kEntrySize + 1, "entry cut off");
      const std::uint8_t* d = e.data;
      // One fixed-width line: 10 digits, space, 5 digits, space, n or f, two-byte end.
      bool ok = IsPdfSpace(d[0]) && d[11] == ' ' && d[17] == ' ' &&
                (d[18] == 'n' || d[18] == 'f') && IsPdfSpace(d[19]) && IsPdfSpace(d[20]);
      std::int64_t offset = 0, gen = 0;
      for (int i = 1; ok && i <= 10; ++i) {
        ok = IsDigit(d[i]);
        offset = offset * 10 + (d[i] - '0');
      }
      for (int i = 12; ok && i <= 16; ++i) {
        ok = IsDigit(d[i]);
        gen = gen * 10 + (d[i] - '0');
      }
      Expect(ok, "cross-reference entry not in the fixed form");
      out = Location{};
      if (d[18] == 'n') {
        out.type = 1;
        out.offset = offset;
        out.gen = gen;
      }
      return true;
    }
    return false;
  }
  const std::uint64_t width =
      static_cast<std::uint64_t>(section.w[0] + section.w[1] + section.w[2]);
  std::int64_t base = 0;
  for (const Subsection& sub : section.subsections) {
    if (num >= sub.first && num < sub.first + sub.count) {
      const std::uint8_t* e =
          section.data.data() + static_cast<std::uint64_t>(base + (num - sub.first)) * width;
      const std::uint64_t type = section.w[0] == 0 ? 1 : BigEndian(e, section.w[0]);
      const std::uint64_t f2 = BigEndian(e + section.w[0], section.w[1]);
      const std::uint64_t f3 = BigEndian(e + section.w[0] + section.w[1], section.w[2]);
      out = Location{};
      if (type == 1) {
        out.type = 1;
        out.offset = static_cast<std::int64_t>(f2);
        out.gen = static_cast<std::int64_t>(f3);
      } else if (type == 2) {
        out.type = 2;
        out.stream = static_cast<std::int64_t>(std::min<std::uint64_t>(f2, INT64_MAX));
        out.index = static_cast<std::int64_t>(f3);
      }
      return true;
    }
    base += sub.count;
  }
  return false;
}

bool FastPageCount::FindLocation(std::int64_t num, Location& out) {
  if (num < 0 || num >= kMaxInt) return false;
  for (int i = 0;; ++i) {
    if (i == sectionCount_) {
      // A linearized file's later entries are found another way by the full parser.
      if (linearized_ && firstIsTable_) return MainTableEntry(num, out);
      if (!hasPrev_) return false;
      hasPrev_ = false;
      ReadSection(nextPrev_, true, false);
    }
    if (LookupIn(sections_[i], num, out)) return true;
  }
}

namespace {

// An entry as the full parser reads the 20 bytes at /T + 20 * number: as tokens, an
// offset, a generation and "n" or "f", so that an entry one byte off (many writers put
// /T on the line end before the first entry) still reads. Anything but plain digits and
// white space between them is refused: there the two readers might differ.
bool ReadEntryTokens(const std::uint8_t* d, std::int64_t& offset, std::int64_t& gen, bool& inUse) {
  std::size_t p = 0;
  const auto skipSpace = [&] {
    const std::size_t from = p;
    while (p < kEntrySize && IsPdfSpace(d[p])) ++p;
    return p > from;
  };
  const auto digits = [&](int most, std::int64_t& out) {
    out = 0;
    int n = 0;
    while (p < kEntrySize && IsDigit(d[p])) {
      if (++n > most) return false;
      out = out * 10 + (d[p++] - '0');
    }
    return n > 0;
  };
  skipSpace();
  if (!digits(10, offset) || !skipSpace() || !digits(5, gen) || !skipSpace()) return false;
  if (p >= kEntrySize || (d[p] != 'n' && d[p] != 'f')) return false;
  inUse = d[p++] == 'n';
  return p == kEntrySize || IsPdfSpace(d[p]);
}

}  // namespace

bool FastPageCount::MainTableEntry(std::int64_t num, Location& out) {
  // Without /T the full parser follows /Prev, and past its table's size it has no entry
  // to read: both are left to it. Whatever /Prev says, the entry is the one at /T.
  Expect(mainEntries_ > 0, "linearized file: entry past the first section");
  Expect(num < openSize_ && openSize_ <= kMaxObjectNumber,
         "linearized file: object past the table's size");
  const std::uint64_t at =
      static_cast<std::uint64_t>(mainEntries_) + static_cast<std::uint64_t>(num) * kEntrySize;
  const Span e = Window(at, kEntrySize);
  Expect(e.size == kEntrySize, "linearized file: main table entry cut off");
  std::int64_t offset = 0, gen = 0;
  bool inUse = false;
  // One the full parser cannot read makes it rebuild the table when the object is fetched.
  Expect(ReadEntryTokens(e.data, offset, gen, inUse), "linearized file: main table entry unread");
  out = Location{};
  if (inUse) {
    out.type = 1;
    out.offset = offset;
    out.gen = gen;
  }
  return true;
}

void FastPageCount::NoteMainTableEntries(std::int64_t wanted) {
  if (HoldsAtLeast(wanted) || mainEntries_ <= 0 || openSize_ > kMaxObjectNumber) return;
  // The numbers the sections read at opening cover, in order.
  std::vector<std::pair<std::int64_t, std::int64_t>> covered;
  for (int s = 0; s < openSections_; ++s) {
    for (const Subsection& sub : sections_[s].subsections)
      covered.emplace_back(sub.first, sub.first + sub.count);
  }
  std::sort(covered.begin(), covered.end());
  std::size_t next = 0;
  constexpr std::int64_t kChunk = 1024;
  std::int64_t num = 0;
  while (num < openSize_) {
    const std::int64_t n = std::min(kChunk, openSize_ - num);
    const std::uint64_t at =
        static_cast<std::uint64_t>(mainEntries_) + static_cast<std::uint64_t>(num) * kEntrySize;
    if (at >= size_) return;
    const Span span = Window(at, static_cast<std::size_t>(n) * kEntrySize);
    for (std::int64_t i = 0; i < n; ++i, ++num) {
      while (next < covered.size() && covered[next].second <= num) ++next;
      if (next < covered.size() && covered[next].first <= num) continue;
      // An entry the full parser cannot read (or one cut off) holds no object for it.
      if (static_cast<std::size_t>(i + 1) * kEntrySize > span.size) return;
      std::int64_t offset = 0, gen = 0;
      bool inUse = false;
      if (!ReadEntryTokens(span.data + i * kEntrySize, offset, gen, inUse) || !inUse) continue;
      NoteInUse(static_cast<std::uint64_t>(offset), false);
    }
    if (HoldsAtLeast(wanted)) return;
  }
}

FastPageCount::Location FastPageCount::Lookup(std::int64_t num) {
  Expect(num >= 0 && num < kMaxInt, "object number out of range");
  Location loc;
  Expect(FindLocation(num, loc), "object not in the cross-reference");
  Expect(loc.type != 0, "object marked free");
  return loc;
}

void FastPageCount::CheckOpenedObject(std::int64_t num, std::int64_t gen) {
  // When the newest section is a stream, the full parser reads an object it cannot fetch
  // as null and goes on. When it is a table, any such object (missing, free, of another
  // generation, or under another "num gen obj") makes it rebuild the whole table from
  // the objects it finds, and count from that.
  if (!firstIsTable_) return;
  Location loc;
  Expect(FindLocation(num, loc) && loc.type == 1 && loc.gen == gen,
         "an object the full parser opens is not where the table says");
  const Span w = Window(static_cast<std::uint64_t>(loc.offset), kHeaderWindow);
  Lexer lx(w.data, w.size);
  Expect(ObjectHeader(lx, num, gen) == ParseStatus::kOk,
         "an object the full parser opens is not where the table says");
}

const std::uint8_t* FastPageCount::FetchDict(std::int64_t num, std::int64_t gen, Dict& dict) {
  const Location loc = Lookup(num);
  if (loc.type == 1) {
    Expect(loc.gen == gen, "generation differs");
    return ParseAt(static_cast<std::uint64_t>(loc.offset), kObjectWindow, [&](Lexer& lx) {
      ParseStatus s = ObjectHeader(lx, num, gen);
      if (s != ParseStatus::kOk) return s;
      s = DictAfter(lx, dict);
      if (s != ParseStatus::kOk) return s;
      const Token after = lx.Next();
      if (after.type == TokenType::kNeedMore) return ParseStatus::kNeedMore;
      return lx.IsKeyword(after, "stream") ? ParseStatus::kBad : ParseStatus::kOk;
    });
  }
  Expect(gen == 0, "compressed object with a generation");
  Lexer lx = ObjectInStream(num, loc.stream, loc.index);
  Expect(DictAfter(lx, dict) == ParseStatus::kOk, "object in a stream not a dictionary");
  return object_.data();
}

std::int64_t FastPageCount::FetchInt(std::int64_t num, std::int64_t gen) {
  const Location loc = Lookup(num);
  Value v;
  if (loc.type == 1) {
    Expect(loc.gen == gen, "generation differs");
    ParseAt(static_cast<std::uint64_t>(loc.offset), kHeaderWindow, [&](Lexer& lx) {
      const ParseStatus s = ObjectHeader(lx, num, gen);
      if (s != ParseStatus::kOk) return s;
      return ReadValue(lx, v);
    });
  } else {
    Expect(gen == 0, "compressed object with a generation");
    Lexer lx = ObjectInStream(num, loc.stream, loc.index);
    ParseStatus s = ReadValue(lx, v);
    if (s == ParseStatus::kNeedMore) {
      // Nothing follows the number in its object to look ahead at.
      Lexer alone(object_.data(), object_.size());
      const Token t = alone.Next();
      if (t.type == TokenType::kInt) {
        v.kind = Value::Kind::kInt;
        v.number = t.number;
        s = ParseStatus::kOk;
      }
    }
    Expect(s == ParseStatus::kOk, "object in a stream cut off");
  }
  Expect(v.kind == Value::Kind::kInt, "not an integer");
  return v.number;
}

void FastPageCount::LoadObjectStream(std::int64_t num) {
  ++objectStreamUses_;
  ObjectStream* oldest = &objectStreams_[0];
  for (ObjectStream& stream : objectStreams_) {
    if (stream.num == num) {
      stream.lastUse = objectStreamUses_;
      objectStream_ = &stream;
      return;
    }
    if (stream.lastUse < oldest->lastUse) oldest = &stream;
  }
  // Filled through this reference: an indirect /Length may load another stream meanwhile.
  ObjectStream& slot = *oldest;
  slot.num = -1;
  slot.lastUse = objectStreamUses_;
  const Location loc = Lookup(num);
  Expect(loc.type == 1 && loc.gen == 0, "object stream not a plain object");
  Dict dict;
  std::size_t dataAt = 0;
  const std::uint8_t* base =
      ParseAt(static_cast<std::uint64_t>(loc.offset), kObjectWindow, [&](Lexer& lx) {
        ParseStatus st = ObjectHeader(lx, num, 0);
        if (st != ParseStatus::kOk) return st;
        st = DictAfter(lx, dict);
        if (st != ParseStatus::kOk) return st;
        return StreamStart(lx, dataAt);
      });
  const Value* n = Get(dict, "N");
  const Value* first = Get(dict, "First");
  Expect(n != nullptr && n->kind == Value::Kind::kInt && n->number > 0 &&
             n->number <= kMaxObjectsInStream,
         "object stream /N");
  Expect(first != nullptr && first->kind == Value::Kind::kInt && first->number >= 0,
         "object stream /First");
  const std::int64_t count = n->number;
  const std::int64_t firstAt = first->number;
  const StreamInfo info = DescribeStream(base, dict, true);
  ReadStream(info, static_cast<std::uint64_t>(loc.offset) + dataAt, slot.data);
  const std::size_t size = slot.data.size();
  Expect(static_cast<std::uint64_t>(firstAt) <= size, "object stream /First past its end");
  // Pad with one space so that a value at the very end is a complete token.
  slot.data.Reserve(size + 1);
  slot.data.data()[size] = ' ';
  slot.data.SetSize(size + 1);

  // The header: `count` pairs of object number and offset, within the first /First bytes,
  // every one well formed and the offsets in order (else the full parser drops them all).
  slot.index.clear();
  const std::uint8_t* d = slot.data.data();
  const std::size_t end = static_cast<std::size_t>(firstAt);
  std::size_t p = 0;
  auto number = [&](std::int64_t& out) {
    while (p < end && IsPdfSpace(d[p])) ++p;
    Expect(p < end && IsDigit(d[p]), "object stream header");
    out = 0;
    int digits = 0;
    while (p < end && IsDigit(d[p])) {
      Expect(++digits <= 18, "object stream header");
      out = out * 10 + (d[p++] - '0');
    }
    Expect(p == end || IsPdfSpace(d[p]), "object stream header");
  };
  for (std::int64_t i = 0; i < count; ++i) {
    std::int64_t objectNum = 0, offset = 0;
    number(objectNum);
    number(offset);
    Expect(slot.index.empty() || offset >= slot.index.back().second,
           "object stream offsets out of order");
    slot.index.emplace_back(objectNum, offset);
  }
  slot.first = firstAt;
  slot.num = num;
  objectStream_ = &slot;
}

Lexer FastPageCount::ObjectInStream(std::int64_t num, std::int64_t stream, std::int64_t index) {
  LoadObjectStream(stream);
  const ObjectStream& os = *objectStream_;
  Expect(index >= 0 && static_cast<std::size_t>(index) < os.index.size(),
         "index past the object stream");
  const std::size_t i = static_cast<std::size_t>(index);
  Expect(os.index[i].first == num, "object stream holds another object there");
  const std::uint64_t at =
      static_cast<std::uint64_t>(os.first) + static_cast<std::uint64_t>(os.index[i].second);
  Expect(at < os.data.size(), "object past the object stream's end");
  // poppler reads an object no further than where the next one starts (the last one to
  // the stream's end), and the end of what it reads ends a token: the object's bytes,
  // and a space after them.
  std::uint64_t end = os.data.size();
  if (i + 1 < os.index.size()) {
    end = std::min<std::uint64_t>(end, static_cast<std::uint64_t>(os.first) +
                                           static_cast<std::uint64_t>(os.index[i + 1].second));
  }
  const std::size_t n = static_cast<std::size_t>(end - at);
  object_.SetSize(n + 1);
  std::memcpy(object_.data(), os.data.data() + at, n);
  object_.data()[n] = ' ';
  return Lexer(object_.data(), object_.size());
}

FastAnswer FastPageCount::Count(ByteSource& source) { return Run(source, nullptr); }

FastAnswer FastPageCount::CountWithSizes(ByteSource& source, std::vector<SizeRun>& sizes) {
  sizes.clear();
  FastAnswer answer = Run(source, &sizes);
  if (!answer.answered) sizes.clear();
  return answer;
}

FastAnswer FastPageCount::Run(ByteSource& source, std::vector<SizeRun>* sizes) {
  FastAnswer answer;
  try {
    Reset(source);
    const std::uint64_t startxref = StartXref();
    CheckLinearized(startxref);
    opening_ = true;
    ReadSection(startxref, true, true);
    opening_ = false;
    openSections_ = sectionCount_;
    quietFetches_ = !firstIsTable_ && !hasPrev_;

    Dict catalog;
    const std::uint8_t* base = FetchDict(rootNum_, rootGen_, catalog);
    const Value* pages = Get(catalog, "Pages");
    Expect(pages != nullptr && pages->kind == Value::Kind::kRef, "/Pages not a reference");
    const std::int64_t pagesNum = pages->number, pagesGen = pages->gen;
    // What the full parser fetches from the catalog as it opens the file. Optional
    // content leads it on to many more objects, any of which may make it rebuild a
    // table: such files are handed over, unless no fetch can make it rebuild.
    Expect(quietFetches_ || !catalog.Has("OCProperties"), "optional content");
    // poppler reads a form's fields along with the pages that hold them.
    const bool form = catalog.Has("AcroForm");
    struct Ref {
      std::int64_t num = -1, gen = 0;
    };
    Ref opened[4] = {{infoNum_, infoGen_}};
    int openedCount = 1;
    for (const char* key : {"AcroForm", "ViewerPreferences"}) {
      const Value* v = Get(catalog, key);
      if (v != nullptr && v->kind == Value::Kind::kRef) opened[openedCount++] = {v->number, v->gen};
    }
    if (const Value* uri = Get(catalog, "URI"); uri != nullptr) {
      // Its /Base too, when the URI dictionary is written in the catalog.
      Expect(uri->kind != Value::Kind::kRef, "base URI elsewhere");
      if (uri->kind == Value::Kind::kDict) {
        Lexer lx(base, uri->end, uri->begin + 2);
        Dict d;
        Expect(d.Parse(lx) == ParseStatus::kOk, "odd base URI");
        const Value* b = Get(d, "Base");
        if (b != nullptr && b->kind == Value::Kind::kRef)
          opened[openedCount++] = {b->number, b->gen};
      }
    }
    Dict root;
    FetchDict(pagesNum, pagesGen, root);
    const Value* count = Get(root, "Count");
    Expect(count != nullptr, "no /Count");
    std::int64_t n = 0;
    if (count->kind == Value::Kind::kInt) {
      n = count->number;
    } else {
      Expect(count->kind == Value::Kind::kRef, "/Count not an integer");
      n = FetchInt(count->number, count->gen);
    }
    // Not a positive number, or more pages than the objects the file holds (in-use
    // cross-reference entries present, not a number it states): the page-leaf walk decides.
    Expect(n > 0, "/Count not positive");
    // Older sections are read only when the newest ones do not hold enough objects.
    if (linearized_ && firstIsTable_) {
      NoteMainTableEntries(n);
    } else {
      while (!HoldsAtLeast(n) && hasPrev_) {
        hasPrev_ = false;
        ReadSection(nextPrev_, true, false);
      }
    }
    Expect(HoldsAtLeast(n), "/Count more than the objects");
    for (int i = 0; i < openedCount; ++i) {
      if (opened[i].num >= 0) CheckOpenedObject(opened[i].num, opened[i].gen);
    }
    if (sizes != nullptr) {
      // Its fields are fetched as the pages are read: harmless where no fetch rebuilds.
      Expect(quietFetches_ || !form, "a form");
      WalkPageTree(pagesNum, pagesGen, n, *sizes);
    }
    answer.answered = true;
    answer.pages = static_cast<long>(n);
  } catch (const HandOver& h) {
    answer = FastAnswer{false, 0, h.why};
  } catch (const std::bad_alloc&) {
    answer = FastAnswer{false, 0, "out of memory"};
  }
  return answer;
}

bool FastPageCount::ReadNode(std::int64_t num, std::int64_t gen, const Inherited& above,
                             WalkLevel& level) {
  Dict dict;
  const std::uint8_t* base = FetchDict(num, gen, dict);
  const Value* type = Get(dict, "Type");
  Expect(type != nullptr, "a page tree node without /Type");
  const bool page = NameIs(base, *type, "Page");
  Expect(page || NameIs(base, *type, "Pages"), "a page tree node of another /Type");
  Inherited& mine = level.inherited;
  mine = above;
  mine.userUnit = 1;
  if (const Value* v = Get(dict, "UserUnit"); v != nullptr && page) {
    // A whole number; a fraction is left to poppler to read.
    Expect(v->kind == Value::Kind::kInt && v->number > 0 && v->number <= kMaxInt,
           "a /UserUnit not a positive whole number");
    mine.userUnit = static_cast<double>(v->number);
  }
  if (const Value* v = Get(dict, "MediaBox"); v != nullptr) {
    Expect(ReadPdfBox(base, *v, mine.media), "a /MediaBox not of four numbers");
    mine.haveMedia = true;
  }
  if (const Value* v = Get(dict, "CropBox"); v != nullptr) {
    Expect(ReadPdfBox(base, *v, mine.crop), "a /CropBox not of four numbers");
    mine.haveCrop = true;
  }
  if (const Value* v = Get(dict, "Rotate"); v != nullptr) {
    Expect(v->kind == Value::Kind::kInt && v->number >= INT_MIN && v->number <= INT_MAX,
           "a /Rotate not an integer");
    mine.rotate = v->number;
  }
  // Entries poppler fetches for each node and page; they are checked once the dictionary
  // is no longer needed, as checking reads over its buffer.
  struct Ref {
    std::int64_t num = -1, gen = 0;
  };
  Ref fetched[8];
  int fetchedCount = 0;
  if (firstIsTable_) {
    for (const char* key : {"Resources", "Group", "Metadata", "LastModified", "BoxColorInfo",
                            "PieceInfo", "SeparationInfo", "StructParents"}) {
      const Value* v = Get(dict, key);
      if (v != nullptr && v->kind == Value::Kind::kRef)
        fetched[fetchedCount++] = {v->number, v->gen};
    }
  }
  if (page) {
    Expect(!dict.Has("Kids"), "a page with kids");
  } else {
    const Value* kids = Get(dict, "Kids");
    Expect(kids != nullptr && kids->kind == Value::Kind::kArray, "/Kids not an array");
    level.kids.clear();
    level.next = 0;
    Lexer lx(base, kids->end, kids->begin + 1);
    for (;;) {
      const std::size_t at = lx.Position();
      if (lx.Next().type == TokenType::kArrayClose) break;
      lx.Seek(at);
      Value kid;
      Expect(ReadValue(lx, kid) == ParseStatus::kOk && kid.kind == Value::Kind::kRef,
             "a kid not a reference");
      Expect(kid.number >= 0 && kid.number < kMaxInt && kid.gen >= 0 && kid.gen <= kMaxInt,
             "a kid reference out of range");
      level.kids.emplace_back(kid.number, kid.gen);
    }
  }
  for (int i = 0; i < fetchedCount; ++i) CheckFetchedObject(fetched[i].num, fetched[i].gen);
  return !page;
}

void FastPageCount::CheckFetchedObject(std::int64_t num, std::int64_t gen) {
  if (!firstIsTable_) return;
  Expect(num >= 0 && num < kMaxInt && gen >= 0 && gen < (1 << 20), "a reference out of range");
  const std::uint64_t key =
      (static_cast<std::uint64_t>(num) << 20) | static_cast<std::uint64_t>(gen);
  if (!checkedObjects_.insert(key).second) return;
  CheckOpenedObject(num, gen);
}

void FastPageCount::WalkPageTree(std::int64_t num, std::int64_t gen, std::int64_t count,
                                 std::vector<SizeRun>& sizes) {
  checkedObjects_.clear();
  if (walk_.empty()) walk_.emplace_back();
  Expect(ReadNode(num, gen, Inherited{}, walk_[0]), "the page tree root is a page");
  walk_[0].num = num;
  std::size_t depth = 1;
  std::int64_t leaves = 0;
  // A tree of `count` pages has fewer nodes than twice that; more is a tree to hand over.
  const std::int64_t maxNodes = std::min<std::int64_t>(kMaxPageTreeNodes, 2 * count + 16);
  std::int64_t nodes = 0;
  while (depth > 0) {
    if (walk_[depth - 1].next == walk_[depth - 1].kids.size()) {
      --depth;
      continue;
    }
    const auto [kidNum, kidGen] = walk_[depth - 1].kids[walk_[depth - 1].next++];
    Expect(++nodes <= maxNodes, "a page tree of too many nodes");
    // poppler skips a kid that is one of its ancestors: a cycle is the full parser's to judge.
    for (std::size_t i = 0; i < depth; ++i) {
      Expect(walk_[i].num != kidNum, "a page tree node is its own ancestor");
    }
    if (walk_.size() <= depth) walk_.emplace_back();
    if (ReadNode(kidNum, kidGen, walk_[depth - 1].inherited, walk_[depth])) {
      Expect(depth + 1 < static_cast<std::size_t>(kMaxPageTreeDepth), "a page tree too deep");
      walk_[depth].num = kidNum;
      ++depth;
      continue;
    }
    Expect(++leaves <= count, "more pages than /Count");
    const Inherited& page = walk_[depth].inherited;
    // poppler makes up a Letter page when no box is given: not a size to report as read.
    Expect(page.haveMedia, "a page without a media box");
    PdfBox crop = page.haveCrop ? page.crop : page.media;
    // On a page (not on the nodes above it) poppler replaces a crop box wider or taller
    // than the media box by the media box's sides, before clipping.
    if (crop.x2 - crop.x1 > page.media.x2 - page.media.x1) {
      crop.x1 = page.media.x1;
      crop.x2 = page.media.x2;
    }
    if (crop.y2 - crop.y1 > page.media.y2 - page.media.y1) {
      crop.y1 = page.media.y1;
      crop.y2 = page.media.y2;
    }
    PdfBox box;
    Expect(ClipBox(crop, page.media, box), "a crop box outside the media box");
    std::int64_t rotation = page.rotate % 360;
    if (rotation < 0) rotation += 360;
    Expect(rotation % 90 == 0, "a rotation not a multiple of 90");
    // Measured in the page's unit (PDF 1.6), which poppler leaves to us.
    const double width = (box.x2 - box.x1) * page.userUnit;
    const double height = (box.y2 - box.y1) * page.userUnit;
    Expect(width <= kMaxPageSidePt && height <= kMaxPageSidePt, "a page larger than any paper");
    AppendPageSize(sizes, leaves, width, height, static_cast<int>(rotation));
  }
  Expect(leaves == count, "fewer pages than /Count");
}

}  // namespace quorvel::engines
