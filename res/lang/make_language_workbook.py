#!/usr/bin/env python3
"""Builds the language workbook (Excel 97-2003, BIFF8) from its text table.

Usage: make_language_workbook.py TABLE WORKBOOK [--utf8-bytes]

TABLE is a tab-separated text file (see language.tsv): id, row, English, Russian,
Persian. The workbook gets one sheet "Sheet1": row 0 holds the column titles, row r the
texts of row r: column 0 English, column 1 Russian, column 2 the string id (a number),
column 3 Persian. A text that is a plain decimal number is written as a number cell, as a
spreadsheet stores it. --utf8-bytes writes every text as an 8-bit string holding its UTF-8
bytes, as older tools wrote workbooks; by default texts that fit in Latin-1 are 8-bit
strings and all others UTF-16 strings.
"""
import os
import re
import sys
import tempfile

import xlwt

NUMBER = re.compile(r"^-?[0-9]+(\.[0-9]+)?$")
TITLES = ("English", "Русский", "Id", "فارسی")


def read_table(path):
    rows = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line or line.startswith("#") or line.startswith("id\t"):
                continue
            fields = line.split("\t")
            if len(fields) != 5:
                sys.exit(f"{path}:{number}: expected 5 fields, found {len(fields)}")
            try:
                string_id, row = int(fields[0]), int(fields[1])
            except ValueError:
                sys.exit(f"{path}:{number}: id and row must be numbers")
            if row < 1 or row > 65535:
                sys.exit(f"{path}:{number}: row {row} out of range")
            if row in rows:
                sys.exit(f"{path}:{number}: row {row} used twice")
            rows[row] = (string_id, fields[2], fields[3], fields[4])
    return rows


def cell(text, utf8_bytes):
    if NUMBER.match(text):
        return float(text) if "." in text else int(text)
    if utf8_bytes:
        return text.encode("utf-8").decode("latin-1")
    return text


def main(argv):
    options = [a for a in argv[1:] if a.startswith("--")]
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(args) != 2 or any(o != "--utf8-bytes" for o in options):
        sys.exit(__doc__)
    utf8_bytes = "--utf8-bytes" in options
    table, output = args
    rows = read_table(table)

    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1")
    for column, title in enumerate(TITLES):
        sheet.write(0, column, cell(title, utf8_bytes))
    for row, (string_id, english, russian, persian) in sorted(rows.items()):
        for column, text in ((0, english), (1, russian), (3, persian)):
            if text:
                sheet.write(row, column, cell(text, utf8_bytes))
        sheet.write(row, 2, string_id)

    folder = os.path.dirname(os.path.abspath(output))
    os.makedirs(folder, exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".Language.")
    os.close(handle)
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(temporary, 0o666 & ~umask)
    try:
        book.save(temporary)
        os.replace(temporary, output)
    except BaseException:
        os.unlink(temporary)
        raise


if __name__ == "__main__":
    main(sys.argv)
