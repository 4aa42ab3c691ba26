// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/EarlyCounts.h"

namespace quorvel {

EarlyCounts::EarlyCounts(PageCountSource& inner, std::size_t limit) : inner_(inner), limit_(limit) {
  early_.reserve(limit);
}

EarlyCounts::~EarlyCounts() { AbandonUntaken(); }

bool EarlyCounts::Start(const std::string& path) {
  if (waiting_ >= limit_) return false;
  early_.emplace(path, inner_.Begin(path));
  ++waiting_;
  return true;
}

void EarlyCounts::AbandonUntaken() {
  for (const auto& [path, count] : early_) inner_.Abandon(count);
  early_.clear();
  waiting_ = 0;
}

void EarlyCounts::SetFactsWanted(FactsWanted wanted) {
  // Counts started for other facts would give rows the wrong ones.
  if (wanted != wanted_) AbandonUntaken();
  wanted_ = wanted;
  inner_.SetFactsWanted(wanted);
}

bool EarlyCounts::Foresee(const std::string& path) {
  // A file counted early is never begun beneath again: nothing to get ready for.
  return early_.count(path) != 0 || inner_.Foresee(path);
}

PendingCount EarlyCounts::Begin(const std::string& path) {
  auto it = early_.find(path);
  if (it == early_.end()) return inner_.Begin(path);
  const PendingCount count = it->second;
  early_.erase(it);
  --waiting_;
  return count;
}

void EarlyCounts::DropAbandonedWork() {
  AbandonUntaken();
  inner_.DropAbandonedWork();
}

}  // namespace quorvel
