// The operating system's side of reading files (opening with a lock, positional reads, the size, closing) and of
// the memory that loaded trees are made of (zero-filled pages). One implementation per system
// (NativeFile_posix.cpp, NativeFile_win32.cpp); everything above it is the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace heka {

// How a file is held while it is open. Fenwick and Halyard hold their files exclusively; the handle library holds
// them shared, so that any number of its handles can read one file while neither compatibility library can.
// On Windows the two also read a name's bytes differently: the compatibility libraries in the ANSI code page,
// the handle library in UTF-8.
enum class FileLock { Exclusive, Shared };

// Windows: the byte range whose lock stands for the lock of the whole file. Windows enforces byte-range locks on
// reads, so the range lies far beyond any data; every open that follows the rule locks this same range.
inline constexpr uint64_t kLockOffset = uint64_t{1} << 62;
inline constexpr uint32_t kLockLength = 1;

// An open file of the system as an integer: a descriptor on POSIX systems, a HANDLE on Windows.
using NativeFile = intptr_t;
inline constexpr NativeFile kNoFile = -1;

// Opens name for reading and takes the lock without waiting; raises the open failure of name when the file cannot
// be opened or the lock is refused (nothing is left open then), with the reason (OpenReason::Locked for a lock
// that another holder keeps). POSIX systems take the name's bytes as they are.
NativeFile OpenNativeFile(const std::string& name, FileLock lock);
// Closes the file (and so drops its lock); false when the system reports a failure while closing.
bool CloseNativeFile(NativeFile file);
// Reads exactly size bytes at offset unless the file ends or fails first; returns the bytes read.
size_t ReadAt(NativeFile file, void* buffer, size_t size, uint64_t offset);
// The bytes that ReadAt would read, where the file's bytes lie in memory already (a source that the WebAssembly
// module read whole): a pointer to them, valid while the file is open, with *count set to how many ReadAt would
// read. Null, with nothing set, where every read goes to the system (POSIX systems, Windows).
const uint8_t* HeldBytes(NativeFile file, uint64_t offset, size_t size, size_t* count);
// The file's size in bytes (0 when the system cannot tell).
int64_t NativeFileSize(NativeFile file);
// Whether a file of that name exists (whether or not it can be opened); for files that a recording may lack.
bool NativeFileExists(const std::string& name);

// What a name stands for, as far as the system tells without opening it (the handle library asks, before it
// opens a file, so that it can say why an open fails): nothing, a directory, or something else (a file, or a
// name the system does not describe, which an open then tells more of).
enum class PathKind { Missing, Directory, Other };
PathKind NativePathKind(const std::string& name);

// Pages straight from the system, zero-filled lazily: a page is filled when it is first touched, so that mapping
// touches no memory. Sizes are whole multiples of kPageSize.
inline constexpr size_t kPageSize = 4096;
// Huge pages, where the system offers them transparently: a mapping of whole multiples of kHugePageSize asked
// for with hugePages starts at a multiple of kHugePageSize, and the system is told that it may back it with huge
// pages (Linux: madvise(MADV_HUGEPAGE)). Elsewhere (Windows) such a mapping gets ordinary pages.
inline constexpr size_t kHugePageSize = size_t{2} << 20;
// Maps size bytes of zero-filled pages for reading and writing; null when the system refuses.
void* MapZeroedPages(size_t size, bool hugePages);
// Gives back a mapping of MapZeroedPages, whole (pages and size as it returned and took them).
void UnmapPages(void* pages, size_t size);

}  // namespace heka
