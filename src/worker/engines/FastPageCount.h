// SPDX-License-Identifier: GPL-3.0-or-later
// The fast page-count engine: reads only what the count needs (the tail, the cross-
// reference entries of the catalog and the page-tree root, those two objects, the root's
// /Count) and answers, or hands the file over to the full parser. It never guesses: any
// structure it does not fully understand, and any limit reached, is a hand-over.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/PageFacts.h"
#include "worker/engines/ByteSource.h"
#include "worker/engines/FastPageSizes.h"
#include "worker/engines/Inflater.h"

namespace quorvel::engines {

struct FastAnswer {
  bool answered = false;
  long pages = 0;             // when answered: the root's /Count, > 0
  const char* handOver = "";  // when not: why, in a few words (for tests and the bench)
};

class FastPageCount {
 public:
  FastPageCount();
  ~FastPageCount();
  FastPageCount(const FastPageCount&) = delete;
  FastPageCount& operator=(const FastPageCount&) = delete;

  FastAnswer Count(ByteSource& source);
  // The count, and each page's box and rotation into `sizes` from a walk of the page
  // tree, as poppler sees them. It answers only when the tree's leaves are the root's
  // /Count and every node is plainly written; `sizes` is left empty on a hand-over.
  FastAnswer CountWithSizes(ByteSource& source, std::vector<SizeRun>& sizes);

  // What the engine has done since it was made (for the benchmark's note).
  struct Totals {
    std::uint64_t reads = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesInflated = 0;
  };
  const Totals& GetTotals() const { return totals_; }

  // Limits on what a file can make the engine do.
  static constexpr int kMaxSections = 32;                      // cross-reference sections followed
  static constexpr int kMaxSubsections = 4096;                 // per classic table, or /Index pairs
  static constexpr std::size_t kMaxStreamBytes = 64u << 20;    // stored or inflated
  static constexpr std::size_t kMaxObjectWindow = 256u << 10;  // one dictionary
  static constexpr std::int64_t kMaxObjectsInStream = 1'000'000;
  static constexpr std::size_t kMaxObjectStreamsChecked = 1u << 16;  // by the place check
  // The full parser sizes its table by the largest object number a section names (or an
  // xref stream's /Size), rounded up to a power of two, and fails past 2^30 or when the
  // memory runs out: numbers beyond this are handed over rather than guessed about.
  static constexpr std::int64_t kMaxObjectNumber = 1 << 21;

 private:
  struct Location {
    int type = 0;  // 1: at `offset` in the file; 2: number `index` in object stream `stream`
    std::int64_t offset = 0;
    std::int64_t gen = 0;
    std::int64_t stream = 0;
    std::int64_t index = 0;
  };
  struct Subsection {
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::int64_t entries = 0;  // file offset of its first 20-byte entry (tables)
  };
  struct Section {
    bool isStream = false;
    std::vector<Subsection> subsections;
    int w[3] = {0, 0, 0};
    Buffer data;  // inflated entries (streams)
  };
  struct Span {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool toEnd = false;  // the span reaches the end of the file
  };
  template <typename Parse>
  const std::uint8_t* ParseAt(std::uint64_t offset, std::size_t firstWindow, Parse&& parse);

  // What a node hands down to its kids.
  struct Inherited {
    bool haveMedia = false;
    bool haveCrop = false;
    PdfBox media;
    PdfBox crop;
    std::int64_t rotate = 0;
    double userUnit = 1;  // the page's own, never handed down
  };
  struct WalkLevel {
    std::int64_t num = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> kids;  // number, generation
    std::size_t next = 0;
    Inherited inherited;
  };
  FastAnswer Run(ByteSource& source, std::vector<SizeRun>* sizes);
  // Fills `level` from the node's dictionary; false for a page (a leaf).
  bool ReadNode(std::int64_t num, std::int64_t gen, const Inherited& above, WalkLevel& level);
  void WalkPageTree(std::int64_t num, std::int64_t gen, std::int64_t count,
                    std::vector<SizeRun>& sizes);
  // An object poppler fetches as it builds a page: where the table says, or a hand-over.
  void CheckFetchedObject(std::int64_t num, std::int64_t gen);

  void Reset(ByteSource& source);
  // `length` bytes at `offset` (fewer at the end of the file), valid until the next read
  // outside the last one's range.
  Span Window(std::uint64_t offset, std::size_t length);
  std::uint64_t StartXref();
  void CheckLinearized(std::uint64_t startxref);
  void ReadSection(std::uint64_t offset, bool followPrev, bool first);
  void ReadTable(std::uint64_t offset, bool followPrev, bool first);
  void ReadXrefStream(std::uint64_t offset, bool followPrev, bool first);
  void ReadTrailer(const std::uint8_t* base, const class Dict& dict, std::uint64_t offset,
                   bool first, bool isStream);
  void CheckTableEntries(const Subsection& sub);
  // Marks the numbers of a subsection read; fresh_ gets those no section read before had.
  void TakeNumbers(std::int64_t first, std::int64_t count);
  // Whether `num` (numbers asked in rising order, `next` kept between) is in fresh_.
  bool IsNew(std::int64_t num, std::size_t& next) const;
  // Notes where an in-use entry puts its object (a file offset, or a stream and index).
  void NoteInUse(std::uint64_t place, bool inObjectStream);
  // Whether the in-use entries read so far name at least `n` distinct places. An entry
  // "in object stream S, index i" names a place only when S is an object stream whose /N
  // covers i.
  bool HoldsAtLeast(std::int64_t n);
  // The objects object stream `num` holds (its /N), or 0 when it is no object stream.
  std::int64_t ObjectsInStream(std::int64_t num);
  bool LookupIn(const Section& section, std::int64_t num, Location& out);
  // false when the object has no entry in any section (one marked free is found).
  bool FindLocation(std::int64_t num, Location& out);
  // A linearized file whose first section is a table: an entry that section lacks is
  // read where the full parser reads it, at the hint's /T offset plus 20 bytes a number.
  bool MainTableEntry(std::int64_t num, Location& out);
  // Notes the in-use entries at /T for the numbers the first section lacks, until the
  // objects held reach `wanted` (or every number below the table's size is read).
  void NoteMainTableEntries(std::int64_t wanted);
  Location Lookup(std::int64_t num);
  // Fails when the full parser, opening the file, would rebuild its table over this object.
  void CheckOpenedObject(std::int64_t num, std::int64_t gen);
  // Parses the object's value: the dictionary into `dict`, or an integer into `number`.
  // Returns the buffer the dictionary's ranges point into (valid until the next read).
  const std::uint8_t* FetchDict(std::int64_t num, std::int64_t gen, class Dict& dict);
  std::int64_t FetchInt(std::int64_t num, std::int64_t gen);
  struct StreamInfo;
  // What a stream's dictionary says about its data, taken before the window changes.
  StreamInfo DescribeStream(const std::uint8_t* base, const class Dict& dict, bool allowRefLength);
  void ReadStream(StreamInfo info, std::uint64_t dataStart, Buffer& out);
  void LoadObjectStream(std::int64_t num);
  // A lexer over object `num`, number `index` in object stream `stream`: its bytes alone,
  // copied into object_ (valid until the next object is read from a stream).
  Lexer ObjectInStream(std::int64_t num, std::int64_t stream, std::int64_t index);

  ByteSource* source_ = nullptr;
  std::uint64_t size_ = 0;
  Buffer tail_;
  std::uint64_t tailStart_ = 0;
  Buffer object_;
  Buffer window_;  // the bytes at windowStart_ read last (when windowValid_)
  std::uint64_t windowStart_ = 0;
  bool windowValid_ = false;
  std::vector<Section> sections_;
  int sectionCount_ = 0;
  std::uint64_t nextPrev_ = 0;
  bool hasPrev_ = false;
  std::vector<std::uint64_t> visitedSections_;
  std::vector<std::int64_t> ints_;
  std::int64_t rootNum_ = -1, rootGen_ = 0;
  std::int64_t infoNum_ = -1, infoGen_ = 0;  // the first trailer's /Info reference
  // Where the in-use entries read so far put their objects: a file offset inside the file,
  // or an object stream and an index in it. Entries that share a place are one object.
  std::vector<std::uint64_t> inUse_;
  // The object numbers the sections read so far have entries for (start, end), and the
  // parts of the subsection being read that are new.
  std::map<std::int64_t, std::int64_t> taken_;
  std::vector<std::pair<std::int64_t, std::int64_t>> fresh_;
  std::vector<std::uint64_t> seenPlaces_;  // HoldsAtLeast's table, kept from file to file
  std::unordered_map<std::int64_t, std::int64_t> streamObjects_;  // ObjectsInStream's answers
  bool linearized_ = false;
  bool firstIsTable_ = false;
  // The full parser's table size once the file is open (the first trailer's /Size, or the
  // highest number a section read then covers), and where a linearized file's /T puts the
  // main table's entries (0: not given).
  std::int64_t openSize_ = 0;
  std::int64_t mainEntries_ = 0;
  int openSections_ = 0;
  bool opening_ = false;
  // The newest section is a stream with no older section: an object the full parser
  // cannot fetch is null to it, never a reason to rebuild its table.
  bool quietFetches_ = false;
  // Decoded object streams, the least recently used replaced: page objects of one file
  // often sit in several streams read in turns.
  struct ObjectStream {
    Buffer data;
    std::int64_t num = -1;
    std::int64_t first = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> index;  // number, offset
    std::uint64_t lastUse = 0;
  };
  static constexpr int kCachedObjectStreams = 8;
  ObjectStream objectStreams_[kCachedObjectStreams];
  ObjectStream* objectStream_ = &objectStreams_[0];  // the one last loaded or used
  std::uint64_t objectStreamUses_ = 0;
  std::vector<WalkLevel> walk_;
  std::unordered_set<std::uint64_t> checkedObjects_;
  Inflater inflater_;
  Totals totals_;
};

}  // namespace quorvel::engines
