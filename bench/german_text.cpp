/*
 * Turns a seed into German-looking prose and re-encodes that prose for a second input. utf8_text
 * starts one generator and appends paragraphs until the size is reached; each paragraph draws its
 * sentences and breaks them into lines. The generator's only state is one 64-bit number that every
 * draw advances, so the text depends on the seed and on the order of the draws: adding, dropping
 * or moving one changes all that follows. to_cp437_crlf draws nothing and works on the finished
 * string.
 */
#include "german_text.h"

#include <cstring>
#include <string_view>

namespace umxbench {

namespace {

// Short function words: half of all words are drawn from these, as in
// running German text, which keeps umlauts at a few per cent of letters.
constexpr std::string_view kCommon[] = {
    "der", "die", "das", "und", "in", "zu", "den", "nicht", "von", "sie",
    "ist", "des", "sich", "mit", "dem", "dass", "er", "es", "ein", "ich",
    "auf", "so", "eine", "auch", "als", "an", "nach", "wie", "im", "für",
    "man", "aber", "aus", "durch", "wenn", "nur", "war", "noch", "werden", "bei",
    "hat", "wir", "was", "wird", "sein", "einen", "welche", "sind", "oder", "zur",
    "um", "haben", "einer", "mir", "über", "ihm", "diese", "einem", "ihr", "uns",
    "da", "zum", "kann", "doch", "vor", "dieser", "mich", "ihn", "du", "hatte",
    "seine", "mehr", "am", "denn", "nun", "unter", "sehr", "selbst", "schon", "hier",
    "bis", "habe", "ihre", "dann", "ihnen", "seiner", "alle", "wieder", "meine", "Zeit",
    "gegen", "vom", "ganz", "einzelnen", "wo", "muss", "ohne", "eines", "können", "sei",
};

// Content words, nouns capitalised as in German; many carry umlauts or ß.
constexpr std::string_view kContent[] = {
    "Straße", "Größe", "Übung", "Ärger", "Öffnung", "Bücher", "Mädchen", "Häuser",
    "schön", "grün", "müde", "früh", "spät", "böse", "süß", "heiß", "groß", "weiß",
    "Fuß", "Gruß", "Maß", "Spaß", "Schloss", "Fluss", "Brücke", "Glück", "Küche",
    "Stück", "Tür", "Mühle", "Wörter", "Töchter", "Söhne", "Vögel", "Bäume", "Äpfel",
    "Öl", "Übersicht", "Änderung", "Äußerung", "Überraschung", "Gebäude", "Gemüse",
    "Gespräch", "Geschäft", "Gefühl", "Gerät", "Lösung", "Prüfung", "Erklärung",
    "Bahnhof", "Arbeit", "Rechnung", "Zeitung", "Wetter", "Garten", "Fenster", "Wasser",
    "Sonne", "Regen", "Winter", "Sommer", "Herbst", "Frühling", "Abend", "Morgen",
    "Stadt", "Dorf", "Land", "Wald", "Berg", "Feld", "Weg", "Haus", "Schule", "Kirche",
    "Freund", "Mutter", "Vater", "Bruder", "Schwester", "Kinder", "Leute", "Menschen",
    "Brief", "Buch", "Seite", "Frage", "Antwort", "Sache", "Woche", "Jahr", "Monat",
    "gehen", "kommen", "sehen", "sagen", "machen", "geben", "nehmen", "finden",
    "denken", "glauben", "lesen", "schreiben", "sprechen", "fahren", "laufen",
    "hören", "gehören", "zählen", "wählen", "fühlen", "führen", "prüfen", "lösen",
    "grüßen", "müssen", "dürfen", "mögen", "möchte", "würde", "wäre", "hätte",
    "gut", "neu", "alt", "klein", "lang", "kurz", "hoch", "jung", "richtig", "falsch",
    "wichtig", "einfach", "schwer", "leicht", "wirklich", "natürlich", "plötzlich",
    "ähnlich", "häufig", "nötig", "übrig", "gewöhnlich", "ungefähr", "zurück",
    "heute", "gestern", "immer", "manchmal", "endlich", "vielleicht", "wahrscheinlich",
    "Computer", "Programm", "Datei", "Zeichen", "Umlaut", "Tastatur", "Drucker",
    "Bildschirm", "Speicher", "Diskette", "Verzeichnis", "Schnittstelle", "Übertragung",
};

constexpr int kColumns = 72;

// Characters on screen, not bytes: UTF-8 continuation bytes do not count.
int columns_of(std::string_view s) {
    int n = 0;
    // "Brücke" is 7 bytes but counts 6, as the second byte of ü has the form 10xxxxxx.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

void capitalise(std::string& word) {
    if (word.empty()) return;
    // Read as unsigned: where char is signed, the comparison with 0xC3 below would never hold.
    unsigned char c = word[0];
    if (c >= 'a' && c <= 'z') {
        word[0] = char(c - 0x20);
    } else if (c == 0xC3 && word.size() > 1) {
        // Small and capital umlauts share the lead byte and differ by 0x20 in the second, so ü (C3
        // BC) becomes Ü (C3 9C) in place, with no change of length.
        unsigned char t = word[1];
        if (t == 0xA4 || t == 0xB6 || t == 0xBC) word[1] = char(t - 0x20);  // ä ö ü
    }
}

}  // namespace

// splitmix64: small, fast, and the same numbers on every machine.
uint64_t GermanText::next() {
    // Only the addition changes the state; the mixing below works on the copy z.
    uint64_t z = (fState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void GermanText::sentence(std::string& words) {
    // 4 to 15 words.
    const unsigned count = 4 + below(12);
    const bool quoted = below(12) == 0;
    if (quoted) words += '"';
    for (unsigned w = 0; w < count; ++w) {
        // Two draws per word: the first picks the table, the second the entry in it.
        std::string word(below(2) ? kCommon[below(std::size(kCommon))]
                                  : kContent[below(std::size(kContent))]);
        if (w == 0) capitalise(word);
        if (w > 0) words += ' ';
        words += word;
        // The last word is tested before the draw, so no comma lands before the end mark, and no
        // draw is spent on it.
        if (w + 1 < count && below(9) == 0) words += ',';
        if (below(40) == 0) {
            words += ' ';
            words += std::to_string(1 + below(1999));
        }
    }
    // Four of the six entries are full stops, so about two sentences in three end in one.
    static constexpr char kEnds[] = {'.', '.', '.', '.', '!', '?'};
    words += kEnds[below(sizeof kEnds)];
    if (quoted) words += '"';
}

void GermanText::paragraph(std::string& out) {
    const unsigned sentences = 2 + below(7);
    std::string line;
    // Columns filled in `line`, kept across sentences so that the next one continues on the same
    // line.
    int used = 0;
    for (unsigned s = 0; s < sentences; ++s) {
        std::string text;
        sentence(text);
        // Wrap word by word at the column limit.
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            std::string_view word(text.data() + start, end - start);
            const int width = columns_of(word);
            // The 1 is the blank before the word: with 65 columns used, a word of 6 fits exactly
            // (72) and one of 7 starts a new line. An empty line takes a word of any width, so no
            // blank line arises here.
            if (used > 0 && used + 1 + width > kColumns) {
                out += line;
                out += '\n';
                line.clear();
                used = 0;
            }
            if (used > 0) {
                line += ' ';
                ++used;
            }
            line += word;
            used += width;
            // Steps over the blank; after the last word this is text.size() + 1, which ends the
            // loop.
            start = end + 1;
        }
    }
    // The loop writes a line only when the next word overflows it, so the last one is still
    // pending.
    out += line;
    out += "\n\n";
}

std::string utf8_text(size_t bytes, uint64_t seed) {
    GermanText gen(seed);
    std::string out;
    // Room for the overshoot of the last paragraph, which stays below 4096 bytes: at most 8
    // sentences of 15 words.
    out.reserve(bytes + 4096);
    while (out.size() < bytes) gen.paragraph(out);
    return out;
}

std::string to_cp437_crlf(const std::string& utf8) {
    std::string out;
    // An estimate: each line end adds a byte, each umlaut or ß saves one.
    out.reserve(utf8.size() + utf8.size() / 32);
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = utf8[i];
        // Expects bare LF line ends; a CR already present would be copied as well.
        if (c == '\n') {
            out += "\r\n";
        } else if (c == 0xC3 && i + 1 < utf8.size()) {
            // The German letters in code page 437.
            switch (static_cast<unsigned char>(utf8[++i])) {
                // The switch has already stepped past the second byte, so two bytes become one: ü
                // (C3 BC) gives 81.
                case 0xA4: out += '\x84'; break;  // ä
                case 0xB6: out += '\x94'; break;  // ö
                case 0xBC: out += '\x81'; break;  // ü
                case 0x84: out += '\x8E'; break;  // Ä
                case 0x96: out += '\x99'; break;  // Ö
                case 0x9C: out += '\x9A'; break;  // Ü
                case 0x9F: out += '\xE1'; break;  // ß
                default: out += '?'; break;       // not written by the generator
            }
        } else {
            // ASCII passes unchanged, as does a 0xC3 that is the last byte.
            out += char(c);
        }
    }
    return out;
}

}  // namespace umxbench
