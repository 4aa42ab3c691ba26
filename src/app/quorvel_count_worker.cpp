// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/WorkerMain.h"

int main(int argc, char** argv) { return quorvel::worker::WorkerMain(argc, argv); }
