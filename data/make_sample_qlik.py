#!/usr/bin/env python3
"""Writes a small sample QVX file and QVD file of sales, built by the formats' published
layout (no Qlik software needed), for the README's examples and for trying quillon.

  sales.qvx  QVX: an XML table header, a zero byte, then one record per sale, each record
             opened by the separator byte 30 and the file closed by 28; integers and the
             IEEE amount little-endian, texts counted (4-byte length) in UTF-8, a null
             flag byte before the nullable comment
  sales.qvd  QVD: an XML table header, then each field's symbol table and the records
             as bit-packed symbol numbers (bias -2 makes room for a null comment)

usage: make_sample_qlik.py DIR
"""

import os
import struct
import sys

SALES = [
    (1, "Müller GmbH", 1250.5, "2024-01-15", "first order"),
    (2, "O'Brien & Sons", 99.99, "2024-01-16", None),
    (3, "東京商事", 18000.0, "2024-02-01", 'said "urgent"'),
    (4, "Müller GmbH", -20.25, "2024-02-03", "refund, partial"),
    (5, "Αθήνα Α.Ε.", 310.0, "2024-03-10", "two\nlines"),
]
FIELDS = ["id", "customer", "amount", "day", "comment"]


def xml_text(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_qvx(path):
    def field(name, kind, extent, width, nulls="QVX_NULL_NEVER", codepage=None):
        cp = f"<CodePage>{codepage}</CodePage>" if codepage else ""
        return (f"<QvxFieldHeader><FieldName>{name}</FieldName><Type>{kind}</Type><Extent>{extent}</Extent>"
                f"<NullRepresentation>{nulls}</NullRepresentation><BigEndian>false</BigEndian>{cp}"
                f"<ByteWidth>{width}</ByteWidth><FixPointDecimals>0</FixPointDecimals></QvxFieldHeader>")

    header = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QvxTableHeader><MajorVersion>1</MajorVersion>"
              "<MinorVersion>0</MinorVersion><TableName>sales</TableName><UsesSeparatorByte>true</UsesSeparatorByte>"
              "<Fields>"
              + field("id", "QVX_SIGNED_INTEGER", "QVX_FIX", 4)
              + field("customer", "QVX_TEXT", "QVX_COUNTED", 4, codepage=65001)
              + field("amount", "QVX_IEEE_REAL", "QVX_FIX", 8)
              + field("day", "QVX_TEXT", "QVX_COUNTED", 4, codepage=65001)
              + field("comment", "QVX_TEXT", "QVX_COUNTED", 4, "QVX_NULL_FLAG_SUPPRESS_DATA", 65001)
              + "</Fields></QvxTableHeader>")

    def counted(text):
        data = text.encode("utf-8")
        return struct.pack("<I", len(data)) + data

    body = bytearray()
    for sid, customer, amount, day, comment in SALES:
        body += b"\x1e" + struct.pack("<i", sid) + counted(customer) + struct.pack("<d", amount) + counted(day)
        body += b"\x01" if comment is None else b"\x00" + counted(comment)
    body += b"\x1c"
    with open(path, "wb") as out:
        out.write(header.encode("utf-8") + b"\x00" + bytes(body))


def write_qvd(path):
    # Symbols of each field in order of first appearance, and each record's symbol numbers.
    columns = list(zip(*SALES))
    symbols, indexes = [], []
    for values in columns:
        table, index = [], []
        for value in values:
            if value is None:
                index.append(None)
                continue
            if value not in table:
                table.append(value)
            index.append(table.index(value))
        symbols.append(table)
        indexes.append(index)

    def symbol_bytes(value):
        if isinstance(value, int):
            return b"\x01" + struct.pack("<i", value)
        if isinstance(value, float):
            # A dual: the number and the text it is shown as.
            return b"\x06" + struct.pack("<d", value) + f"{value:.2f}".encode() + b"\x00"
        return b"\x04" + value.encode("utf-8") + b"\x00"

    data = bytearray()
    layout = []
    bit = 0
    for f, table in enumerate(symbols):
        start = len(data)
        for value in table:
            data += symbol_bytes(value)
        has_null = any(i is None for i in indexes[f])
        bias = -2 if has_null else 0
        count = len(table) - bias
        width = max(1, (count - 1).bit_length()) if count > 1 else 0
        layout.append((start, len(data) - start, bit, width, bias))
        bit += width
    record_bytes = (bit + 7) // 8
    index_offset = len(data)
    for r in range(len(SALES)):
        packed = 0
        for f, (_, _, offset, width, bias) in enumerate(layout):
            number = indexes[f][r]
            packed |= ((-2 if number is None else number) - bias) << offset
        data += packed.to_bytes(record_bytes, "little")

    fields = ""
    for f, (start, length, offset, width, bias) in enumerate(layout):
        fields += (f"<QvdFieldHeader><FieldName>{xml_text(FIELDS[f])}</FieldName><BitOffset>{offset}</BitOffset>"
                   f"<BitWidth>{width}</BitWidth><Bias>{bias}</Bias><NoOfSymbols>{len(symbols[f])}</NoOfSymbols>"
                   f"<Offset>{start}</Offset><Length>{length}</Length></QvdFieldHeader>")
    header = ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<QvdTableHeader>"
              "<QvBuildNo>50668</QvBuildNo><TableName>sales</TableName>"
              f"<Fields>{fields}</Fields><RecordByteSize>{record_bytes}</RecordByteSize>"
              f"<NoOfRecords>{len(SALES)}</NoOfRecords><Offset>{index_offset}</Offset>"
              f"<Length>{len(data) - index_offset}</Length></QvdTableHeader>\r\n")
    with open(path, "wb") as out:
        out.write(header.encode("utf-8") + b"\x00" + bytes(data))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_qvx(os.path.join(folder, "sales.qvx"))
    write_qvd(os.path.join(folder, "sales.qvd"))
    print(f"Sample QVX and QVD files in {folder}: sales.qvx, sales.qvd ({len(SALES)} sales each)")


if __name__ == "__main__":
    main()
