#!/usr/bin/python3
"""Writes the .xls files the workbook tests read into the folder given as the argument,
record by record, so that each holds exactly what a test needs: a compound-file container
of our own (512-byte sectors, one FAT sector) around BIFF8 and BIFF5 workbook streams, and
BIFF4 and BIFF2 worksheets as bare streams. Damaged variants come from the same bytes."""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def rec(rid, data=b""):
    return struct.pack("<HH", rid, len(data)) + data


# ---- compound file ------------------------------------------------------------------

END, FREE, FATSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD


def dir_entry(name, kind, start, size, right=FREE, child=FREE):
    encoded = (name + "\0").encode("utf-16-le") if name else b""
    return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1) +
            struct.pack("<III", FREE, right, child) + b"\0" * 16 + b"\0" * 4 + b"\0" * 16 +
            struct.pack("<II", start, size) + b"\0" * 4)


def compound(streams, loop=False):
    """streams: [(name, bytes)], each padded to 4096 bytes or more so that it lies in
    ordinary sectors. loop: the first stream's chain points back to its start."""
    sectors = []
    fat = []
    entries = []
    for i, (name, data) in enumerate(streams):
        size = len(data)
        data = data.ljust(max(4096, (size + 511) // 512 * 512), b"\0")
        start = len(sectors)
        count = len(data) // 512
        for k in range(count):
            sectors.append(data[k * 512:(k + 1) * 512])
            fat.append(start + k + 1 if k + 1 < count else END)
        if loop and i == 0:
            fat[start + 1] = start
        entries.append((name, start, max(size, 4096)))
    dir_sector = len(sectors)
    directory = dir_entry("Root Entry", 5, END, 0, child=1)
    for i, (name, start, size) in enumerate(entries):
        directory += dir_entry(name, 2, start, size, right=i + 2 if i + 1 < len(entries) else FREE)
    sectors.append(directory.ljust(512, b"\0"))
    fat.append(END)
    fat_sector = len(sectors)
    fat.append(FATSECT)
    assert len(fat) <= 128
    sectors.append(struct.pack("<%dI" % len(fat), *fat).ljust(512, b"\xff"))
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) +
              b"\0" * 6 + struct.pack("<IIIIIIIII", 0, 1, dir_sector, 0, 4096, END, 0, END, 0) +
              struct.pack("<I", fat_sector) + b"\xff" * (109 * 4 - 4))
    assert len(header) == 512
    return header + b"".join(sectors)


# ---- BIFF8 --------------------------------------------------------------------------


def bof8(kind):
    return rec(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))


def ustr(text, count16=True):
    """An XLUnicodeString: compressed when every character fits in one byte."""
    try:
        body, flag = text.encode("latin-1"), 0
    except UnicodeEncodeError:
        body, flag = text.encode("utf-16-le"), 1
    count = len(text) if flag == 0 else len(body) // 2
    return (struct.pack("<H", count) if count16 else struct.pack("<B", count)) + bytes([flag]) + body


def xf8(ifmt):
    return rec(0x00E0, struct.pack("<HH", 0, ifmt) + b"\0" * 16)


def cell(rid, row, col, xf, payload):
    return rec(rid, struct.pack("<HHH", row, col, xf) + payload)


def number(row, col, xf, v):
    return cell(0x0203, row, col, xf, struct.pack("<d", v))


def rk_int(v, div100=False):
    return ((v << 2) | 2 | (1 if div100 else 0)) & 0xFFFFFFFF


def rk_double(v):
    bits = struct.unpack("<Q", struct.pack("<d", v))[0]
    assert bits & 0xFFFFFFFF == 0
    return bits >> 32


def formula(row, col, xf, result):
    return cell(0x0006, row, col, xf, result + struct.pack("<HI", 0, 0) + struct.pack("<H", 3) + b"\x1e\x01\x00")


def special(kind, value=0):
    return struct.pack("<BBBBHH", kind, 0, value, 0, 0, 0xFFFF)


def sst_records():
    """The strings, with the record cut inside a string's characters (the CONTINUE
    switches from compressed to UTF-16), and a string beginning right at a CONTINUE."""
    strings = ["id", "name", "amount", "when", "elapsed", "share", "code", "flag", "007", "Hidden text"]
    head = b"".join(ustr(s) for s in strings)
    split = "continued across records: " + "x" * 20
    rich = struct.pack("<HBH", 4, 0x08, 1) + b"rich" + struct.pack("<HH", 0, 0)
    ext = struct.pack("<HBI", 3, 0x04, 4) + b"ext" + b"\x01\x02\x03\x04"
    total = len(strings) + 4
    first = struct.pack("<II", total, total) + head + rich + ext + struct.pack("<HB", len(split) + 2, 0) + \
        split[:10].encode("latin-1")
    # The rest of `split` and two more characters stored as UTF-16 (a new flags byte first).
    cont1 = b"\x01" + (split[10:] + "\u00e9\u4e2d").encode("utf-16-le")
    cont2 = ustr("starts a CONTINUE")
    return rec(0x00FC, first) + rec(0x003C, cont1) + rec(0x003C, cont2), strings + [
        "rich", "ext", split + "\u00e9\u4e2d", "starts a CONTINUE"]


def biff8_book(date1904=False, filepass=False, sst_index_bad=False):
    sst, strings = sst_records()
    s = {v: i for i, v in enumerate(strings)}

    def label(row, col, text, xf=0):
        return cell(0x00FD, row, col, xf, struct.pack("<I", s[text]))

    data = bof8(0x0010) + b"".join([
        label(0, 0, "id"), label(0, 1, "name"), label(0, 2, "amount"), label(0, 3, "when"),
        label(0, 4, "elapsed"), label(0, 5, "share"), label(0, 6, "code"), label(0, 7, "flag"),
        number(1, 0, 0, 1), label(1, 1, "continued across records: " + "x" * 20 + "\u00e9\u4e2d"),
        number(1, 2, 5, 2.675), number(1, 3, 1, 45000.25), number(1, 4, 2, 10 + (15 * 3600 + 610) / 86400),
        cell(0x027E, 1, 5, 3, struct.pack("<I", rk_double(0.25))), label(1, 6, "007", 4),
        cell(0x0205, 1, 7, 0, b"\x01\x00"),
        rec(0x00BD, struct.pack("<HH", 2, 0) + struct.pack("<HI", 0, rk_int(7)) + struct.pack("<HI", 0, rk_int(150, True)) +
            struct.pack("<HI", 3, rk_double(0.5)) + struct.pack("<H", 2)),
        cell(0x0204, 2, 3, 0, ustr("label \u00fc")),
        # An embedded chart: its records are not cells of the sheet.
        bof8(0x0020), number(0, 0, 0, 999), rec(0x000A),
        formula(3, 0, 0, struct.pack("<d", 42)), formula(3, 1, 0, special(0)), rec(0x0207, ustr("text result")),
        formula(3, 2, 0, special(1, 1)), formula(3, 3, 0, special(2, 0x07)),
        formula(3, 4, 0, special(0)), rec(0x04BC, b"\0" * 10), rec(0x0207, ustr("after a shared formula")),
        formula(3, 5, 0, special(3)),
        # A row of formulas only, after an empty row.
        formula(5, 0, 5, struct.pack("<d", 3)), formula(5, 1, 1, struct.pack("<d", 45000)),
        rec(0x000A),
    ])
    if sst_index_bad:
        data = data[:20] + cell(0x00FD, 0, 0, 0, struct.pack("<I", 99)) + data[20:]
    chart = bof8(0x0020) + rec(0x1002, b"\0" * 16) + rec(0x000A)
    hidden = bof8(0x0010) + label(0, 0, "Hidden text") + rec(0x000A)
    order = bof8(0x0010) + b"".join([number(1, 0, 0, 21), number(0, 1, 0, 12), number(0, 0, 0, 11),
                                      number(1, 0, 0, 22)]) + rec(0x000A)
    sheets = [("Data", 0, 0, data), ("Chart1", 0, 2, chart), ("Hidden", 1, 0, hidden), ("Order", 0, 0, order)]

    def globals_(offsets):
        parts = [bof8(0x0005)]
        if filepass:
            parts.append(rec(0x002F, b"\0" * 54))
        parts += [rec(0x0042, struct.pack("<H", 1200)), rec(0x0022, struct.pack("<H", 1 if date1904 else 0)),
                  rec(0x041E, struct.pack("<H", 164) + ustr("[hh]:mm:ss")),
                  rec(0x041E, struct.pack("<H", 165) + ustr("yyyy-mm-dd"))]
        # XF 0 General, 1 m/d/yyyy, 2 elapsed, 3 percent, 4 text, 5 "0.00".
        parts += [xf8(0), xf8(14), xf8(164), xf8(9), xf8(49), xf8(2)]
        for (name, state, kind, _), off in zip(sheets, offsets):
            parts.append(rec(0x0085, struct.pack("<IBB", off, state, kind) + ustr(name, False)))
        parts.append(rec(0x01AE, struct.pack("<HH", len(sheets), 0x0401)))
        parts.append(rec(0x0017, struct.pack("<HHhh", 2, 0, 0, 0) + struct.pack("<Hhh", 0, 3, 3)))
        # Block: Data!$B$2:$D$3; Cols: Data!$A:$B; Other: on the sheet "Order", local to it.
        for name, ixti, area, itab in [("Block", 0, (1, 2, 1, 3), 0), ("Cols", 0, (0, 65535, 0, 1), 0),
                                       ("Local", 1, (0, 1, 0, 1), 4)]:
            rgce = b"\x3b" + struct.pack("<HHHHH", ixti, area[0], area[1], area[2], area[3])
            parts.append(rec(0x0018, struct.pack("<HBBHHH", 0, 0, len(name), len(rgce), 0, itab) + b"\0" * 4 +
                             b"\0" + name.encode() + rgce))
        parts.append(sst)
        parts.append(rec(0x000A))
        return b"".join(parts)

    size = len(globals_([0] * len(sheets)))
    offsets = []
    for _, _, _, body in sheets:
        offsets.append(size)
        size += len(body)
    return globals_(offsets) + b"".join(body for _, _, _, body in sheets)


# ---- BIFF5 --------------------------------------------------------------------------


def bof5(kind):
    return rec(0x0809, struct.pack("<HHHH", 0x0500, kind, 0x0DBB, 0x07CC))


def biff5_book():
    cp = "cp1251"
    sheet_name = "\u041b\u0438\u0441\u04421"  # "Лист1"
    body = bof5(0x0010) + b"".join([
        cell(0x0204, 0, 0, 0, struct.pack("<H", 6) + "\u041f\u0440\u0438\u0432\u0435\u0442".encode(cp)),
        number(0, 1, 1, 0.5), cell(0x027E, 1, 0, 0, struct.pack("<I", rk_int(-3))),
        formula(1, 1, 0, special(0)), rec(0x0207, struct.pack("<H", 3) + "\u0434\u0430!".encode(cp)),
    ]) + rec(0x000A)

    def globals_(offset):
        name = sheet_name.encode(cp)
        rgce = b"\x3b" + struct.pack("<h", -1) + b"\0" * 8 + struct.pack("<HHHHBB", 0, 0, 0, 1, 0, 1)
        return b"".join([
            bof5(0x0005), rec(0x0042, struct.pack("<H", 1251)),
            rec(0x041E, struct.pack("<HB", 164, 6) + b"0.000%"),
            rec(0x00E0, struct.pack("<HH", 0, 0) + b"\0" * 12), rec(0x00E0, struct.pack("<HH", 0, 164) + b"\0" * 12),
            rec(0x0085, struct.pack("<IBBB", offset, 0, 0, len(name)) + name),
            rec(0x0018, struct.pack("<HBBHHHBBBB", 0, 0, 3, len(rgce), 0, 0, 0, 0, 0, 0) + b"Top" + rgce),
            rec(0x000A)])

    return globals_(len(globals_(0))) + body


# ---- BIFF4 and BIFF2 worksheets ------------------------------------------------------


def biff4_sheet():
    fmt = [b"General", b"0.00", b"m/d/yyyy", b"@"]
    parts = [rec(0x0409, struct.pack("<HHH", 0, 0x0010, 0)), rec(0x0042, struct.pack("<H", 1252))]
    parts += [rec(0x041E, struct.pack("<HB", 0, len(f)) + f) for f in fmt]
    parts += [rec(0x0443, bytes([0, i]) + b"\0" * 10) for i in range(len(fmt))]
    parts += [
        cell(0x0204, 0, 0, 0, struct.pack("<H", 4) + "caf\u00e9".encode("cp1252")),
        number(0, 1, 1, 3.14159), cell(0x027E, 1, 0, 2, struct.pack("<I", rk_int(45000))),
        cell(0x0205, 1, 1, 0, b"\x00\x00"),
        cell(0x0406, 2, 0, 0, struct.pack("<d", 12.5) + struct.pack("<HH", 0, 0)),
        cell(0x0406, 2, 1, 3, special(0) + struct.pack("<HH", 0, 0)), rec(0x0207, struct.pack("<H", 2) + b"ok"),
        rec(0x000A)]
    return b"".join(parts)


def biff4_workbook():
    """Two sheets in one stream after the globals that list them, each with its own formats."""
    def sheet(fmt, extra):
        parts = [rec(0x0409, struct.pack("<HHH", 0, 0x0010, 0))]
        parts += [rec(0x041E, struct.pack("<HB", 0, len(f)) + f) for f in [b"General", fmt]]
        parts += [rec(0x0443, bytes([0, i]) + b"\0" * 10) for i in range(2)]
        return b"".join(parts + [number(0, 0, 1, 1.25), extra, rec(0x000A)])

    sheets = [(b"First", 0, sheet(b"0.0", b"")), (b"Second", 1, sheet(b"0.000", cell(0x0204, 0, 1, 0, b"\x02\x00ok")))]

    def globals_(offsets):
        parts = [rec(0x0409, struct.pack("<HHH", 0, 0x0100, 0)), rec(0x0042, struct.pack("<H", 1252))]
        for (name, state, _), off in zip(sheets, offsets):
            parts.append(rec(0x008F, struct.pack("<IBBB", off, state, 0, len(name)) + name))
        return b"".join(parts + [rec(0x000A)])

    at = len(globals_([0, 0]))
    offsets = [at, at + len(sheets[0][2])]
    return globals_(offsets) + b"".join(body for _, _, body in sheets)


def biff2_sheet():
    def attr(fmt):
        return bytes([0, fmt, 0])

    parts = [rec(0x0009, struct.pack("<HH", 2, 0x0010)), rec(0x001E, b"\x07General"), rec(0x001E, b"\x030.0"),
             rec(0x0004, struct.pack("<HH", 0, 0) + attr(0) + b"\x02hi"),
             rec(0x0002, struct.pack("<HH", 0, 1) + attr(0) + struct.pack("<H", 65535)),
             rec(0x0003, struct.pack("<HH", 1, 0) + attr(1) + struct.pack("<d", 2.25)),
             rec(0x0005, struct.pack("<HH", 1, 1) + attr(0) + b"\x01\x00"),
             rec(0x000A)]
    return b"".join(parts)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


book = biff8_book()
write("biff8.xls", compound([("Workbook", book)]))
write("mac1904.xls", compound([("Workbook", biff8_book(date1904=True))]))
write("biff5.xls", compound([("Book", biff5_book())]))
# The dual format: a BIFF5 copy first in the directory, the BIFF8 workbook after it.
write("dual.xls", compound([("Book", biff5_book()), ("Workbook", book)]))
write("biff4.xls", biff4_sheet())
write("biff2.xls", biff2_sheet())
write("biff4w.xls", biff4_workbook())

# Damaged and refused files.
write("encrypted.xls", compound([("Workbook", biff8_book(filepass=True))]))
write("encrypted_xlsx.xlsx", compound([("EncryptionInfo", b"\0" * 64), ("EncryptedPackage", b"\0" * 64)]))
write("bad_sst_index.xls", compound([("Workbook", biff8_book(sst_index_bad=True))]))
write("sector_loop.xls", compound([("Workbook", book)], loop=True))
# A NUMBER record claiming more bytes than its stream holds.
at = book.index(struct.pack("<HH", 0x0203, 14))
write("long_record.xls", compound([("Workbook", book[:at] + struct.pack("<HH", 0x0203, 0xFFF0) + book[at + 4:])]))
# The SST's last string announced longer than the records carry.
at = book.index(struct.pack("<H", len("starts a CONTINUE")) + b"\0starts")
write("short_continue.xls", compound([("Workbook", book[:at] + struct.pack("<H", 4000) + book[at + 2:])]))
# A sheet said to begin beyond the stream.
at = book.index(struct.pack("<HH", 0x0085, 12))
write("sheet_offset.xls", compound([("Workbook", book[:at + 4] + struct.pack("<I", 0x7FFFFFF0) + book[at + 8:])]))
full = compound([("Workbook", book)])
for cut in (300, 1100, len(full) - 2000, len(full) - 7):
    write("cut_%d.xls" % cut, full[:cut])
raw = biff4_sheet()
for cut in (12, 40, len(raw) - 4):
    write("cut_biff4_%d.xls" % cut, raw[:cut])
