// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>

#include "worker/WorkerMain.h"

int main(int argc, char** argv) {
  ::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails a write instead of killing the worker
  return quorvel::worker::WorkerMain(argc, argv);
}
