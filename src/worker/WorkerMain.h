// The parser process: counts the pages of each path it is sent with poppler.
#pragma once

namespace quorvel::worker {

int WorkerMain(int argc, char** argv);

}  // namespace quorvel::worker
