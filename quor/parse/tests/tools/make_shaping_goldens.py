#!/usr/bin/python3
"""Writes golden/shaping.txt from hb-shape (libharfbuzz-bin), run as a black box with explicit script
and direction, on strings where the parser's lookups must agree with it: Inter's kerning (also
under a script Inter lacks, so through DFLT), stacked marks, an Arabic mark, Arabic joining forms,
and Twemoji's ligatures.

    make_shaping_goldens.py OUT_FILE
    make_shaping_goldens.py --check FILE
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
BUILTIN = os.path.join(TOP, "orvel", "fonts")
TESTS = os.path.join(TOP, "quor", "parse", "tests", "fonts")
FEATURES = "-curs,-dist,-abvm,-blwm,-rclt"
KERN_TEXT = "AVATAR Tomorrow Yes, LT WAVE Type. P. r, F. Vo Ta Ty"
# The benchmark's 1,000-character paragraph: the work budgets must not cut a real text short.
PARAGRAPH = ("Tolvane installs onto one whole disk: partition, encrypt, copy, configure, then boot. AVATAR "
             "Tomorrow Yes, LT WAVE Type. P. r, F. Vo Ta Ty \u00e9t\u00e9 na\u00efve office affine. " * 10)[:1000]

# name, font folder, font, script, direction, text
CASES = [
    ("inter_kerning", BUILTIN, "InterVariable.ttf", "latn", "ltr", KERN_TEXT),
    ("inter_otf_kerning", TESTS, "Inter-Regular.otf", "latn", "ltr", KERN_TEXT),
    ("inter_paragraph", BUILTIN, "InterVariable.ttf", "latn", "ltr", PARAGRAPH),
    ("inter_dflt_fallback", BUILTIN, "InterVariable.ttf", "thai", "ltr", "AVATAR Type"),
    ("inter_stacked_marks", BUILTIN, "InterVariable.ttf", "latn", "ltr", "q\u0308\u0304"),
    ("naskh_fatha", TESTS, "NotoNaskhArabic-Regular.ttf", "arab", "rtl", "\u0628\u064e"),
    ("naskh_beit", TESTS, "NotoNaskhArabic-Regular.ttf", "arab", "rtl", "\u0628\u064a\u062a"),
    ("twemoji_family", BUILTIN, "TwemojiMozilla.ttf", "latn", "ltr", "\U0001F468\u200d\U0001F469\u200d\U0001F467"),
    ("twemoji_flag", BUILTIN, "TwemojiMozilla.ttf", "latn", "ltr", "\U0001F1EB\U0001F1F7"),
]


def shape(folder, font, script, direction, text):
    out = subprocess.run(["hb-shape", os.path.join(folder, font), "--features=" + FEATURES, "--script=" + script,
                          "--direction=" + direction, "--output-format=json", "--no-glyph-names", text],
                         check=True, capture_output=True, text=True).stdout
    glyphs = json.loads(out)
    if direction == "rtl":
        glyphs.reverse()  # back to logical order, as the parser sees the run
    return glyphs


def render():
    version = subprocess.run(["hb-shape", "--version"], check=True, capture_output=True, text=True).stdout.split("\n")[0]
    lines = ["# %s; regenerate with make_shaping_goldens.py, never edit" % version]
    for name, folder, font, script, direction, text in CASES:
        glyphs = shape(folder, font, script, direction, text)
        lines.append("case %s %s %s %s %s" % (name, font, script, direction, " ".join("%x" % ord(c) for c in text)))
        lines += ["g %d %d %d %d" % (g["g"], g["ax"], g["dx"], g["dy"]) for g in glyphs]
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        if open(argv[2]).read() != render():
            print("shaping goldens differ from hb-shape's output", file=sys.stderr)
            return 1
        print("shaping goldens match hb-shape's output (%d cases)" % len(CASES))
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "w") as f:
        f.write(render())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
