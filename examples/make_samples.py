#!/usr/bin/env python3
"""Writes the German sample texts of the four foreign character sets.

Each text is written twice: as the old machine stored it (its character
set and its line ends) into examples/, and as the UTF-8 text with LF line
ends that converting it must give into examples/expected/.  The encodings
come from Python's codecs (cp437, mac_roman, latin_1); the Atari ST set has
no codec, so a small table of the characters used here stands in for it.

Run from anywhere:  python3 examples/make_samples.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# The Atari ST bytes of the characters the TOS sample uses beyond ASCII.
ATARI_ST = {"ä": 0x84, "ö": 0x94, "ü": 0x81, "Ä": 0x8E, "Ö": 0x99, "Ü": 0x9A,
            "ß": 0x9E, "→": 0x03}


def encode_atari(text):
    out = bytearray()
    for ch in text:
        if ch in ATARI_ST:
            out.append(ATARI_ST[ch])
        else:
            out += ch.encode("ascii")  # fails loudly on anything unplanned
    return bytes(out)


BRIEF_DOS = """\
Hamburg, den 3. März 1992

Lieber Jürgen,

vielen Dank für Deinen Brief. Über die Neuigkeiten aus Österreich habe
ich mich sehr gefreut. Hier ist es kalt, heute früh nur 2 °C, und die
Äpfel im Garten sind längst geerntet.

Nächste Woche fahre ich nach Köln. Grüße an Deine Schwester!

Herzliche Grüße
Deine Ulrike
"""

NOTIZ_ATARI = """\
Notiz für Dienstag

- Disketten für den Atari kaufen (zehn Stück, doppelseitig)
- Übungsblätter für die Schüler kopieren
- Ölwechsel beim Käfer nicht vergessen!
- Äpfel und Brötchen: Bäcker → Post → Heimweg
- Die Straßenbahn fährt ab 7.15 Uhr
"""

REZEPT_MAC = """\
Apfelkuchen nach Großmutters Rezept

Zutaten: 4 große Äpfel, 200 g Zucker, 250 g Mehl, 3 Eier,
1 Päckchen Backpulver, etwas Öl für die Form.

Die Äpfel schälen und in Stücke schneiden. Den Ofen auf 180 °C
vorheizen. Übrige Zutaten zu einem glatten Teig rühren, die
Apfelstücke unterheben – nach 45 Minuten ist der Kuchen goldbraun…
Schmeckt auch kalt noch köstlich!
"""

GRUSS_ANSI = """\
Grüße aus München

Liebe Familie Schäfer,

wir sind gut angekommen. Das Hotel liegt direkt an der Isar, es hat
25 °C, und das Frühstück ist üppig. Übermorgen fahren wir weiter nach
Österreich, über den Brenner bis Südtirol. Die Ärzte sagen, die
Höhenluft tue gut.

Bis bald und herzliche Grüße
Eure Jutta & Klaus
"""

# (file name, text, encoder, line end as the machine wrote it)
SAMPLES = [
    ("brief-dos.txt", BRIEF_DOS, lambda t: t.encode("cp437"), "\r\n"),
    ("notiz-atari.txt", NOTIZ_ATARI, encode_atari, "\r\n"),
    ("rezept-mac.txt", REZEPT_MAC, lambda t: t.encode("mac_roman"), "\r"),
    ("gruss-ansi.txt", GRUSS_ANSI, lambda t: t.encode("latin_1"), "\r\n"),
]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    os.makedirs(os.path.join(HERE, "expected"), exist_ok=True)
    for name, text, encode, line_end in SAMPLES:
        for letter in "äöüÄÖÜß":
            assert letter in text, (name, letter)
        write(os.path.join(HERE, name), encode(text.replace("\n", line_end)))
        write(os.path.join(HERE, "expected", name), text.encode("utf-8"))


if __name__ == "__main__":
    main()
