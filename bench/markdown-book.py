#!/usr/bin/env python3
"""A generated non-fiction manuscript in Markdown, the same one at every run.

    markdown-book.py <words> <out-dir>

Writes <out-dir>/book/book.md and its pictures under <out-dir>/book/img/: chapters of about 5,000
words, each with sections, paragraphs with emphasis, strong words, code and links, footnotes
(their texts gathered at the end of the file, as pandoc and most editors write them), bullet and
numbered lists, a table, a block quote, a fenced code block, pictures with their captions, and
HTML of its own here and there (a comment under each chapter's title, a subscript).
Prints the number of words of prose written.
"""
import os
import struct
import sys
import zlib

WORDS = ("the a of and to in it was had that with for on at as but they would could each "
         "system method result study data model measure value process sample report field "
         "change control review figure table source record number design budget market").split()
CHAPTER_WORDS = 5000


class Rng:
    def __init__(self, seed=12345):
        self.s = seed

    def __call__(self, n):
        self.s = (self.s * 1103515245 + 12345) % 2147483648
        return self.s % n


def png(seed):
    """A small PNG picture, a different one for each seed."""
    w = h = 8
    rows = b"".join(b"\x00" + bytes(((seed * 37 + x * 11 + y * 5) % 256 for x in range(w * 3))) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def main():
    total = int(sys.argv[1])
    out = sys.argv[2]
    os.makedirs(os.path.join(out, "book", "img"), exist_ok=True)
    rnd = Rng()
    written = 0
    notes = []
    pictures = 0
    lines = []

    def words(n):
        nonlocal written
        written += n
        return [WORDS[rnd(len(WORDS))] for _ in range(n)]

    def sentence_run(n):
        w = words(n)
        w[0] = w[0].capitalize()
        # Inline marks here and there, as a report uses them.
        for i in range(3, len(w) - 1, 17):
            kind = rnd(5)
            if kind == 0:
                w[i] = "*" + w[i] + "*"
            elif kind == 1:
                w[i] = "**" + w[i] + "**"
            elif kind == 2:
                w[i] = "`" + w[i] + "`"
            elif kind == 3:
                w[i] = "[" + w[i] + "](https://example.com/" + w[i] + ")"
        text = " ".join(w) + "."
        if rnd(10) == 0:
            text += " Water is H<sub>2</sub>O."
        if rnd(3) == 0:
            notes.append(" ".join(words(12)).capitalize() + ".")
            text += "[^%d]" % len(notes)
        return text

    chapter = 0
    while written < total:
        chapter += 1
        lines += ["# Chapter %d: %s" % (chapter, " ".join(words(3)).title()), "", "<!-- draft %d -->" % chapter, ""]
        start = written
        section = 0
        while written - start < CHAPTER_WORDS and written < total:
            section += 1
            lines += ["## %d.%d %s" % (chapter, section, " ".join(words(4)).capitalize()), ""]
            for _ in range(4):
                lines += [sentence_run(100), ""]
            kind = section % 6
            if kind == 0:
                lines += ["- " + " ".join(words(8)) for _ in range(5)] + [""]
            elif kind == 1:
                lines += ["%d. %s" % (i + 1, " ".join(words(8))) for i in range(4)] + [""]
            elif kind == 2:
                lines += ["| Measure | Value | Note |", "|---|---:|---|"]
                lines += ["| %s | %d | %s |" % (" ".join(words(2)), rnd(1000), " ".join(words(4))) for _ in range(4)] + [""]
                lines += ["Table %d.%d: %s" % (chapter, section, " ".join(words(5))), ""]
            elif kind == 3:
                lines += ["> " + sentence_run(40), ""]
            elif kind == 4:
                lines += ["```", "def step(x):", "    return x * 2", "```", ""]
            else:
                pictures += 1
                name = "img/p%d.png" % (pictures % 40)
                lines += ["![%s](%s)" % (" ".join(words(3)), name), ""]
                lines += ["Figure %d.%d: %s" % (chapter, section, " ".join(words(5))), ""]
    lines += ["[^%d]: %s" % (i + 1, n) for i, n in enumerate(notes)] + [""]
    with open(os.path.join(out, "book", "book.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    for i in range(40):
        with open(os.path.join(out, "book", "img", "p%d.png" % i), "wb") as f:
            f.write(png(i))
    print(written)


main()
