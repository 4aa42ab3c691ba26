// SPDX-License-Identifier: GPL-3.0-or-later
// What the worker learns about one document: a page count, or why there is none.
#pragma once

namespace quorvel::engines {

struct DocumentCount {
  enum class Kind { kCounted, kDamaged, kPasswordRequired };
  Kind kind = Kind::kDamaged;
  long pages = 0;                     // kCounted only
  bool answeredByFastEngine = false;  // the full parser was not needed
  bool leafWalk = false;              // the root's /Count could not be right: leaves counted
};

}  // namespace quorvel::engines
