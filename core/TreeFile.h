// The generic tree file: header, level sizes, and records framed depth-first with their child counts.
#pragma once

#include <cstdint>

#include "FileReader.h"

namespace heka {

inline constexpr uint32_t kTreeMagic = 0x54726565;  // "eerT" on disk

// In-memory form of a tree file's header. Each tree loader owns one of these for its kind of tree.
struct TTreeRootRecord {
    uint16_t Version = 0;
    uint32_t Magic = 0;
    int32_t LevelCount = 0;
    uint32_t* LevelSizes = nullptr;  // LevelCount entries, level 0 (the root) first
};

// Reads the header of the tree at the reader's position, checks the magic number and reads the version from the
// root record, leaving the reader 2 bytes into the root for versions up to 8 and 4 bytes into it above.
void ReadTreeHeader(FileReader& reader, TTreeRootRecord& header);
// Releases the header's size list.
void ReleaseTreeHeader(TTreeRootRecord& header);
// The stored size of one record of the level (the header's size list is checked by RequireLevels first).
inline uint32_t LevelSize(const TTreeRootRecord& header, int level) { return header.LevelSizes[level]; }
// Bytes of the root record that the version took.
inline int64_t VersionBytes(const TTreeRootRecord& header) { return header.Version > 8 ? 4 : 2; }

// Refuses a tree that declares fewer levels than a loader reads, or a root smaller than its version, as a
// read failure: such a file cannot be walked without reading outside its declared sizes.
void RequireLevels(const TTreeRootRecord& header, int32_t levels);

// Reads one record's stored bytes: min(storedSize, capacity) bytes into contents, then steps over the rest of
// the stored size (an unsigned count). Contents beyond what was read keep their zero fill.
void ReadRecordContents(FileReader& reader, void* contents, uint32_t storedSize, uint32_t capacity);

// Reads the root's remaining bytes after the version: min(rest, capacity) into the buffer, the excess stepped over.
void ReadRootContents(FileReader& reader, void* buffer, int64_t rest, uint32_t capacity);

// Reads a 32-bit child count. A negative count is a range failure; a count larger than the bytes left in the
// file divided by 4 cannot be real (every record takes at least its child count) and is a read failure.
uint32_t ReadChildCount(FileReader& reader);

}  // namespace heka
