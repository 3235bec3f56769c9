#!/usr/bin/python3
"""Writes the benchmark inputs: an .xlsx of ROWS x 10 cells (numbers, dates, shared and
inline strings, booleans) and an XML file of ROWS records, both deterministic.

    gen_workbook.py xlsx PATH [ROWS]
    gen_workbook.py xls PATH [ROWS]     (xlwt; at most 65,535 rows, the format's limit)
    gen_workbook.py xml PATH [ROWS]

The sheet part is written straight through zipfile as a stream, so a million rows take
seconds rather than the minutes a workbook library needs."""
import sys
import zipfile

kind, path = sys.argv[1], sys.argv[2]
rows = int(sys.argv[3]) if len(sys.argv) > 3 else 1_000_000
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
POOL = 1000


def col(n):
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def xlsx():
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("[Content_Types].xml", '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr("_rels/.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % REL)
        z.writestr("xl/_rels/workbook.xml.rels",
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
                   '<Relationship Id="rId2" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
                   '<Relationship Id="rId3" Type="%s/styles" Target="styles.xml"/></Relationships>' % (REL, REL, REL))
        z.writestr("xl/workbook.xml", '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Data" sheetId="1" '
                   'r:id="rId1"/></sheets></workbook>' % (MAIN, REL))
        z.writestr("xl/styles.xml", '<styleSheet xmlns="%s"><numFmts count="1"><numFmt numFmtId="164" '
                   'formatCode="#,##0.00"/></numFmts><cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="164"/>'
                   '<xf numFmtId="14"/><xf numFmtId="22"/></cellXfs></styleSheet>' % MAIN)
        z.writestr("xl/sharedStrings.xml", '<sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' % (
            MAIN, POOL, POOL, "".join("<si><t>shared text %d</t></si>" % i for i in range(POOL))))
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
            f.write(('<worksheet xmlns="%s"><sheetData>' % MAIN).encode())
            buf = []
            for r in range(1, rows + 1):
                buf.append(
                    '<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="B{r}" s="1"><v>{b}</v></c>'
                    '<c r="C{r}" s="2"><v>{d}</v></c><c r="D{r}" s="3"><v>{dt}</v></c>'
                    '<c r="E{r}" t="s"><v>{s}</v></c><c r="F{r}" t="inlineStr"><is><t>inline {r}</t></is></c>'
                    '<c r="G{r}" t="b"><v>{bo}</v></c><c r="H{r}"><v>{h}</v></c>'
                    '<c r="I{r}" t="s"><v>{s2}</v></c><c r="J{r}"><v>{j}</v></c></row>'.format(
                        r=r, b=r * 1.25 + 0.005, d=40000 + r % 20000, dt=40000 + (r % 20000) + (r % 86400) / 86400,
                        s=r % POOL, bo=r % 2, h=(r * 7919) % 1000003 / 7, s2=(r * 31) % POOL, j=-r))
                if len(buf) == 2000:
                    f.write("".join(buf).encode())
                    buf = []
            f.write(("".join(buf) + "</sheetData></worksheet>").encode())


def xml():
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<export>\n <rows>\n')
        buf = []
        for r in range(1, rows + 1):
            buf.append('  <row>\n   <id>%d</id>\n   <name>name %d</name>\n   <amount>%.2f</amount>\n'
                       '   <when>2024-01-%02d 10:00:00</when>\n   <note><![CDATA[a<b & %d]]></note>\n  </row>\n'
                       % (r, r, r * 1.25, r % 28 + 1, r))
            if len(buf) == 5000:
                f.write("".join(buf))
                buf = []
        f.write("".join(buf) + " </rows>\n</export>\n")


def xls():
    import datetime
    import xlwt
    wb = xlwt.Workbook()
    ws = wb.add_sheet("Data")
    money = xlwt.easyxf(num_format_str="#,##0.00")
    day = xlwt.easyxf(num_format_str="m/d/yyyy")
    stamp = xlwt.easyxf(num_format_str="m/d/yyyy h:mm")
    start = datetime.datetime(2009, 7, 6)
    for r in range(1, min(rows, 65535) + 1):
        ws.write(r - 1, 0, r)
        ws.write(r - 1, 1, r * 1.25 + 0.005, money)
        ws.write(r - 1, 2, (start + datetime.timedelta(days=r % 20000)).date(), day)
        ws.write(r - 1, 3, start + datetime.timedelta(days=r % 20000, seconds=r % 86400), stamp)
        ws.write(r - 1, 4, "shared text %d" % (r % POOL))
        ws.write(r - 1, 5, "text %d" % r)
        ws.write(r - 1, 6, r % 2 == 1)
        ws.write(r - 1, 7, (r * 7919) % 1000003 / 7)
        ws.write(r - 1, 8, "shared text %d" % ((r * 31) % POOL))
        ws.write(r - 1, 9, -r)
    wb.save(path)


{"xlsx": xlsx, "xls": xls}.get(kind, xml)()
