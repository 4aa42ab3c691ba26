// SPDX-License-Identifier: GPL-3.0-or-later
// The summary as one JSON document, for scripts: totals, status, folders (with their
// parent's index), sizes, colour tiers and the estimate when there are prices. Money and
// A4 equivalents are integers (minor units, hundredths) beside their decimal text.
#pragma once

#include <string>
#include <string_view>

#include "summary/PriceList.h"
#include "summary/SummaryModel.h"

namespace quorvel {

std::string SummaryJson(const Summary& summary, const PriceList* prices);

}  // namespace quorvel
