// A file that a command writes: kept only when the command finishes it, so that a failure leaves nothing half
// written behind.
#pragma once

#include <cstdio>
#include <string>

namespace recdump {

// The extension of a file name, in lower case with its dot (".svg"), or "" for a name without one.
std::string ExtensionOf(const std::string& path);

class OutputFile {
public:
    // "-" is standard output, which binary output may not use.
    OutputFile(const std::string& path, bool binary);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* data, size_t size);
    void write(const std::string& s) { write(s.data(), s.size()); }
    // Flushes and closes the file, which is then kept.
    void close();

private:
    [[noreturn]] void failed() const;

    std::string path_;
    FILE* file_ = nullptr;
    bool kept_ = false;
};

}  // namespace recdump
