// The operating system's side of reading files, and nothing else: opening with a lock, positional reads, the size,
// closing. One implementation per system (NativeFile_posix.cpp, NativeFile_win32.cpp); everything above it is the
// same everywhere.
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
// be opened or the lock is refused (nothing is left open then). POSIX systems take the name's bytes as they are.
NativeFile OpenNativeFile(const std::string& name, FileLock lock);
// Closes the file (and so drops its lock); false when the system reports a failure while closing.
bool CloseNativeFile(NativeFile file);
// Reads exactly size bytes at offset unless the file ends or fails first; returns the bytes read.
size_t ReadAt(NativeFile file, void* buffer, size_t size, uint64_t offset);
// The file's size in bytes (0 when the system cannot tell).
int64_t NativeFileSize(NativeFile file);
// Whether a file of that name exists (whether or not it can be opened); for files that a recording may lack.
bool NativeFileExists(const std::string& name);

}  // namespace heka
