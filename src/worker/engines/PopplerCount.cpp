// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/engines/PopplerCount.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <Catalog.h>
#include <Object.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <goo/gfile.h>

#include "support/PaperSizes.h"
#include "worker/colour/ColourCheck.h"

namespace quorvel::engines {

namespace {

void SilentErrorCallback(ErrorCategory, Goffset, const char*) {}

void EnsurePopplerReady() {
  if (globalParams) return;
  setErrorCallback(SilentErrorCallback);
  globalParams = std::make_unique<GlobalParams>();
}

struct RefHash {
  size_t operator()(const Ref& r) const {
    return std::hash<long long>()((static_cast<long long>(r.num) << 20) ^ r.gen);
  }
};

DocumentCount Damaged() { return DocumentCount{DocumentCount::Kind::kDamaged, 0, false, false}; }

// Object streams the place check reads before it gives up on the rest: a file of a
// million entries naming a million streams costs no more than this many fetches.
constexpr std::size_t kMaxObjectStreamsChecked = 1u << 16;

// Whether object `num` is an object stream that holds an object at `index`: a plain
// (uncompressed) object of generation 0 that is a stream, whose /N covers the index and
// whose /First is a number, as the full parser needs them to read anything out of it.
// `sizes` keeps each stream's /N (0: not an object stream) for the next entries.
bool HoldsIndex(XRef* xref, int num, int index, std::unordered_map<int, long long>& sizes) {
  auto found = sizes.find(num);
  if (found == sizes.end()) {
    if (sizes.size() >= kMaxObjectStreamsChecked) return false;
    long long n = 0;
    const XRefEntry* e =
        num >= 0 && num < xref->getNumObjects() ? xref->getEntry(num, false) : nullptr;
    if (e != nullptr && e->type == xrefEntryUncompressed && e->gen == 0) {
      const Object stream = xref->fetch(num, 0);
      if (stream.isStream()) {
        Dict* dict = stream.streamGetDict();
        const Object count = dict->lookup("N");
        const Object first = dict->lookup("First");
        if (count.isInt() && count.getInt() > 0 && first.isInt() && first.getInt() >= 0)
          n = count.getInt();
      }
    }
    found = sizes.emplace(num, n).first;
  }
  return index >= 0 && index < found->second;
}

// Whether the file holds at least `wanted` objects: in-use cross-reference entries,
// never the table's size (a number the file states, and rounded up by poppler).
// Entries that name one place (one file offset, or one index of one object stream) are
// one object: a forged table of many entries at one offset holds one. An entry in an
// object stream is a place only when that stream exists and holds that index.
bool HoldsObjects(XRef* xref, long wanted) {
  std::vector<std::uint64_t> places;
  std::vector<std::pair<int, int>> compressed;
  for (int i = 0, n = xref->getNumObjects(); i < n; ++i) {
    const XRefEntry* e = xref->getEntry(i, false);
    if (e == nullptr || e->offset < 0) continue;
    const auto offset = static_cast<std::uint64_t>(e->offset);
    if (e->type == xrefEntryUncompressed) {
      places.push_back(offset & ~(std::uint64_t{1} << 63));
    } else if (e->type == xrefEntryCompressed && offset <= INT_MAX) {
      compressed.emplace_back(static_cast<int>(offset), e->gen);
    }
  }
  if (places.size() + compressed.size() < static_cast<std::size_t>(wanted)) return false;
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  if (places.size() >= static_cast<std::size_t>(wanted)) return true;
  // The file's own objects did not suffice: the entries in object streams that hold them.
  std::sort(compressed.begin(), compressed.end());
  compressed.erase(std::unique(compressed.begin(), compressed.end()), compressed.end());
  std::unordered_map<int, long long> sizes;
  std::size_t held = places.size();
  for (const auto& [stream, index] : compressed) {
    if (HoldsIndex(xref, stream, index, sizes) && ++held >= static_cast<std::size_t>(wanted))
      return true;
  }
  return false;
}

// The stated count when it can be right: a positive whole number, no more than the
// objects the file holds. 0 otherwise.
long StatedCount(const Object& count, XRef* xref) {
  double value;
  if (count.isInt()) {
    value = count.getInt();
  } else if (count.isInt64()) {
    value = static_cast<double>(count.getInt64());
  } else if (count.isReal()) {
    value = count.getReal();  // some writers put "/Count 9.0"
    if (value != std::floor(value)) return 0;
  } else {
    return 0;
  }
  if (value <= 0 || value > xref->getNumObjects()) return 0;
  if (!HoldsObjects(xref, static_cast<long>(value))) return 0;
  return static_cast<long>(value);
}

bool IsLeaf(Object& node) {
  if (node.isDict("Page")) return true;
  // A node without a type and without kids is a page, as poppler reads trees too.
  return !node.dictLookupNF("Kids").isArray() && !node.isDict("Pages") &&
         node.dictLookupNF("Type").isNull();
}

// Counts the leaves of the page tree: an explicit stack, every indirect node visited once
// (a node met again is a cycle or a shared subtree: the tree cannot be trusted), and
// limits on depth and on the number of nodes.
DocumentCount WalkPageLeaves(XRef* xref, const Object& rootRef, Object root, int objects) {
  DocumentCount result{DocumentCount::Kind::kCounted, 0, false, true};
  std::unordered_set<Ref, RefHash> visited;
  if (rootRef.isRef()) visited.insert(rootRef.getRef());
  std::vector<std::pair<Object, int>> stack;
  stack.emplace_back(std::move(root), 0);
  const long maxNodes = std::min<long>(kMaxPageTreeNodes, 2L * std::max(objects, 0) + 16);
  long nodes = 0;
  while (!stack.empty()) {
    Object node = std::move(stack.back().first);
    const int depth = stack.back().second;
    stack.pop_back();
    if (++nodes > maxNodes) return Damaged();
    if (IsLeaf(node)) {
      ++result.pages;
      continue;
    }
    const Object kids = node.dictLookup("Kids");
    if (!kids.isArray()) continue;  // a /Pages node with no kids holds no pages
    if (depth + 1 > kMaxPageTreeDepth) return Damaged();
    for (int i = kids.arrayGetLength() - 1; i >= 0; --i) {
      const Object& kidRef = kids.arrayGetNF(i);
      Object kid;
      if (kidRef.isRef()) {
        if (!visited.insert(kidRef.getRef()).second) return Damaged();
        kid = xref->fetch(kidRef.getRef());
      } else {
        kid = kidRef.copy();
      }
      if (!kid.isDict()) continue;  // not a page: nothing to count
      stack.emplace_back(std::move(kid), depth + 1);
    }
  }
  return result;
}

// How many of the document's first `pages` pages the catalog can give: a walk of the
// page tree in the catalog's own order and by its rules (a kid that is one of its own
// ancestors or not a dictionary is passed over; a kid that is not a reference, or a node
// whose /Kids is not an array, ends the list), with bounds the catalog's walk lacks: no
// deeper than kMaxPageTreeDepth, and no more kid entries visited than the nodes met hold
// plus two a page (the fast engine's walk visits fewer wherever it answers). A node listed
// twice is walked twice only within that budget, so a tree whose every level lists the
// next one twice costs its Kids entries, not two to the power of its depth. The catalog's
// walk to any page up to the answer visits no more than this one did.
long ReachablePages(XRef* xref, long pages) {
  const Object catalogDict = xref->getCatalog();
  if (!catalogDict.isDict()) return 0;
  const Object& rootRef = catalogDict.dictLookupNF("Pages");
  if (!rootRef.isRef() || rootRef.getRefNum() < 0 || rootRef.getRefNum() >= xref->getNumObjects())
    return 0;
  Object root = catalogDict.dictLookup("Pages");
  if (!root.isDict()) return 0;
  const long limit = pages;
  struct Level {
    Object kids;
    int next = 0;
    int num = -1;
  };
  std::vector<Level> path;
  std::unordered_set<int> nodesMet;
  long held = 0;
  const auto enter = [&](Object& node, int num) {
    Object kids = node.dictLookup("Kids");
    if (!kids.isArray()) return false;
    if (nodesMet.insert(num).second) held += kids.arrayGetLength();
    path.push_back(Level{std::move(kids), 0, num});
    return true;
  };
  if (!enter(root, rootRef.getRefNum())) return 0;
  long reached = 0;
  long visits = 0;
  while (reached < limit && !path.empty()) {
    Level& level = path.back();
    if (level.next >= level.kids.arrayGetLength()) {
      path.pop_back();
      continue;
    }
    const Object& kidRef = level.kids.arrayGetNF(level.next++);
    if (!kidRef.isRef()) break;
    if (++visits > held + 2 * limit + 16) break;
    const int num = kidRef.getRefNum();
    if (std::any_of(path.begin(), path.end(), [num](const Level& l) { return l.num == num; }))
      continue;
    Object kid = kidRef.fetch(xref);
    if (kid.isDict("Page") || (kid.isDict() && !kid.getDict()->hasKey("Kids"))) {
      ++reached;
    } else if (kid.isDict()) {
      if (static_cast<int>(path.size()) >= kMaxPageTreeDepth || !enter(kid, num)) break;
    }
  }
  return reached;
}

// A side as the worker may report it: a number a sheet of paper can have.
bool SoundSide(double side) { return std::isfinite(side) && side >= 0 && side <= kMaxPageSidePt; }

// Each page's clipped crop box, scaled by its /UserUnit, and rotation, as poppler reads
// them; false when a page cannot be read or its size is no paper's.
bool ReadPageSizes(PDFDoc& doc, long pages, std::vector<SizeRun>& runs) {
  Catalog* catalog = doc.getCatalog();
  XRef* xref = doc.getXRef();
  if (catalog == nullptr) return false;
  for (long i = 1; i <= pages; ++i) {
    // The catalog's own list, which follows the leaves: PDFDoc::getPage stops at /Count.
    Page* page = i <= INT_MAX ? catalog->getPage(static_cast<int>(i)) : nullptr;
    if (page == nullptr) return false;
    const PDFRectangle* box = page->getCropBox();
    double width = box->x2 - box->x1;
    double height = box->y2 - box->y1;
    // poppler does not apply the unit the page is measured in (PDF 1.6): a number of
    // units here, of 1/72 inch each unless the page says otherwise.
    const Object pageDict = xref->fetch(page->getRef());
    const Object unit = pageDict.isDict() ? pageDict.dictLookup("UserUnit") : Object(objNull);
    if (!unit.isNull()) {
      if (!unit.isNum() || !(unit.getNum() > 0)) return false;
      width *= unit.getNum();
      height *= unit.getNum();
    }
    if (!SoundSide(width) || !SoundSide(height)) return false;
    AppendPageSize(runs, i, width, height, NormaliseRotation(page->getRotate()));
  }
  return true;
}

// A document poppler opened on a duplicate of the caller's descriptor.
class OpenedDocument {
 public:
  explicit OpenedDocument(int fd) {
    EnsurePopplerReady();
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return;
    file_ = GooFile::open(own);
    if (!file_) {
      ::close(own);
      return;
    }
    doc_ = std::make_unique<PDFDoc>(
        new FileStream(file_.get(), 0, false, file_->size(), Object(objNull)));
  }
  // Destroyed before the file it reads through.
  ~OpenedDocument() { doc_.reset(); }
  OpenedDocument(const OpenedDocument&) = delete;
  OpenedDocument& operator=(const OpenedDocument&) = delete;

  PDFDoc* Doc() { return doc_.get(); }
  // Why the document cannot be read, or nothing (kCounted) when it can.
  DocumentCount::Kind Refusal() const {
    if (!doc_) return DocumentCount::Kind::kDamaged;
    // A locked document crashes in getNumPages: ask isOk first.
    if (doc_->isOk()) return DocumentCount::Kind::kCounted;
    return doc_->getErrorCode() == errEncrypted ? DocumentCount::Kind::kPasswordRequired
                                                : DocumentCount::Kind::kDamaged;
  }

 private:
  std::unique_ptr<GooFile> file_;
  std::unique_ptr<PDFDoc> doc_;
};

}  // namespace

namespace {

// The count: the root's /Count when it can be right, else the leaves.
DocumentCount PlainCount(int fd) {
  OpenedDocument opened(fd);
  const DocumentCount::Kind refusal = opened.Refusal();
  if (refusal != DocumentCount::Kind::kCounted) return DocumentCount{refusal, 0, false, false};
  XRef* xref = opened.Doc()->getXRef();
  Object catalog = xref->getCatalog();
  if (!catalog.isDict()) return Damaged();
  const Object rootRef = catalog.dictLookupNF("Pages").copy();
  Object root = catalog.dictLookup("Pages");
  if (!root.isDict()) return Damaged();
  const long stated = StatedCount(root.dictLookup("Count"), xref);
  return stated > 0 ? DocumentCount{DocumentCount::Kind::kCounted, stated, false, false}
                    : WalkPageLeaves(xref, rootRef, std::move(root), xref->getNumObjects());
}

}  // namespace

DocumentCount CountWithPopplerFacts(int fd, FactsWanted wanted, PageFacts& facts,
                                    std::optional<long> knownCount) {
  // One count whatever facts are read: the plain count's.
  const DocumentCount count =
      knownCount ? DocumentCount{DocumentCount::Kind::kCounted, *knownCount, false, false}
                 : PlainCount(fd);
  if (count.kind != DocumentCount::Kind::kCounted || (wanted & (kFactSizes | kFactColour)) == 0)
    return count;
  // The facts from a document of their own: the count's look at every cross-reference
  // entry can leave poppler's table rebuilt, and objects in streams then read as null.
  OpenedDocument opened(fd);
  if (opened.Refusal() != DocumentCount::Kind::kCounted) return count;  // facts unread
  PDFDoc& doc = *opened.Doc();
  XRef* xref = doc.getXRef();
  if (count.leafWalk) {
    const Object catalog = xref->getCatalog();
    const Object root = catalog.isDict() ? catalog.dictLookup("Pages") : Object(objNull);
    const Object stated = root.isDict() ? root.dictLookup("Count") : Object(objNull);
    if (stated.isInt() && stated.getInt() != count.pages) facts.statedCount = stated.getInt();
  }
  // The facts are of the document's first `count` pages as the catalog lists them; those
  // it cannot reach have no size and an unknown colour.
  const long reached = doc.getCatalog() != nullptr ? ReachablePages(xref, count.pages) : 0;
  if ((wanted & kFactSizes) != 0) {
    facts.sizesRead = reached == count.pages && ReadPageSizes(doc, count.pages, facts.sizes);
    if (!facts.sizesRead) facts.sizes.clear();
  }
  if ((wanted & kFactColour) != 0) {
    colour::CheckPageColours(doc, reached, facts);
    for (long page = reached + 1; page <= count.pages; ++page) facts.unknownPages.push_back(page);
  }
  return count;
}

DocumentCount CountWithPoppler(int fd) { return PlainCount(fd); }

}  // namespace quorvel::engines

namespace quorvel::engines {

DocumentCount CountWithPoppler(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Damaged();
  const DocumentCount count = CountWithPoppler(fd);
  ::close(fd);
  return count;
}

}  // namespace quorvel::engines
