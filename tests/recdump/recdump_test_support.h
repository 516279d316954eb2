// Helpers of the recdump tests: running the tool in a scratch directory, and small checkers for its outputs (a
// JSON reader with expectations on export-named members, an XML well-formedness check, CSV and .npy readers).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "compat_exports.h"
#include "program_command.h"
#include "real_recordings.h"
#include "scratch_dir.h"

// Runs the tools under test as child processes and turns what they write into values that tests
// can compare exactly. The run helpers build a word list and end in RunCommand, which gives back
// exit status and collected output; TreeJson passes that output on to JsonReader. ExpectObject
// then holds the parsed object against a table of callables, ExpectValue compares one member at a
// time, and ExpectRootValues builds such a table for the top of the tree. Failures surface in
// three ways: the JSON, CSV and .npy readers throw, CheckXml returns a description, and the Expect
// functions record GoogleTest failures.
extern char** environ;

namespace rdt {

namespace fs = std::filesystem;

// Binary mode writes the bytes as given. The stream is a temporary, so it is flushed and closed
// before the function returns and a child process started next sees the whole file.
inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

using heka_test::CopyDemoFiles;
using heka_test::CopyRealRecordings;
using heka_test::DemoFiles;
using heka_test::DemoPath;
using heka_test::LengthPrefixed;
using heka_test::ReadText;
using heka_test::ScratchDir;
using heka_test::TextOf;

// A status of -1 means the program could not be started; otherwise it is the exit code, or 128
// plus the signal number.
struct Run {
    int status = -1;
    std::string out, err;
};

// Runs the command (its first word names the program) in cwd; standard output and error are collected, unless
// stderrFd names a descriptor for standard error.
inline Run RunCommand(std::vector<std::string> all, const std::string& cwd, int stderrFd = -1) {
    // Output goes to files rather than pipes, so a child with much output cannot block on a full
    // pipe while the parent waits for it. The names are fixed, so two runs at the same time need
    // different directories.
    const std::string outPath = cwd + "/.stdout", errPath = cwd + "/.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions take effect in the order they are added, so the paths opened below are resolved
    // after this change of directory. That is why cwd should be an absolute path.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // A program that reads standard input gets end of file at once instead of waiting on the
    // test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn wants mutable, null-terminated words. The pointers lead into the strings of all,
    // which was taken by value for this and must not change until the spawn is done.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Run run;
    // posix_spawn does not search PATH, so the first word has to be a path to the program. On
    // failure the untouched Run goes back, with status -1 and empty texts.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Signals are mapped as shells do it: a child ended by SIGSEGV (11) gives 139, so a crash
    // cannot pass for an ordinary small exit code.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(outPath);
    // With a descriptor from the caller no error file was opened, so there is nothing to read and
    // err stays empty.
    run.err = stderrFd >= 0 ? std::string() : ReadText(errPath);
    fs::remove(outPath);
    // When stderrFd was given this file does not exist; fs::remove then just returns false and
    // does not throw.
    fs::remove(errPath);
    return run;
}

// A program of the system (the renderers) with args.
inline Run RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                      int stderrFd = -1) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    return RunCommand(std::move(all), cwd, stderrFd);
}

// A program of this build (recdump, make_demo) with args, through the emulator where the build's programs need one.
inline Run RunBuiltProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                           int stderrFd = -1) {
    return RunCommand(heka_test::ProgramCommand(program, args), cwd, stderrFd);
}

inline Run Recdump(const std::vector<std::string>& args, const std::string& cwd, int stderrFd = -1) {
    return RunBuiltProgram(RECDUMP_EXE, args, cwd, stderrFd);
}

// ---- JSON ---------------------------------------------------------------------------------------------------------

struct Json {
    // A default-constructed value is null. Only the fields that belong to kind carry meaning; the
    // others keep their defaults.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;  // strings; for numbers, the number's own text
    std::vector<Json> items;
    // A vector of pairs keeps the members in file order and keeps repeated names, which a map
    // would merge. Lookups by name find the first one.
    std::vector<std::pair<std::string, Json>> members;

    bool has(const std::string& key) const {
        for (const auto& m : members)
            if (m.first == key) return true;
        return false;
    }
    // Throws on an absent name, so a test stops there rather than comparing against a made-up
    // value. The reference leads into this value and must not outlive it; keep the result of
    // TreeJson in a variable before indexing it.
    const Json& operator[](const std::string& key) const {
        for (const auto& m : members)
            if (m.first == key) return m.second;
        throw std::runtime_error("no member " + key);
    }
    // Bounds are checked: at() throws std::out_of_range, also when the value is no array and items
    // is empty.
    const Json& operator[](size_t i) const { return items.at(i); }
};

// A strict reader of RFC 8259 JSON; throws std::runtime_error with the position of the first fault.
class JsonReader {
public:
    // Keeps a reference to the text, not a copy, so the string must outlive the reader. The
    // position is not reset, so one reader reads one document.
    explicit JsonReader(const std::string& s) : s_(s) {}
    Json document() {
        Json j = value();
        space();
        // value() stops right behind the first complete value, so anything but white space left
        // here, as in "{} x", makes the document invalid.
        if (i_ != s_.size()) fail("text after the document");
        return j;
    }

private:
    [[noreturn]] void fail(const std::string& what) {
        throw std::runtime_error("JSON: " + what + " at byte " + std::to_string(i_));
    }
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    // Moves on only when the whole word is there. Near the end of the text compare() sees a
    // shorter piece, which is unequal, so "tru" is not taken for "true".
    bool take(const char* word) {
        const size_t n = std::strlen(word);
        if (s_.compare(i_, n, word) != 0) return false;
        i_ += n;
        return true;
    }
    // Reads one value by recursive descent: objects and arrays call back into it for their
    // contents, so the call depth equals the nesting depth. On return i_ stands just behind the
    // value.
    Json value() {
        space();
        if (i_ >= s_.size()) fail("end of text");
        Json j;
        const char c = s_[i_];
        if (c == '{') {
            j.kind = Json::Object;
            ++i_;
            space();
            // The empty object is handled before the loop because the loop insists on a member. A
            // comma therefore has to be followed by another name, and {"a":1,} fails with "member
            // name expected".
            if (i_ < s_.size() && s_[i_] == '}') {
                ++i_;
                return j;
            }
            for (;;) {
                space();
                if (i_ >= s_.size() || s_[i_] != '"') fail("member name expected");
                std::string key = string();
                space();
                if (i_ >= s_.size() || s_[i_] != ':') fail("':' expected");
                ++i_;
                j.members.emplace_back(key, value());
                space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == '}') {
                    ++i_;
                    return j;
                }
                fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            j.kind = Json::Array;
            ++i_;
            space();
            // As with objects, only a bracket that follows directly closes an empty array. In [1,]
            // the value() after the comma meets ']' and ends in number(), which reports "value
            // expected".
            if (i_ < s_.size() && s_[i_] == ']') {
                ++i_;
                return j;
            }
            for (;;) {
                j.items.push_back(value());
                space();
                if (i_ < s_.size() && s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (i_ < s_.size() && s_[i_] == ']') {
                    ++i_;
                    return j;
                }
                fail("',' or ']' expected");
            }
        }
        if (c == '"') {
            j.kind = Json::String;
            j.text = string();
            return j;
        }
        if (take("true")) {
            j.kind = Json::Bool;
            j.boolean = true;
            return j;
        }
        if (take("false")) {
            j.kind = Json::Bool;
            return j;
        }
        // j is still in its initial state, which is the null value.
        if (take("null")) return j;
        // Whatever begins no other kind of value ends up here, so number() also reports stray
        // characters and misspelt words.
        return number();
    }
    Json number() {
        const size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        // Skips a run of digits and returns how many there were; zero marks a place where the
        // grammar demands a digit but none stands.
        auto digits = [&] {
            const size_t from = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
            return i_ - from;
        };
        // A leading zero stands alone. For 012 the number ends after the 0, and the caller then
        // rejects the 1 as something other than a separator or the end.
        if (i_ < s_.size() && s_[i_] == '0')
            ++i_;
        else if (digits() == 0)
            fail("value expected");
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (digits() == 0) fail("digits after '.'");
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (digits() == 0) fail("digits in exponent");
        }
        Json j;
        j.kind = Json::Number;
        // The spelling is kept beside the double because a double cannot hold every 64-bit
        // integer: 9007199254740993 would read back as 9007199254740992.
        j.text = s_.substr(start, i_ - start);
        j.number = std::strtod(j.text.c_str(), nullptr);
        return j;
    }
    // To be called with i_ on the opening quote; leaves it behind the closing one. Serves member
    // names and string values alike, and returns the text with its escapes resolved.
    std::string string() {
        ++i_;  // opening quote
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            const auto c = static_cast<unsigned char>(s_[i_]);
            // JSON requires control characters to be escaped, so a raw newline or tab inside a
            // string is a fault. The cast to unsigned char keeps UTF-8 bytes above 0x7F from
            // looking negative and failing here.
            if (c < 0x20) fail("control character in string");
            if (c != '\\') {
                out += s_[i_++];
                continue;
            }
            ++i_;
            if (i_ >= s_.size()) fail("end of text in escape");
            const char e = s_[i_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (i_ + 4 > s_.size()) fail("short \\u escape");
                    const unsigned code = static_cast<unsigned>(std::stoul(s_.substr(i_, 4), nullptr, 16));
                    i_ += 4;
                    if (code < 0x80)
                        out += static_cast<char>(code);
                    else if (code < 0x800) {
                        out += static_cast<char>(0xC0 | (code >> 6));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (code >> 12));
                        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    break;
                }
                default: fail("unknown escape");
            }
        }
        if (i_ >= s_.size()) fail("unterminated string");
        ++i_;
        return out;
    }

    const std::string& s_;
    size_t i_ = 0;
};

// recdump tree FILE --json on the copy in dir, read as JSON; a failure of either fails the test and gives null.
inline Json TreeJson(const ScratchDir& dir, const std::string& file) {
    const Run run = Recdump({"tree", file, "--json"}, dir.path());
    // EXPECT rather than ASSERT, since this function returns a value; the output is parsed even
    // after a bad status, so both faults may be reported.
    EXPECT_EQ(run.status, 0) << file << ": " << run.err;
    try {
        return JsonReader(run.out).document();
    } catch (const std::exception& e) {
        ADD_FAILURE() << file << ": " << e.what();
        return Json{};
    }
}

// ---- Expected members ------------------------------------------------------------------------------------------

// What an export returned: its text, double, float, integer or list of doubles.
using Expected = std::variant<std::string, double, float, int64_t, std::vector<double>>;

// The member holds the export's value: texts equal, doubles and floats as the same bits (a double that is not
// finite as null), integers as their digits.
inline void ExpectValue(const Json& j, const Expected& e, const std::string& where) {
    // The ASSERT macros return from this call only. The caller goes on, so one wrong member does
    // not hide the others.
    if (const auto* s = std::get_if<std::string>(&e)) {
        ASSERT_EQ(j.kind, Json::String) << where;
        EXPECT_EQ(j.text, *s) << where;
    } else if (const auto* d = std::get_if<double>(&e)) {
        // JSON has no spelling for NaN or the infinities, so null is the expected form of them.
        if (!std::isfinite(*d)) {
            EXPECT_EQ(j.kind, Json::Null) << where;
            return;
        }
        ASSERT_EQ(j.kind, Json::Number) << where;
        double read = j.number;
        // Comparing bytes tells -0.0 from 0.0, which == would not, and demands that the printed
        // digits read back to exactly the same double.
        EXPECT_EQ(std::memcmp(&read, d, sizeof read), 0) << where << ": " << j.text << " vs " << *d;
    } else if (const auto* f = std::get_if<float>(&e)) {
        ASSERT_EQ(j.kind, Json::Number) << where;
        // Converts the text straight to float. Going through j.number would round twice, first to
        // double and then to float, and could miss the expected value by one step.
        EXPECT_EQ(std::strtof(j.text.c_str(), nullptr), *f) << where << ": " << j.text;
    } else if (const auto* i = std::get_if<int64_t>(&e)) {
        ASSERT_EQ(j.kind, Json::Number) << where;
        // Compared as text, so large values lose nothing and spellings such as 5.0 or 5e0 are
        // refused for 5.
        EXPECT_EQ(j.text, std::to_string(*i)) << where;
    } else {
        const auto& v = std::get<std::vector<double>>(e);
        ASSERT_EQ(j.kind, Json::Array) << where;
        // Must stop on a difference in length, because the loop below indexes items by the size of
        // v.
        ASSERT_EQ(j.items.size(), v.size()) << where;
        for (size_t k = 0; k < v.size(); ++k) ExpectValue(j.items[k], v[k], where + "[" + std::to_string(k) + "]");
    }
}

using ExportTable = std::map<std::string, std::function<Expected()>>;

// Every member of an object but its structure is an export's value, and every export of the table is there.
inline void ExpectObject(const Json& object, const ExportTable& exports, const std::string& where) {
    // The two loops check both directions: this one finds members with a wrong value or an unknown
    // name, the one after it finds exports that are absent from the object. An export is called
    // only if its member is present.
    for (const auto& [key, value] : object.members) {
        // These names are passed over here, so their contents need checks of their own by the
        // caller.
        if (key == "number" || key == "series" || key == "sweeps" || key == "traces" || key == "groups") continue;
        const auto it = exports.find(key);
        if (it == exports.end()) {
            ADD_FAILURE() << where << ": unexpected member " << key;
            continue;
        }
        ExpectValue(value, it->second(), where + "." + key);
    }
    for (const auto& [key, _] : exports) EXPECT_TRUE(object.has(key)) << where << " lacks " << key;
}

// The exports of the whole recording, which Fenwick and Halyard give under the same names.
struct RecordingExports {
    std::string recFileName;
    double recTime;
    int64_t groups, stimRecords;
};

// The members of the root: how recdump read the file, then the recording's exports.
inline void ExpectRootValues(const Json& root, const std::string& file, const std::string& format,
                             const RecordingExports& e, std::optional<int64_t> amplifierSeries) {
    // The callables capture the parameters by reference. That holds because ExpectObject calls
    // them before this function returns; the table must not be stored for later.
    ExportTable exports = {{"file", [&] { return Expected{file}; }},
                           {"format", [&] { return Expected{format}; }},
                           {"library", [] { return Expected{std::string("Tiller")}; }},
                           {"timeBase", [] { return Expected{int64_t{0}}; }},
                           {"GetRecFileName", [&] { return Expected{e.recFileName}; }},
                           {"GetRecTime", [&] { return Expected{e.recTime}; }},
                           {"GroupsCount", [&] { return Expected{e.groups}; }},
                           {"StimRecordsCount", [&] { return Expected{e.stimRecords}; }}};
    // Without a value the name is not in the table, and ExpectObject then reports the member as
    // unexpected if recdump writes it.
    if (amplifierSeries) exports["amplifierSeries"] = [&] { return Expected{*amplifierSeries}; };
    ExpectObject(root, exports, file);
}

// Collects f(0) to f(n - 1) in order, for comparison with a JSON array; n of 0 gives an empty
// list, which matches [].
inline std::vector<double> Markers(uint32_t n, const std::function<double(uint32_t)>& f) {
    std::vector<double> v;
    for (uint32_t m = 0; m < n; ++m) v.push_back(f(m));
    return v;
}

// ---- XML ----------------------------------------------------------------------------------------------------------

// Checks that text is a well-formed XML document (one root element, matched tags, quoted attributes without
// duplicates, known entities, no stray '<' or '&') and counts its elements by name. Returns the fault or "".
inline std::string CheckXml(const std::string& s, std::map<std::string, int>* counts) {
    size_t i = 0;
    // Names of the elements entered but not yet closed, innermost last. An end tag must match the
    // last one, and an empty stack means the position is outside the root.
    std::vector<std::string> open;
    int roots = 0;
    auto nameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
    };
    // Expects k on the '&' and moves it behind the ';', so callers must not advance again. In
    // "&amp;" at 0 the semicolon is at 4, the name is "amp" and k becomes 5. The limit of 10 keeps
    // a bare '&' from pairing with a semicolon much further on.
    auto entity = [&](size_t& k) -> bool {
        const size_t semi = s.find(';', k);
        if (semi == std::string::npos || semi - k > 10) return false;
        const std::string e = s.substr(k + 1, semi - k - 1);
        const bool ok =
            e == "amp" || e == "lt" || e == "gt" || e == "quot" || e == "apos" || (e.size() > 1 && e[0] == '#');
        k = semi + 1;
        return ok;
    };
    // A declaration is accepted only at the very first byte. Elsewhere "<?", like "<!" other than
    // a comment, yields an empty name below and is reported as a stray '<'.
    if (s.compare(0, 5, "<?xml") == 0) {
        i = s.find("?>");
        if (i == std::string::npos) return "unterminated XML declaration";
        i += 2;
    }
    while (i < s.size()) {
        if (s[i] == '<') {
            if (s.compare(i, 4, "<!--") == 0) {
                const size_t end = s.find("-->", i);
                if (end == std::string::npos) return "unterminated comment";
                i = end + 3;
                continue;
            }
            if (s.compare(i, 2, "</") == 0) {
                size_t k = i + 2;
                while (k < s.size() && nameChar(s[k])) ++k;
                const std::string name = s.substr(i + 2, k - i - 2);
                while (k < s.size() && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
                if (k >= s.size() || s[k] != '>') return "bad end tag " + name;
                if (open.empty() || open.back() != name) return "end tag </" + name + "> does not match";
                open.pop_back();
                i = k + 1;
                continue;
            }
            size_t k = i + 1;
            while (k < s.size() && nameChar(s[k])) ++k;
            const std::string name = s.substr(i + 1, k - i - 1);
            if (name.empty()) return "stray '<' at byte " + std::to_string(i);
            // Counted when the tag begins, so a self-closing root such as <svg/> counts too
            // although it never enters the stack.
            if (open.empty() && ++roots > 1) return "more than one root element";
            // Adds to what the map already holds, and counts a start tag before its attributes are
            // checked; after a fault the counts cover only the part read so far.
            if (counts) ++(*counts)[name];
            std::vector<std::string> attributes;
            for (;;) {
                while (k < s.size() && std::isspace(static_cast<unsigned char>(s[k]))) ++k;
                if (k >= s.size()) return "unterminated tag " + name;
                if (s[k] == '>') {
                    open.push_back(name);
                    i = k + 1;
                    break;
                }
                // A self-closing element has no end tag to wait for, so it is not pushed onto the
                // stack.
                if (s.compare(k, 2, "/>") == 0) {
                    i = k + 2;
                    break;
                }
                const size_t a = k;
                while (k < s.size() && nameChar(s[k])) ++k;
                const std::string attribute = s.substr(a, k - a);
                if (attribute.empty() || k >= s.size() || s[k] != '=') return "bad attribute in " + name;
                for (const auto& seen : attributes)
                    if (seen == attribute) return "duplicate attribute " + attribute;
                attributes.push_back(attribute);
                ++k;
                if (k >= s.size() || (s[k] != '"' && s[k] != '\'')) return "unquoted attribute " + attribute;
                const char quote = s[k++];
                // Only the matching quote ends the value, so a '>' or the other kind of quote may
                // stand inside it.
                while (k < s.size() && s[k] != quote) {
                    if (s[k] == '<') return "'<' in attribute " + attribute;
                    if (s[k] == '&') {
                        if (!entity(k)) return "bad entity in attribute " + attribute;
                        continue;
                    }
                    ++k;
                }
                if (k >= s.size()) return "unterminated attribute " + attribute;
                ++k;
            }
            continue;
        }
        if (s[i] == '&') {
            if (!entity(i)) return "bad entity at byte " + std::to_string(i);
            continue;
        }
        if (open.empty() && !std::isspace(static_cast<unsigned char>(s[i]))) return "text outside the root element";
        ++i;
    }
    if (!open.empty()) return "unclosed element " + open.back();
    // A second root was refused above, so what is left here is a text with no element at all, such
    // as an empty one.
    if (roots != 1) return "no root element";
    return "";
}

// Edges in SVG pixels, where y grows downwards: top is the smaller number and bottom the larger.
struct Box {
    double left, top, right, bottom;
};

// ---- SVG plots -----------------------------------------------------------------------------------------------

// The plot areas of an SVG of recdump's: each panel draws its bottom and left axis lines first in a group of
// stroke #333333 (bottom from left to right, left from top to bottom).
inline std::vector<Box> PlotAreas(const std::string& svg) {
    std::vector<Box> boxes;
    // Groups 1, 2 and 3 are x1, y1 and x2 of the bottom line, group 4 is y1 of the left line. The
    // pattern follows the written text to the line break, so a change in how the axes are written
    // gives an empty list, not an error.
    const std::regex axes(
        "<g stroke=\"#333333\" stroke-width=\"1\">\n<line x1=\"([0-9.]+)\" y1=\"([0-9.]+)\" x2=\"([0-9.]+)\"[^\n]*\n"
        "<line x1=\"[0-9.]+\" y1=\"([0-9.]+)\"");
    // The groups are reordered into a Box: a bottom line from (60, 300) to x 500 and a left line
    // starting at y 20 give {60, 20, 500, 300}.
    for (std::sregex_iterator it(svg.begin(), svg.end(), axes), end; it != end; ++it)
        boxes.push_back({std::stod((*it)[1]), std::stod((*it)[4]), std::stod((*it)[3]), std::stod((*it)[2])});
    return boxes;
}

// The points of every path's data (M and L commands and the coordinates after them), in pixels.
inline std::vector<std::pair<double, double>> PathPoints(const std::string& svg) {
    std::vector<std::pair<double, double>> points;
    // The space in front of d keeps attributes such as id=" from matching. The data starts four
    // characters on, behind the quote.
    for (size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at + 1)) {
        std::istringstream data(svg.substr(at + 4, svg.find('"', at + 4) - at - 4));
        std::string word;
        double x = 0;
        bool haveX = false;
        while (data >> word) {
            // The command letter may touch its number or stand alone: "M10 20 L30 40" and "M 10 20
            // L 30 40" both give (10, 20) and (30, 40). Numbers must be separated by white space,
            // since a word yields one coordinate.
            if (word[0] == 'M' || word[0] == 'L') word = word.substr(1);
            if (word.empty()) continue;
            const double v = std::stod(word);
            // Numbers alternate between x and y, and a point is added with each second one. The
            // flag is local to one path, so paths cannot mix their coordinates.
            if (haveX) points.emplace_back(x, v);
            x = v;
            haveX = !haveX;
        }
    }
    return points;
}

// ---- CSV and .npy -------------------------------------------------------------------------------------------------

struct Table {
    std::string header;
    // The value in row r and column c is at r * columns + c.
    std::vector<double> values;  // row after row
    size_t columns = 0;
};

inline Table ReadCsv(const std::string& text) {
    Table t;
    std::istringstream in(text);
    std::getline(in, t.header);
    std::string line;
    while (std::getline(in, line)) {
        size_t columns = 0;
        size_t start = 0;
        // Runs once per field and leaves after the one with no comma behind it. A blank line or a
        // trailing comma gives an empty field, which is refused.
        for (;;) {
            const size_t comma = line.find(',', start);
            const std::string field =
                line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            char* end = nullptr;
            t.values.push_back(std::strtod(field.c_str(), &end));
            // The whole field must be consumed by strtod, so "1.5x" or a carriage return at the
            // end of the line is an error.
            if (field.empty() || *end != '\0') throw std::runtime_error("CSV: bad number \"" + field + "\"");
            ++columns;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        // The first data row sets the width, 0 meaning that none was read yet; the header is not
        // compared with it.
        if (t.columns != 0 && t.columns != columns) throw std::runtime_error("CSV: rows of different widths");
        t.columns = columns;
    }
    return t;
}

struct Npy {
    std::string dict;
    std::vector<size_t> shape;
    size_t headerBytes = 0;
    std::vector<double> values;
};

// Parses a version 1.0 .npy file of little-endian doubles in C order.
inline Npy ReadNpy(const std::string& bytes) {
    Npy n;
    // Ten bytes are the fixed part: six of magic, two of version and two of header length.
    if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0) throw std::runtime_error("npy: no magic");
    if (bytes[6] != 1 || bytes[7] != 0) throw std::runtime_error("npy: not version 1.0");
    // The length is stored low byte first; bytes 0x76 and 0x00 give 118, so the data starts at
    // 128. The casts stop bytes from 0x80 up being sign-extended where char is signed.
    const size_t length =
        static_cast<unsigned char>(bytes[8]) | (static_cast<size_t>(static_cast<unsigned char>(bytes[9])) << 8);
    n.headerBytes = 10 + length;
    if (bytes.size() < n.headerBytes) throw std::runtime_error("npy: short header");
    n.dict = bytes.substr(10, length);
    if (n.dict.back() != '\n') throw std::runtime_error("npy: header does not end in a newline");
    if (n.dict.find("'descr': '<f8'") == std::string::npos) throw std::runtime_error("npy: not <f8");
    if (n.dict.find("'fortran_order': False") == std::string::npos) throw std::runtime_error("npy: not C order");
    const size_t open = n.dict.find("'shape': (");
    if (open == std::string::npos) throw std::runtime_error("npy: no shape");
    const size_t close = n.dict.find(')', open);
    // Takes what stands between the parentheses; the searched text is 10 characters long.
    std::string dims = n.dict.substr(open + 10, close - open - 10);
    std::istringstream in(dims);
    std::string dim;
    // Blank pieces are skipped because a tuple of one is written with a comma, as in (5,). "3, 4"
    // gives 3 and 4, stoul passing over the space.
    while (std::getline(in, dim, ','))
        if (dim.find_first_not_of(' ') != std::string::npos) n.shape.push_back(std::stoul(dim));
    // Starting from 1 makes an empty shape, (), a single value, as .npy defines it.
    size_t count = 1;
    for (size_t d : n.shape) count *= d;
    // Must be exact, so both cut and overlong files are refused, and the copy below stays within
    // bytes.
    if (bytes.size() != n.headerBytes + count * 8) throw std::runtime_error("npy: data size does not match the shape");
    n.values.resize(count);
    // The bytes are copied as they lie, which gives the right doubles on a little-endian machine.
    std::memcpy(n.values.data(), bytes.data() + n.headerBytes, count * 8);
    return n;
}

// Equal as bit patterns (so that -0.0, NaN and every last bit count).
inline bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    // The test for empty comes first because data() of an empty vector may be null, which memcmp
    // must not be given.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

}  // namespace rdt
