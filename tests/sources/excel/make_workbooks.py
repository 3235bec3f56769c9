#!/usr/bin/python3
"""Writes the workbooks the Excel tests read into the folder given as the argument:
openpyxl for what writers emit, xlwt for .xls, zipfile over hand-written parts for what
writers never emit (cells without r, the strict namespace, _xHHHH_ escapes, rich text
with phonetic runs, t="d", damaged content)."""
import datetime
import os
import sys
import zipfile

import openpyxl
import xlwt
from openpyxl.workbook.defined_name import DefinedName

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def openpyxl_books():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["id", "name", "amount", "when"])
    for i in range(1, 10):
        ws.append([i, "name %d" % i, i * 1.005 + 1.67, datetime.datetime(2023, 3, i, 6, 30)])
    for row in ws.iter_rows(min_row=2):
        row[2].number_format = "0.00"
        row[3].number_format = "yyyy-mm-dd hh:mm"
    ws["B12"] = "after a gap"
    wb.create_sheet("Secret").append(["hidden"])
    wb["Secret"].sheet_state = "hidden"
    dotted = wb.create_sheet("my.sheet")
    for r in range(1, 5):
        dotted.append(["r%dc%d" % (r, c) for c in range(1, 5)])
    wide = wb.create_sheet("Wide")
    wide["A1"] = "x"
    wide["E2"] = "far"
    wb.create_sheet("Empty")
    # Block: B3:D10 on Data, scoped to the workbook; Inner: C2:D3 on my.sheet, scoped to it.
    wb.defined_names.append(DefinedName("Block", attr_text="Data!$B$3:$D$10"))
    wb.defined_names.append(DefinedName("Cols", attr_text="Data!$A:$B"))
    wb.defined_names.append(DefinedName("Hidden", attr_text="Data!$A$1:$A$2", hidden=True))
    inner = DefinedName("Inner", attr_text="'my.sheet'!$C$2:$D$3", localSheetId=2)
    wb.defined_names.append(inner)
    wb.save(os.path.join(out, "book.xlsx"))

    mac = openpyxl.Workbook()
    mac.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    ws = mac.active
    ws.title = "Dates"
    ws["A1"] = datetime.date(2023, 3, 15)
    ws["A1"].number_format = "m/d/yyyy"
    mac.save(os.path.join(out, "mac1904.xlsx"))


def xls_book():
    wb = xlwt.Workbook()
    ws = wb.add_sheet("People")
    for r, row in enumerate([["id", "name"], [1, "Ann"], [2.5, "Bob"]]):
        for c, v in enumerate(row):
            ws.write(r, c, v)
    other = wb.add_sheet("Other")
    other.write(0, 0, "x")
    # Number formats, dates, elapsed times, booleans and text as xlwt writes them.
    other.write(1, 0, 2.675, xlwt.easyxf(num_format_str="0.00"))
    other.write(1, 1, datetime.date(2023, 3, 15), xlwt.easyxf(num_format_str="yyyy-mm-dd"))
    other.write(1, 2, 10 + (15 * 3600 + 610) / 86400, xlwt.easyxf(num_format_str="[hh]:mm:ss"))
    other.write(1, 3, True)
    other.write(1, 4, "gr\u00fc\u00dfe \u4e2d")
    wb.save(os.path.join(out, "people.xls"))


CT = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
      'content-types"/>')


def package(name, workbook, sheets, strings=None, styles=None, strict=False, extra=None, rels_case="xl"):
    rel = ("http://purl.oclc.org/ooxml/officeDocument/relationships" if strict
           else "http://schemas.openxmlformats.org/officeDocument/2006/relationships")
    with zipfile.ZipFile(os.path.join(out, name), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CT)
        z.writestr("_rels/.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/officeDocument" Target="%s/workbook.xml"/>'
                   '</Relationships>' % (rel, rels_case))
        rels = ['<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>' % (i + 1, rel, i + 1)
                for i in range(len(sheets))]
        if strings is not None:
            rels.append('<Relationship Id="rS" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % rel)
            z.writestr("xl/sharedStrings.xml", strings)
        if styles is not None:
            rels.append('<Relationship Id="rT" Type="%s/styles" Target="/xl/styles.xml"/>' % rel)
            z.writestr("xl/styles.xml", styles)
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s'
                   '</Relationships>' % "".join(rels))
        z.writestr("xl/workbook.xml", workbook)
        for i, s in enumerate(sheets):
            z.writestr("xl/worksheets/sheet%d.xml" % (i + 1), s)
        for k, v in (extra or {}).items():
            z.writestr(k, v)


MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
STRICT = "http://purl.oclc.org/ooxml/spreadsheetml/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
RSTRICT = "http://purl.oclc.org/ooxml/officeDocument/relationships"


def workbook(ns, rns, names, date1904=False):
    pr = '<workbookPr date1904="1"/>' if date1904 else ""
    sheets = "".join('<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (n, i + 1, i + 1) for i, n in enumerate(names))
    return '<workbook xmlns="%s" xmlns:r="%s">%s<sheets>%s</sheets></workbook>' % (ns, rns, pr, sheets)


def sheet(ns, rows):
    return '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (ns, rows)


def handmade():
    strings = ('<sst xmlns="%s"><si><t>plain</t></si>'
               '<si><r><t>rich </t></r><r><rPr><b/></rPr><t>text</t></r><rPh sb="0" eb="1"><t>PHONETIC</t></rPh></si>'
               '<si><t>line_x000D__x000A_break _x005F_x0041_ _xD83D__xDE00_</t></si>'
               '<si><t></t></si></sst>' % MAIN)
    styles = ('<styleSheet xmlns="%s"><numFmts count="1"><numFmt numFmtId="164" formatCode="0.000"/></numFmts>'
              '<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="22"/>'
              '</cellXfs></styleSheet>' % MAIN)
    rows = ('<row r="1"><c t="s"><v>0</v></c><c t="s"><v>1</v></c><c t="s"><v>2</v></c></row>'
            '<row><c t="inlineStr"><is><t>inline</t></is></c><c t="b"><v>1</v></c><c t="e"><v>#DIV/0!</v></c>'
            '<c t="str"><f>A1&amp;"x"</f><v>plainx</v></c></row>'
            '<row r="4"><c r="A4" s="1"><v>60</v></c><c r="B4" s="2"><v>2.5</v></c>'
            '<c r="C4" t="d" s="3"><v>2024-02-29T13:45:00</v></c><c r="D4" t="b"><v>0</v></c></row>'
            '<row r="5"><c r="C5" t="s"><v>3</v></c><c r="D5" s="1"/></row>')
    package("handmade.xlsx", workbook(MAIN, R, ["Cells"]), [sheet(MAIN, rows)], strings, styles)
    srows = '<row r="1"><c r="A1"><v>1.5</v></c><c r="B1" t="inlineStr"><is><t>strict</t></is></c></row>'
    package("strict.xlsx", workbook(STRICT, RSTRICT, ["S"], date1904=True), [sheet(STRICT, srows)], strict=True,
            rels_case="XL")
    bad = '<row r="1"><c r="A1" t="s"><v>7</v></c></row>'
    package("bad_sst.xlsx", workbook(MAIN, R, ["S"]), [sheet(MAIN, '<row r="1"><c r="A1"><v>1</v></c></row>' + bad
                                                            .replace('r="1"', 'r="2"').replace("A1", "A2"))],
            '<sst xmlns="%s"><si><t>only</t></si></sst>' % MAIN)
    # Rows that go back, a cell lying in the row element before its own, a row that comes
    # again with a cell at a position already filled (the later one stands).
    back = ('<row r="1"><c r="A1"><v>1</v></c></row><row r="3"><c r="A3"><v>3</v></c></row>'
            '<row r="2"><c r="A2"><v>2</v></c><c r="B2"><v>22</v></c></row>')
    lies = ('<row r="1"><c r="A1"><v>1</v></c></row><row r="3"><c r="A4"><v>41</v></c></row>'
            '<row r="4"><c r="B4"><v>42</v></c></row>')
    again = ('<row r="2"><c r="A2"><v>1</v></c><c r="B2"><v>2</v></c></row>'
             '<row r="2"><c><v>9</v></c><c r="C2"><v>3</v></c></row><row r="1"><c r="B1"><v>0</v></c></row>')
    package("disorder.xlsx", workbook(MAIN, R, ["Back", "Lies", "Again"]),
            [sheet(MAIN, back), sheet(MAIN, lies), sheet(MAIN, again)])
    # One cell's text past the limit, inline and shared; the cells before it are fine.
    big = "x" * (5 << 20)
    package("long_inline.xlsx", workbook(MAIN, R, ["S"]),
            [sheet(MAIN, '<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="B2" t="inlineStr"><is><t>%s</t>'
                         '</is></c></row>' % big)])
    package("long_shared.xlsx", workbook(MAIN, R, ["S"]),
            [sheet(MAIN, '<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="3"><c r="C3" t="s"><v>1</v></c></row>')],
            '<sst xmlns="%s"><si><t>short</t></si><si><t>%s</t></si></sst>' % (MAIN, big))
    # A DOCTYPE declaring an entity: read, and the parser's document for it freed.
    package("doctype.xlsx", workbook(MAIN, R, ["S"]),
            ['<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY who "entity">]>' +
             sheet(MAIN, '<row r="1"><c r="A1" t="inlineStr"><is><t>&who;</t></is></c></row>')])
    package("malformed.xlsx", workbook(MAIN, R, ["S"]), [sheet(MAIN, '<row r="1"><c r="A1"><v>1</v></c></row>'
                                                               '<row r="2"><c r="A2"><v>2</v></c')])
    with zipfile.ZipFile(os.path.join(out, "binary.xlsb"), "w") as z:
        z.writestr("[Content_Types].xml", CT)
        z.writestr("_rels/.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.bin"/></Relationships>' % R)
        z.writestr("xl/workbook.bin", b"\x83\x01\x00")
    # A sheet part of 300 MB of blanks packed to well under a megabyte.
    with zipfile.ZipFile(os.path.join(out, "bomb.xlsx"), "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("[Content_Types].xml", CT)
        z.writestr("_rels/.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % R)
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % R)
        z.writestr("xl/workbook.xml", workbook(MAIN, R, ["S"]))
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
            f.write(('<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1"><v>1</v></c></row>' % MAIN).encode())
            blanks = b" " * (1 << 20)
            for _ in range(300):
                f.write(blanks)
            f.write(b"</sheetData></worksheet>")
    # A sheet part whose directory entries claim 300 MB behind a few bytes: refused on
    # what the archive declares, before anything is inflated.
    name = os.path.join(out, "declared.xlsx")
    package("declared.xlsx", workbook(MAIN, R, ["S"]), [sheet(MAIN, '<row r="1"><c r="A1"><v>1</v></c></row>')])
    data = bytearray(open(name, "rb").read())
    with zipfile.ZipFile(name) as z:
        info = z.getinfo("xl/worksheets/sheet1.xml")
    claimed = (300 << 20).to_bytes(4, "little")
    data[info.header_offset + 22:info.header_offset + 26] = claimed
    at = 0
    while True:
        at = data.find(b"PK\x01\x02", at)
        if at < 0:
            break
        length = int.from_bytes(data[at + 28:at + 30], "little")
        if data[at + 46:at + 46 + length] == b"xl/worksheets/sheet1.xml":
            data[at + 24:at + 28] = claimed
        at += 4
    open(name, "wb").write(bytes(data))
    with open(os.path.join(out, "not_a_workbook.xlsx"), "w") as f:
        f.write("just text\n")
    with open(os.path.join(out, "cut.xlsx"), "wb") as f:
        data = open(os.path.join(out, "handmade.xlsx"), "rb").read()
        f.write(data[: len(data) // 2])


openpyxl_books()
xls_book()
handmade()
