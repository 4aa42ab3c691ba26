#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Small files whose pages have boxes and rotations of every kind, for the engine
differential to mutate: the page-size walk is compared with poppler only where pages
carry their own boxes. Run from this folder; the files are committed."""

TREE = [
    (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
    (2, b"<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 5 /MediaBox [0 0 595.28 841.89]"
        b" /Rotate 90 >>"),
    (3, b"<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 5 0 R] /Count 3"
        b" /CropBox [10 10 300.5 400] >>"),
    (4, b"<< /Type /Page /Parent 2 0 R /MediaBox [612 792 0 0] /Rotate -90 >>"),
    (5, b"<< /Type /Page /Parent 3 0 R >>"),
    (6, b"<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /CropBox [-5 -5 900 900]"
        b" /Rotate 450 >>"),
    (7, b"<< /Type /Page /Parent 2 0 R /Resources << >> >>"),
]
# Five leaves, page 5 listed twice: 5, 6, 5, 4, 7.


def classic(objects, count=b"/Count 5"):
    out = bytearray(b"%PDF-1.4\n")
    offsets = {}
    for num, text in objects:
        text = text.replace(b"/Count 5 /MediaBox", count + b" /MediaBox")
        offsets[num] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (num, text)
    size = max(offsets) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        out += b"%010d 00000 n \n" % offsets[num]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def object_stream(objects):
    """The catalog plain, the rest in one unfiltered object stream, a cross-reference
    stream (unfiltered) for all."""
    out = bytearray(b"%PDF-1.5\n")
    offsets = {}
    catalog = objects[0]
    offsets[1] = len(out)
    out += b"1 0 obj\n%s\nendobj\n" % catalog[1]
    header, body = b"", b""
    rest = objects[1:]
    for num, text in rest:
        header += b"%d %d " % (num, len(body))
        body += text + b"\n"
    stream_num = max(n for n, _ in objects) + 1
    data = header + body
    offsets[stream_num] = len(out)
    out += (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Length %d >>\nstream\n%s\nendstream\n"
            b"endobj\n" % (stream_num, len(rest), len(header), len(data), data))
    xref_num = stream_num + 1
    entries = bytearray(b"\x00\x00\x00\x00\x00\xff\xff")
    entries += b"\x01" + offsets[1].to_bytes(4, "big") + b"\x00\x00"
    for index, (num, _) in enumerate(rest):
        entries += b"\x02" + stream_num.to_bytes(4, "big") + index.to_bytes(2, "big")
    entries += b"\x01" + offsets[stream_num].to_bytes(4, "big") + b"\x00\x00"
    xref = len(out)
    entries += b"\x01" + xref.to_bytes(4, "big") + b"\x00\x00"
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Length %d >>\nstream\n"
            % (xref_num, xref_num + 1, len(entries)))
    out += entries + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def linearized(objects):
    """Object 8 the linearization dictionary; a first-page table for 1 and 8 right after
    it, the main table for 0-7 at the end, named by /T one byte early (on the line end
    before its first entry, as many writers put it) and by the first trailer's /Prev."""
    length, main_entries, prev = 0, 0, 0
    for _ in range(2):
        out = bytearray(b"%PDF-1.4\n")
        lin_at = len(out)
        out += (b"8 0 obj\n<< /Linearized 1 /L %010d /T %010d /H [0 0] /O 5 /E 0 /N 5 >>\n"
                b"endobj\n" % (length, main_entries - 1 if main_entries else 0))
        first_xref = len(out)
        trailer = b"trailer\n<< /Size 9 /Root 1 0 R /Prev %010d >>\n" % prev
        catalog_at = first_xref + len(b"xref\n1 1\n") + 20 + len(b"8 1\n") + 20 + len(trailer)
        out += b"xref\n1 1\n%010d 00000 n \n8 1\n%010d 00000 n \n" % (catalog_at, lin_at)
        out += trailer
        offsets = {}
        for num, text in objects:
            offsets[num] = len(out)
            out += b"%d 0 obj\n%s\nendobj\n" % (num, text)
        prev = len(out)
        out += b"xref\n0 8\n"
        main_entries = len(out)
        out += b"0000000000 65535 f \n"
        for num in range(1, 8):
            out += b"%010d 00000 n \n" % offsets[num]
        out += b"trailer\n<< /Size 8 >>\nstartxref\n%d\n%%%%EOF\n" % first_xref
        length = len(out)
    return bytes(out)


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


write("sizes-classic.pdf", classic(TREE))
write("sizes-count-too-low.pdf", classic(TREE, b"/Count 4"))
write("sizes-object-stream.pdf", object_stream(TREE))
write("sizes-linearized.pdf", linearized(TREE))
