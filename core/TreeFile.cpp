/*
 * Decodes the framing of a tree file by moving one shared reader forward, so each call must start
 * where the last one stopped. The header call fills the level sizes and leaves the reader inside
 * the root record; the level check must pass before those sizes are used. Counts are tested
 * against the bytes left before they are used, and stored sizes are split into a part kept and a
 * part skipped.
 */
#include "TreeFile.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "HEKAGlobals.h"

namespace heka {

namespace {

// A count of 4-byte entries (at least) that the rest of the file cannot hold.
[[noreturn]] void ThrowCountPastEnd(const FileReader& reader, int32_t count) {
    // Widening before multiplying keeps 4 * count from overflowing 32 bits; both callers have
    // already refused negative counts.
    ThrowReadPastEnd(reader.position(), 4 * static_cast<uint64_t>(count), reader.size());
}

}  // namespace

void ReadTreeHeader(FileReader& reader, TTreeRootRecord& header) {
    header.Magic = reader.readU32();
    // Thrown before the old size list is freed, so a wrong magic number leaves the earlier sizes
    // in place.
    if (header.Magic != kTreeMagic) ThrowBadFileFormat();
    const int32_t levelCount = reader.readI32();
    // A refused count leaves no sizes and a count of 0, never a count beyond the size list.
    std::free(header.LevelSizes);
    // Cleared before the throws below, so a later release cannot free the old list twice.
    header.LevelSizes = nullptr;
    header.LevelCount = 0;
    if (levelCount < 0) ThrowRangeError();
    // With 11 bytes left, 11 / 4 gives 2, so a count of 3 is refused before allocating.
    if (levelCount > reader.remaining() / 4) ThrowCountPastEnd(reader, levelCount);
    header.LevelCount = levelCount;
    if (levelCount > 0) {
        header.LevelSizes = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(levelCount), sizeof(uint32_t)));
        if (header.LevelSizes == nullptr) throw std::bad_alloc();
        reader.read(header.LevelSizes, static_cast<size_t>(levelCount) * sizeof(uint32_t));
    }
    header.Version = reader.readU16();
    // Must agree with VersionBytes: version 9 takes 4 bytes, version 8 takes 2.
    if (header.Version > 8) reader.skip(2);
}

void ReleaseTreeHeader(TTreeRootRecord& header) {
    std::free(header.LevelSizes);
    // The reset nulls the pointer, which makes a repeated release harmless.
    header = TTreeRootRecord{};
}

void RequireLevels(const TTreeRootRecord& header, int32_t levels) {
    if (header.LevelCount < levels) ThrowStreamError();
    // Reads entry 0, so levels must be at least 1.
    if (header.LevelSizes[0] < VersionBytes(header)) ThrowStreamError();
}

void ReadRecordContents(FileReader& reader, void* contents, uint32_t storedSize, uint32_t capacity) {
    const uint32_t kept = std::min(storedSize, capacity);
    reader.read(contents, kept);
    // Cannot wrap, since kept never exceeds storedSize: 300 stored with capacity 296 skips 4.
    const uint32_t excess = storedSize - kept;
    if (excess > 0) reader.skip(excess);
}

void ReadRootContents(FileReader& reader, void* buffer, int64_t rest, uint32_t capacity) {
    // The signed 64-bit minimum lets a negative rest pass through as kept, so nothing is read or
    // skipped.
    const int64_t kept = std::min<int64_t>(rest, capacity);
    if (kept > 0) reader.read(buffer, static_cast<size_t>(kept));
    if (rest - kept > 0) reader.skip(rest - kept);
}

uint32_t ReadChildCount(FileReader& reader) {
    const int32_t count = reader.readI32();
    if (count < 0) ThrowRangeError();
    if (count > reader.remaining() / 4) ThrowCountPastEnd(reader, count);
    return static_cast<uint32_t>(count);
}

}  // namespace heka
