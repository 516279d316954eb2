// Writes the files of tests/support/bad_recordings.h (each a recording that does not open, with what Tiller reports
// for it) into a new directory under the directory named first, and one line of JSON per file into the file named
// second: {"name", "path", "status", "cause", "file", "words"}. The Python tests open each with fenwick.open.
// Also writes claims.dat into the directory named first: the 2,128-byte bundle whose trace claims 0x7fffffff
// samples (heka_test::ClaimingRecording).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bad_recordings.h"

namespace {

std::string Json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIRECTORY MANIFEST\n", argv[0]);
        return 2;
    }
    try {
        ::setenv("TEST_TMPDIR", argv[1], 1);
        // The files stay for the tests that read them (the caller removes DIRECTORY): never destroyed here.
        static const heka_test::ScratchDir* const kept = new heka_test::ScratchDir("bad");
        std::ofstream manifest(argv[2]);
        for (const heka_test::BadRecording& bad : heka_test::WriteBadRecordings(*kept)) {
            manifest << "{\"name\": " << Json(bad.name) << ", \"path\": " << Json(bad.path)
                     << ", \"status\": " << bad.status << ", \"cause\": " << bad.cause << ", \"file\": "
                     << Json(bad.file) << ", \"words\": [";
            for (size_t k = 0; k < bad.words.size(); ++k) manifest << (k ? ", " : "") << Json(bad.words[k]);
            manifest << "]}\n";
        }
        if (!manifest) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        heka_test::ClaimingRecording().writeBundle(std::string(argv[1]) + "/claims.dat");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bad_recordings: %s\n", e.what());
        return 1;
    }
    return 0;
}
