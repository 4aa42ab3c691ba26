// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/engines/PopplerCount.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <Object.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <goo/gfile.h>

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

}  // namespace

DocumentCount CountWithPoppler(int fd) {
  EnsurePopplerReady();
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return Damaged();
  // The file outlives the document, which reads through it until destroyed.
  const std::unique_ptr<GooFile> file = GooFile::open(own);
  if (!file) {
    ::close(own);
    return Damaged();
  }
  PDFDoc doc(new FileStream(file.get(), 0, false, file->size(), Object(objNull)));
  // A locked document crashes in getNumPages: ask isOk first.
  if (!doc.isOk()) {
    return DocumentCount{doc.getErrorCode() == errEncrypted ? DocumentCount::Kind::kPasswordRequired
                                                            : DocumentCount::Kind::kDamaged,
                         0, false, false};
  }
  XRef* xref = doc.getXRef();
  Object catalog = xref->getCatalog();
  if (!catalog.isDict()) return Damaged();
  const Object rootRef = catalog.dictLookupNF("Pages").copy();
  Object root = catalog.dictLookup("Pages");
  if (!root.isDict()) return Damaged();
  const Object count = root.dictLookup("Count");
  const long stated = StatedCount(count, xref);
  if (stated > 0) return DocumentCount{DocumentCount::Kind::kCounted, stated, false, false};
  return WalkPageLeaves(xref, rootRef, std::move(root), xref->getNumObjects());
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
