#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Seeds for the page_facts and worker_frames targets: page facts and worker answers as the
worker writes them (native byte order, little-endian here). Run from this folder; the files
are committed."""
import struct

VERSION, SIZES, COLOUR = 1, 1, 2
MAGIC = 0x51564333
COUNTED, DAMAGED, PASSWORD, NOT_PDF, READ_ERROR = range(5)
LAST, FACTS, NOT_OPENED, STAMP = 1, 2, 4, 8


def facts(sizes=(), colour=None, unknown=(), stated=-1):
    flags = (SIZES if sizes else 0) | (COLOUR if colour is not None else 0)
    out = struct.pack("<BBqI", VERSION, flags, stated, len(sizes))
    for width, height, rotation, first, last in sizes:
        out += struct.pack("<ddHqq", width, height, rotation, first, last)
    colour = colour or []
    out += struct.pack("<I", len(colour)) + b"".join(struct.pack("<q", p) for p, _ in colour)
    out += struct.pack("<I", len(unknown)) + b"".join(struct.pack("<q", p) for p in unknown)
    return out + b"".join(struct.pack("<H", share) for _, share in colour)


def frame(verdict, sequence, pages=0, flags=0, stamp=None, page_facts=None):
    out = struct.pack("<IHHQq", MAGIC, verdict, flags | (STAMP if stamp else 0)
                      | (FACTS if page_facts is not None else 0), sequence, pages)
    if stamp:
        out += struct.pack("<QQqqq", *stamp)
    if page_facts is not None:
        out += struct.pack("<I", len(page_facts)) + page_facts
    return out


A4 = (595.28, 841.89, 0, 1, 2)
LETTER = (612.0, 792.0, 90, 3, 3)
STAMP_OF = (0x800000001, 1234, 4096, 1700000000123456789, 1700000000123456789)
SEEDS = {
    "page_facts/sizes.bin": facts(sizes=[A4, LETTER]),
    "page_facts/colour.bin": facts(colour=[(2, 1250), (5, 10000)], unknown=[3]),
    "page_facts/both.bin": facts(sizes=[A4], colour=[(1, 1)], stated=7),
    "page_facts/nothing.bin": facts(),
    # First byte: four files, colour and sizes asked for (see worker_frames_fuzz.cpp).
    "worker_frames/answers.bin": bytes([0x1B]) + frame(COUNTED, 0) + frame(COUNTED, 1, 3)
    + frame(COUNTED, 2, 2, stamp=STAMP_OF, page_facts=facts(sizes=[A4]))
    + frame(READ_ERROR, 3, flags=NOT_OPENED) + frame(NOT_PDF, 4, stamp=STAMP_OF, flags=LAST),
    "worker_frames/refusals.bin": bytes([0x06]) + frame(COUNTED, 0) + frame(DAMAGED, 1)
    + frame(PASSWORD, 2, stamp=STAMP_OF) + frame(COUNTED, 3, -1),
    "worker_frames/ends-early.bin": bytes([0x01]) + frame(COUNTED, 0) + frame(COUNTED, 1, 1)[:20],
}

for name, data in SEEDS.items():
    with open(name, "wb") as f:
        f.write(data)
