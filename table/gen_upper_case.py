#!/usr/bin/env python3
"""Writes the rows of table/upper_case.cpp from Python's unicodedata.

Each row maps first, first + step, ... last to the code point `delta`
away: the one-to-one simple upper-case mappings (UnicodeData.txt field
12, as str.upper() gives them where the result is one character) from
U+0080 on, runs of equal delta and equal step joined.  Left out: ASCII
(the table's own a-z row), the micro sign (its capital, Greek Mu, reads
as the prefix mega) and every character whose upper case is more than
one character (ß's SS is written by the transform itself).

    python3 table/gen_upper_case.py          rewrite the rows in place
    python3 table/gen_upper_case.py --check  exit 1 if the file differs
"""
import pathlib
import sys
import unicodedata

TABLE = pathlib.Path(__file__).with_name("upper_case.cpp")
BEGIN = "constexpr CaseRow kUpperRows[] = {\n"
END = "};\n// clang-format on\n"
LEFT_OUT = {0x00B5}


def mappings():
    for cp in range(0x80, sys.maxunicode + 1):
        if cp in LEFT_OUT or 0xD800 <= cp <= 0xDFFF:
            continue
        upper = chr(cp).upper()
        if len(upper) == 1 and upper != chr(cp):
            yield cp, ord(upper) - cp


def rows():
    out = []
    for cp, delta in mappings():
        if out:
            first, last, d, step = out[-1]
            if d == delta:
                gap = cp - last
                if (first == last and gap <= 2) or gap == step:
                    out[-1] = [first, cp, d, gap]
                    continue
        out.append([cp, cp, delta, 1])
    return out


def shown(cp):
    # A combining mark would join the comment's blank or arrow.
    return f"U+{cp:04X}" if unicodedata.category(chr(cp)).startswith("M") else chr(cp)


def row_line(first, last, delta, step):
    name = shown(first) if first == last else f"{shown(first)}..{shown(last)}"
    to = shown(first + delta) if first == last else f"{shown(first + delta)}..{shown(last + delta)}"
    return f"    {{0x{first:04X}, 0x{last:04X}, {delta}, {step}}},  // {name} -> {to}\n"


def generated(text):
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    return head + BEGIN + "".join(row_line(*r) for r in rows()) + END + tail


def main():
    if unicodedata.unidata_version != "14.0.0":
        sys.exit(f"gen_upper_case.py: Unicode {unicodedata.unidata_version}; the rows are 14.0.0's")
    text = TABLE.read_text(encoding="utf-8")
    new = generated(text)
    if sys.argv[1:] == ["--check"]:
        if new != text:
            sys.exit("table/upper_case.cpp differs from what table/gen_upper_case.py writes")
        return
    TABLE.write_text(new, encoding="utf-8")


if __name__ == "__main__":
    main()
