// SPDX-License-Identifier: GPL-3.0-or-later
// The parser process: counts the pages of each path it is sent and answers with one
// result frame each (see count/WorkerProtocol.h).
#pragma once

#include <string>

namespace quorvel::worker {

// Runs before the parser sees each path. Only the test worker sets one (to crash, hang
// or exhaust itself on purpose); the shipped worker passes none.
using BeforeParseHook = void (*)(const std::string& path);

int WorkerMain(int argc, char** argv, BeforeParseHook beforeParse = nullptr);

}  // namespace quorvel::worker
