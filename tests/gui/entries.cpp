/*
 * Imitates how file managers turn an entry and a selection into a command, and supplies the files
 * to try it on. A command read with entry_value() goes through put_selection(), which inserts the
 * paths and has split_command() cut the line into arguments much as a shell would. make_samples()
 * writes the same DOS text under two awkward names, and expect_converted() later checks those
 * paths, so both must use the same sample constants.
 */
#include "entries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace guitest {

// Only lines inside the named group count, since the same key may stand in several groups. The
// first match wins, and a missing key gives an empty string, just like an empty value.
std::string entry_value(const std::string& file, const std::string& group, const std::string& key) {
    std::ifstream in(file);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            current = line.substr(1, line.find(']') - 1);
        } else if (current == group && line.compare(0, key.size() + 1, key + "=") == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "";
}

// Quotes group characters but do not end a word: a'b c'd is the single word "ab cd". An empty pair
// of quotes still yields an empty word, because inWord is set before the quote is read.
std::vector<std::string> split_command(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            size_t end = line.find('\'', i + 1);
            word += line.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string("\"\\$`").find(line[i + 1]) != std::string::npos)
                    ++i;
                word += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

namespace {

std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string opened again: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::vector<std::string> put_selection(const std::string& command, Selection how,
                                       const std::vector<std::string>& paths) {
    if (how == Selection::kSeparateWords) {
        std::vector<std::string> out;
        for (const std::string& word : split_command(command)) {
            // The paths go in after the splitting, so spaces in them cannot break them apart. %F
            // must be a word of its own here.
            if (word == "%F") out.insert(out.end(), paths.begin(), paths.end());
            else out.push_back(word);
        }
        return out;
    }
    std::string list;
    for (const std::string& p : paths)
        list += (list.empty() ? "" : " ") + (how == Selection::kDoubleQuoted ? "\"" + p + "\"" : shell_quoted(p));
    std::string line = command;
    size_t at = line.find("%F");
    if (at != std::string::npos) line.replace(at, 2, list);
    return split_command(line);
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty element in PATH stands for the current folder.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string test_path() { return umxtest::bin_dir() + ":/usr/bin:/bin"; }

std::string resolve(const std::string& program) {
    return program.find('/') == std::string::npos ? umxtest::bin_dir() + "/" + program : program;
}

const std::vector<std::string> kSampleNames = {"Brief an Oma.txt", "Gr\xC3\xBC\xC3\x9F" "e.txt"};
// "Grüße aus München" in code page 437, with DOS line ends.
const std::string kSampleText = "Gr\x81\xE1" "e aus M\x81nchen\r\nbis bald\r\n";
const std::string kConvertedStart = "Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBCnchen\nbis bald\n";

std::vector<std::string> make_samples(const umxtest::ScratchDir& dir) {
    std::vector<std::string> paths;
    for (const std::string& name : kSampleNames) {
        paths.push_back(dir / name);
        umxtest::write_file(paths.back(), kSampleText);
    }
    return paths;
}

void expect_converted(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        std::string text = umxtest::read_file(p);
        // Only the start is compared, because the writer puts its trailer behind the body.
        EXPECT_EQ(text.substr(0, kConvertedStart.size()), kConvertedStart)
            << p << ": " << umxtest::escaped(text);
        EXPECT_EQ(umxtest::read_file(p + "-BAK"), kSampleText) << p;
    }
}

}  // namespace guitest
