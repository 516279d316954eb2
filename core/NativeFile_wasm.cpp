// Files in WebAssembly: the module has no file system of its own. Its host (web/src/sources.js) keeps a table of
// byte sources by name: bytes in memory, a Blob read ahead into blocks, a file of the system read by Node. Opening a
// name asks the table for a source; a positional read copies what the source holds of the range into the module's
// memory and returns the count, which ends early at the end of the file or at a block the host has not fetched yet
// (the host then fetches it and repeats the call). Only bytes that a read returned are ever used, as on every
// system. A source that the host reads at once (bytes, Node's files) of at most kWholeBytes is read whole, in one
// call, by its first read of more than its head (a signature, a bundle's header): its reads are then copies within
// the module's memory, with no call into the host, and see the bytes as they were then. Locks: a source belongs to one
// page or process, which no other reader shares; every lock is granted. Memory: zero-filled blocks from the allocator
// (a WebAssembly memory has no pages to map lazily).
#if defined(__EMSCRIPTEN__)

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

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
// 1 for a source whose every read the host completes at once (bytes, Node's files), 0 for one it fetches.
EM_JS(int32_t, heka_source_at_once, (int32_t source), { return Module["heka"].atOnce(source); });

// Sources up to this size are read whole (their bytes stay in the module's memory while they are open): 64 MiB
// take tens of milliseconds at most. Reads of at most kHeadBytes leave them as they are.
constexpr int64_t kWholeBytes = int64_t{64} << 20;
constexpr size_t kHeadBytes = 4096;

// An open file: the host's source, its size when it opened, and its bytes once it was read whole.
struct OpenSource {
    int32_t source = -1;
    int64_t size = 0;
    bool tried = false;  // whether it was read whole, or could not be
    uint8_t* bytes = nullptr;
};

OpenSource& SourceOf(heka::NativeFile file) { return *reinterpret_cast<OpenSource*>(file); }

void ReadWhole(OpenSource& open) {
    open.tried = true;
    if (open.size <= 0 || open.size > kWholeBytes || heka_source_at_once(open.source) == 0) return;
    auto* bytes = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(open.size)));
    if (bytes == nullptr) return;
    const double size = static_cast<double>(open.size);
    if (heka_source_read(open.source, bytes, size, 0) == size)
        open.bytes = bytes;
    else
        std::free(bytes);
}

}  // namespace

namespace heka {

NativeFile OpenNativeFile(const std::string& name, FileLock) {
    auto open = std::make_unique<OpenSource>();
    open->source = heka_source_open(name.c_str());
    if (open->source < 0) ThrowOpenError(name, OpenReason::NotFound);
    open->size = static_cast<int64_t>(heka_source_size(open->source));
    return reinterpret_cast<NativeFile>(open.release());
}

bool CloseNativeFile(NativeFile file) {
    const std::unique_ptr<OpenSource> open(&SourceOf(file));
    std::free(open->bytes);
    return heka_source_close(open->source) != 0;
}

const uint8_t* HeldBytes(NativeFile file, uint64_t offset, size_t size, size_t* count) {
    OpenSource& open = SourceOf(file);
    if (!open.tried && size > kHeadBytes) ReadWhole(open);
    if (open.bytes == nullptr) return nullptr;
    const uint64_t end = static_cast<uint64_t>(open.size);
    *count = offset < end ? static_cast<size_t>(std::min<uint64_t>(size, end - offset)) : 0;
    return open.bytes + std::min(offset, end);
}

size_t ReadAt(NativeFile file, void* buffer, size_t size, uint64_t offset) {
    if (size == 0) return 0;
    size_t count = 0;
    if (const uint8_t* bytes = HeldBytes(file, offset, size, &count)) {
        std::memcpy(buffer, bytes, count);
        return count;
    }
    const double got =
        heka_source_read(SourceOf(file).source, buffer, static_cast<double>(size), static_cast<double>(offset));
    return got > 0 && got <= static_cast<double>(size) ? static_cast<size_t>(got) : 0;
}

int64_t NativeFileSize(NativeFile file) { return SourceOf(file).size; }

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
