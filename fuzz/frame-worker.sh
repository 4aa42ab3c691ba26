#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The worker of worker_frames_fuzz: whatever it is asked, it answers with the bytes of the
# file named by QUORVEL_FUZZ_FRAMES on its socket (descriptor 3), and ends.
exec cat -- "$QUORVEL_FUZZ_FRAMES" >&3
