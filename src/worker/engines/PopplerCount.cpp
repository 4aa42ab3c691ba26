// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/engines/PopplerCount.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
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

// Whether the file holds at least `wanted` objects: in-use cross-reference entries,
// never the table's size (a number the file states, and rounded up by poppler).
// Entries that name one place (one file offset, or one index of one object stream) are
// one object: a forged table of many entries at one offset holds one.
bool HoldsObjects(XRef* xref, long wanted) {
  std::vector<std::uint64_t> places;
  for (int i = 0, n = xref->getNumObjects(); i < n; ++i) {
    const XRefEntry* e = xref->getEntry(i, false);
    if (e == nullptr || e->offset < 0) continue;
    const auto offset = static_cast<std::uint64_t>(e->offset);
    if (e->type == xrefEntryUncompressed) {
      places.push_back(offset & ~(std::uint64_t{1} << 63));
    } else if (e->type == xrefEntryCompressed) {
      places.push_back((offset << 32) | static_cast<std::uint32_t>(e->gen) |
                       (std::uint64_t{1} << 63));
    }
  }
  if (places.size() < static_cast<std::size_t>(wanted)) return false;
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places.size() >= static_cast<std::size_t>(wanted);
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

// Counts the leaves of the page tree as a viewer lists its pages: a page listed twice
// is two pages; only a node met again among its own ancestors (a cycle) is damage.
// A leaf is what poppler takes for a page: a /Page, or a dictionary without /Kids.
DocumentCount WalkListedLeaves(XRef* xref, const Object& rootRef, Object root) {
  DocumentCount result{DocumentCount::Kind::kCounted, 0, false, true};
  struct Level {
    Object kids;
    int next = 0;
    Ref ref = Ref::INVALID();
  };
  std::vector<Level> path;
  const auto enter = [&](Object& node, Ref ref) {
    Object kids = node.dictLookup("Kids");
    if (!kids.isArray()) return;  // a /Pages node with no kids holds no pages
    path.push_back(Level{std::move(kids), 0, ref});
  };
  enter(root, rootRef.isRef() ? rootRef.getRef() : Ref::INVALID());
  long nodes = 0;
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next >= level.kids.arrayGetLength()) {
      path.pop_back();
      continue;
    }
    const Object& kidRef = level.kids.arrayGetNF(level.next++);
    if (++nodes > kMaxPageTreeNodes) return Damaged();
    Object kid;
    Ref ref = Ref::INVALID();
    if (kidRef.isRef()) {
      ref = kidRef.getRef();
      for (const Level& above : path) {
        if (above.ref == ref) return Damaged();
      }
      kid = xref->fetch(ref);
    } else {
      kid = kidRef.copy();
    }
    if (!kid.isDict()) continue;  // not a page: nothing to count
    if (kid.isDict("Page") || !kid.getDict()->hasKey("Kids")) {
      ++result.pages;
      continue;
    }
    if (static_cast<int>(path.size()) + 1 > kMaxPageTreeDepth) return Damaged();
    enter(kid, ref);
  }
  return result;
}

// Consecutive pages of one box and rotation as one run.
void AddPageSize(std::vector<SizeRun>& runs, std::int64_t page, double width, double height,
                 int rotation) {
  if (!runs.empty()) {
    SizeRun& last = runs.back();
    if (last.widthPt == width && last.heightPt == height && last.rotation == rotation &&
        last.last + 1 == page) {
      last.last = page;
      return;
    }
  }
  runs.push_back(SizeRun{width, height, rotation, page, page});
}

// Each page's clipped crop box and rotation, as poppler reads them.
bool ReadPageSizes(PDFDoc& doc, long pages, std::vector<SizeRun>& runs) {
  Catalog* catalog = doc.getCatalog();
  if (catalog == nullptr) return false;
  for (long i = 1; i <= pages; ++i) {
    // The catalog's own list, which follows the leaves: PDFDoc::getPage stops at /Count.
    Page* page = i <= INT_MAX ? catalog->getPage(static_cast<int>(i)) : nullptr;
    if (page == nullptr) return false;
    const PDFRectangle* box = page->getCropBox();
    AddPageSize(runs, i, box->x2 - box->x1, box->y2 - box->y1,
                NormaliseRotation(page->getRotate()));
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

DocumentCount CountWithPopplerFacts(int fd, FactsWanted wanted, PageFacts& facts) {
  OpenedDocument opened(fd);
  const DocumentCount::Kind refusal = opened.Refusal();
  if (refusal != DocumentCount::Kind::kCounted) return DocumentCount{refusal, 0, false, false};
  PDFDoc& doc = *opened.Doc();
  XRef* xref = doc.getXRef();
  Object catalog = xref->getCatalog();
  if (!catalog.isDict()) return Damaged();
  const Object rootRef = catalog.dictLookupNF("Pages").copy();
  Object root = catalog.dictLookup("Pages");
  if (!root.isDict()) return Damaged();
  DocumentCount count;
  if ((wanted & (kFactSizes | kFactColour)) != 0) {
    // Facts are about pages: the count is the leaves they are read from, so the count,
    // the sizes and the colour list agree on which pages exist.
    const Object stated = root.dictLookup("Count");
    count = WalkListedLeaves(xref, rootRef, std::move(root));
    if (count.kind != DocumentCount::Kind::kCounted) return count;
    if (stated.isInt() && stated.getInt() != count.pages) facts.statedCount = stated.getInt();
    if ((wanted & kFactSizes) != 0) {
      facts.sizesRead = ReadPageSizes(doc, count.pages, facts.sizes);
      if (!facts.sizesRead) facts.sizes.clear();
    }
  } else {
    const long stated = StatedCount(root.dictLookup("Count"), xref);
    count = stated > 0 ? DocumentCount{DocumentCount::Kind::kCounted, stated, false, false}
                       : WalkPageLeaves(xref, rootRef, std::move(root), xref->getNumObjects());
    if (count.kind != DocumentCount::Kind::kCounted) return count;
  }
  if ((wanted & kFactColour) != 0) colour::CheckPageColours(doc, count.pages, facts);
  return count;
}

DocumentCount CountWithPoppler(int fd) {
  PageFacts none;
  return CountWithPopplerFacts(fd, 0, none);
}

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
