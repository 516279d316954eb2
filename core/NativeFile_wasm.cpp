// Files in WebAssembly: the module has no file system of its own. Its host (web/src/sources.js) keeps a table of
// byte sources by name: bytes in memory, a Blob read ahead into blocks, a file of the system read by Node. Opening a
// name asks the table for a source; a positional read copies what the source holds of the range into the module's
// memory and returns the count, which ends early at the end of the file or at a block the host has not fetched yet
// (the host then fetches it and repeats the call). Only bytes that a read returned are ever used, as on every
// system. Locks: a source belongs to one page or process, which no other reader shares; every lock is granted.
// Memory: zero-filled blocks from the allocator (a WebAssembly memory has no pages to map lazily).
#if defined(__EMSCRIPTEN__)

#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "HEKAGlobals.h"
#include "NativeFile.h"

namespace {

// The host's side; each returns what the table says, or -1 (open) and 0 (the others) for a source it lacks.
// Offsets and sizes beyond 2^53 bytes do not occur: they pass as doubles, exact to that size.
EM_JS(int32_t, heka_source_open, (const char* name), { return Module["heka"].open(UTF8ToString(name)); });
EM_JS(int32_t, heka_source_exists, (const char* name), { return Module["heka"].exists(UTF8ToString(name)); });
// 0: no such name, 1: a directory (Node's files only), 2: a source.
EM_JS(int32_t, heka_source_kind, (const char* name), { return Module["heka"].kind(UTF8ToString(name)); });
EM_JS(double, heka_source_size, (int32_t source), { return Module["heka"].size(source); });
EM_JS(double, heka_source_read, (int32_t source, void* buffer, double size, double offset),
      { return Module["heka"].read(source, buffer, size, offset); });
EM_JS(int32_t, heka_source_close, (int32_t source), { return Module["heka"].close(source); });

}  // namespace

namespace heka {

NativeFile OpenNativeFile(const std::string& name, FileLock) {
    const int32_t source = heka_source_open(name.c_str());
    if (source < 0) ThrowOpenError(name, OpenReason::NotFound);
    return source;
}

bool CloseNativeFile(NativeFile file) { return heka_source_close(static_cast<int32_t>(file)) != 0; }

size_t ReadAt(NativeFile file, void* buffer, size_t size, uint64_t offset) {
    if (size == 0) return 0;
    const double got =
        heka_source_read(static_cast<int32_t>(file), buffer, static_cast<double>(size), static_cast<double>(offset));
    return got > 0 && got <= static_cast<double>(size) ? static_cast<size_t>(got) : 0;
}

int64_t NativeFileSize(NativeFile file) { return static_cast<int64_t>(heka_source_size(static_cast<int32_t>(file))); }

bool NativeFileExists(const std::string& name) { return heka_source_exists(name.c_str()) != 0; }

PathKind NativePathKind(const std::string& name) {
    switch (heka_source_kind(name.c_str())) {
        case 0: return PathKind::Missing;
        case 1: return PathKind::Directory;
        default: return PathKind::Other;
    }
}

void* MapZeroedPages(size_t size, bool hugePages) {
    void* pages = std::aligned_alloc(hugePages ? kHugePageSize : kPageSize, size);
    if (pages != nullptr) std::memset(pages, 0, size);
    return pages;
}

void UnmapPages(void* pages, size_t) { std::free(pages); }

}  // namespace heka

#endif  // __EMSCRIPTEN__
