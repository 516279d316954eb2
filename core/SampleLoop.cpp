#include "SampleLoop.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "ErrorState.h"
#include "FileReader.h"
#include "HEKAGlobals.h"

namespace heka {

namespace {

constexpr size_t kChunkBytes = Workspace::kChunkBytes;

// A 16-bit sample has only 65,536 values: for long runs every scaled value is looked up in a table built once
// per (scale, factor, byte order) with the exact extended-precision formula.
constexpr uint32_t kTableThreshold = 16384;

constexpr uint32_t Width(SampleFormat format) {
    return format == SampleFormat::Int16 ? 2 : (format == SampleFormat::Float64 ? 8 : 4);
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// A scaled sample as it enters a block sum: 0.0 + value, which turns -0.0 into +0.0 and changes nothing else.
inline double Summand(double value) { return 0.0 + value; }

const double* Int16TableFor(Workspace::Int16Table& table, const SampleRun& run) {
    if (table.valid && table.swapped == run.swapIntegers && SameBits(table.scale, run.scale) &&
        SameBits(table.factor, run.factor))
        return table.values;
    if (run.pointCount - run.skip < kTableThreshold) return nullptr;
    for (uint32_t word = 0; word < 65536; ++word) {
        const uint16_t stored = static_cast<uint16_t>(word);
        const uint16_t bits = run.swapIntegers ? __builtin_bswap16(stored) : stored;
        int16_t raw;
        std::memcpy(&raw, &bits, 2);
        table.values[word] = Summand(ScaleInt16(raw, run.scale, run.factor, 0.0));
    }
    table.scale = run.scale;
    table.factor = run.factor;
    table.swapped = run.swapIntegers;
    table.valid = true;
    return table.values;
}

// Looks up count stored 16-bit words. Four lookups go before their four stores: the output might overlap the
// table as far as the compiler knows, so a store before the next lookup would hold that lookup back.
void LookUp(const double* table, const uint8_t* raw, size_t count, double* out) {
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const double a = table[LoadLE<uint16_t>(raw, 2 * k)];
        const double b = table[LoadLE<uint16_t>(raw, 2 * k + 2)];
        const double c = table[LoadLE<uint16_t>(raw, 2 * k + 4)];
        const double d = table[LoadLE<uint16_t>(raw, 2 * k + 6)];
        out[k] = a;
        out[k + 1] = b;
        out[k + 2] = c;
        out[k + 3] = d;
    }
    for (; k < count; ++k) out[k] = table[LoadLE<uint16_t>(raw, 2 * k)];
}

// Converts count stored samples into their scaled summands.
template <SampleFormat Format>
void Convert(const uint8_t* raw, size_t count, const SampleRun& run, const double* table, double* out) {
    if constexpr (Format == SampleFormat::Int16) {
        if (table != nullptr) {
            LookUp(table, raw, count, out);
            return;
        }
        for (size_t k = 0; k < count; ++k) {
            uint16_t bits = LoadLE<uint16_t>(raw, 2 * k);
            if (run.swapIntegers) bits = __builtin_bswap16(bits);
            int16_t sample;
            std::memcpy(&sample, &bits, 2);
            out[k] = Summand(ScaleInt16(sample, run.scale, run.factor, 0.0));
        }
    } else if constexpr (Format == SampleFormat::Int32) {
        for (size_t k = 0; k < count; ++k) {
            uint32_t bits = LoadLE<uint32_t>(raw, 4 * k);
            if (run.swapIntegers) bits = __builtin_bswap32(bits);
            int32_t sample;
            std::memcpy(&sample, &bits, 4);
            out[k] = Summand(ScaleInt32(sample, run.scale, run.factor, 0.0));
        }
    } else if constexpr (Format == SampleFormat::Float32) {
        for (size_t k = 0; k < count; ++k)
            out[k] = Summand(ScaleSingle(LoadLE<float>(raw, 4 * k), run.scale, run.factor, 0.0));
    } else if constexpr (Format == SampleFormat::Float64) {
        for (size_t k = 0; k < count; ++k)
            out[k] = Summand(ScaleDouble(LoadLE<double>(raw, 8 * k), run.scale, run.factor, 0.0));
    }
}

// Collects scaled samples into blocks and writes each finished block.
template <bool Points>
class BlockWriter {
public:
    BlockWriter(uint32_t compression, const TimeAxis& axis, double* out)
        : compression_(compression == 0 ? 1 : compression), axis_(axis), out_(out), read_(axis.firstIndex) {}

    void add(const double* summands, size_t count) {
        if (compression_ == 1) {
            addSingles(summands, count);
            return;
        }
        size_t k = 0;
        // The block that an earlier run of samples began.
        for (; k < count && inBlock_ != 0; ++k) addOne(summands[k]);
        // Whole blocks, each summed in a register of its own so that one block need not wait for the last.
        while (count - k >= compression_) {
            double sum = 0.0;
            for (uint32_t j = 0; j < compression_; ++j) sum += summands[k + j];
            k += compression_;
            read_ += compression_;
            writeBlock(sum, compression_);
        }
        // The start of a block that the next run of samples ends.
        for (; k < count; ++k) addOne(summands[k]);
    }
    // Fast path for compression 1 values: the summands are the values.
    double* directOutput() { return out_ + written_; }
    void addedDirect(size_t count) {
        written_ += static_cast<uint32_t>(count);
        read_ += count;
    }
    bool direct() const { return !Points && compression_ == 1; }

    void finish() {
        if (inBlock_ > 0) finishBlock();
    }
    uint32_t written() const { return written_; }

private:
    void addOne(double summand) {
        sum_ += summand;
        ++inBlock_;
        ++read_;
        if (inBlock_ == compression_) finishBlock();
    }
    // Blocks of one sample: the value is the summand itself (0.0 + summand, divided by 1, changes no summand).
    void addSingles(const double* summands, size_t count) {
        if constexpr (Points) {
            double* out = out_ + 2 * size_t{written_};
            for (size_t k = 0; k < count; ++k) {
                out[2 * k] = static_cast<double>(static_cast<int64_t>(read_ + k)) * axis_.interval + axis_.start;
                out[2 * k + 1] = summands[k];
            }
        } else {
            std::memcpy(out_ + written_, summands, count * sizeof(double));
        }
        read_ += count;
        written_ += static_cast<uint32_t>(count);
    }
    void finishBlock() {
        writeBlock(sum_, inBlock_);
        sum_ = 0.0;
        inBlock_ = 0;
    }
    // Writes the block of `samples` samples that ends with the last sample read.
    void writeBlock(double sum, uint32_t samples) {
        const double value = sum / static_cast<double>(samples);
        if constexpr (Points) {
            const int64_t first = static_cast<int64_t>(read_) - static_cast<int64_t>(samples);
            out_[2 * size_t{written_}] = static_cast<double>(first) * axis_.interval + axis_.start;
            out_[2 * size_t{written_} + 1] = value;
        } else {
            out_[written_] = value;
        }
        ++written_;
    }

    uint32_t compression_;
    TimeAxis axis_;
    double* out_;
    double sum_ = 0.0;
    uint32_t inBlock_ = 0;
    uint64_t read_;
    uint32_t written_ = 0;
};

// One load: the workspace, the run, the 16-bit table if one serves, the writer, and the samples still to be
// dropped at the start of the run.
template <SampleFormat Format, bool Points>
struct Pass {
    Workspace& workspace;
    const SampleRun& run;
    const double* table;
    BlockWriter<Points>& writer;
    uint64_t toSkip;

    // Converts count stored samples (after those still to be dropped) and hands them to the writer.
    void take(const uint8_t* raw, size_t count) {
        constexpr size_t width = Width(Format);
        const size_t dropped = static_cast<size_t>(std::min<uint64_t>(toSkip, count));
        toSkip -= dropped;
        raw += dropped * width;
        count -= dropped;
        if (count == 0) return;
        if (writer.direct()) {
            Convert<Format>(raw, count, run, table, writer.directOutput());
            writer.addedDirect(count);
        } else {
            Convert<Format>(raw, count, run, table, workspace.scaled);
            writer.add(workspace.scaled, count);
        }
    }
    LoadResult finished() {
        writer.finish();
        return {writer.written(), false};
    }
    LoadResult failed() const { return {writer.written(), true}; }
};

// Interleave blocks that are small next to the working buffer, with other traces' bytes between them that are
// not many times more: several blocks are read with one read, gaps included, rather than one read per block.
bool ReadsSpans(const SampleRun& run, uint32_t width) {
    if (run.samplesPerBlock == 0 || run.blockMove < 0) return false;
    const uint64_t blockBytes = uint64_t{run.samplesPerBlock} * width;
    const uint64_t stride = blockBytes + static_cast<uint64_t>(run.blockMove);
    return 2 * stride <= kChunkBytes && stride <= 16 * blockBytes;
}

// Reads whole runs of interleave blocks. A sample counts only when all its bytes were read, so a data file that
// ends early stops the load at the same sample as reading block by block does.
template <SampleFormat Format, bool Points>
LoadResult LoadSpans(Pass<Format, Points>& pass) {
    constexpr uint32_t width = Width(Format);
    const SampleRun& run = pass.run;
    const uint64_t perBlock = run.samplesPerBlock;
    const uint64_t stride = perBlock * width + static_cast<uint64_t>(run.blockMove);
    const uint64_t blocksPerRead = kChunkBytes / stride;
    const uint64_t count = run.pointCount;
    uint64_t position = run.firstSample;
    uint64_t done = 0;
    while (done < count) {
        const uint64_t blocks = std::min(blocksPerRead, (count - done + perBlock - 1) / perBlock);
        const uint64_t lastSamples = std::min(perBlock, count - done - (blocks - 1) * perBlock);
        const size_t wanted = static_cast<size_t>((blocks - 1) * stride + lastSamples * width);
        const size_t got = ReadAt(run.file, pass.workspace.raw, wanted, position);
        for (uint64_t b = 0; b < blocks; ++b) {
            const uint64_t samples = std::min(perBlock, count - done);
            const uint64_t start = b * stride;
            const uint64_t present = got > start ? std::min<uint64_t>(samples, (got - start) / width) : 0;
            pass.take(pass.workspace.raw + start, static_cast<size_t>(present));
            done += present;
            if (present < samples) return pass.failed();
        }
        position += blocks * stride;
    }
    return pass.finished();
}

template <SampleFormat Format, bool Points>
LoadResult LoadFormat(Workspace& workspace, const SampleRun& run, BlockWriter<Points>& writer) {
    constexpr uint32_t width = Width(Format);
    constexpr size_t chunkSamples = kChunkBytes / width;
    const double* table = Format == SampleFormat::Int16 ? Int16TableFor(workspace.int16, run) : nullptr;
    Pass<Format, Points> pass{workspace, run, table, writer, run.skip};
    if (ReadsSpans(run, width)) return LoadSpans(pass);
    const uint64_t count = run.pointCount;
    int64_t position = static_cast<int64_t>(run.firstSample);
    uint64_t done = 0;
    while (done < count) {
        uint64_t left = count - done;
        if (run.samplesPerBlock != 0) left = std::min<uint64_t>(left, run.samplesPerBlock - done % run.samplesPerBlock);
        while (left > 0) {
            const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left, chunkSamples));
            const size_t got = ReadAt(run.file, workspace.raw, wanted * width, static_cast<uint64_t>(position)) / width;
            pass.take(workspace.raw, got);
            position += static_cast<int64_t>(got * width);
            done += got;
            left -= got;
            if (got < wanted) return pass.failed();
        }
        if (done < count && run.samplesPerBlock != 0 && done % run.samplesPerBlock == 0) {
            position += run.blockMove;
            if (position < 0) return pass.failed();
        }
    }
    return pass.finished();
}

// A format that stores nothing: every sample counts as 0.0 and nothing is read.
template <bool Points>
LoadResult LoadNothing(const SampleRun& run, BlockWriter<Points>& writer) {
    double zeros[256] = {};
    uint64_t left = run.pointCount - run.skip;
    while (left > 0) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(left, 256));
        writer.add(zeros, step);
        left -= step;
    }
    writer.finish();
    return {writer.written(), false};
}

// Every stored format, or (for the Pulse program's data, which holds only 16-bit samples) 16-bit samples alone, so
// that a library compiles in only the conversions it uses.
template <bool Points, bool AllFormats>
LoadResult LoadWith(Workspace& workspace, const SampleRun& run, BlockWriter<Points>& writer) {
    if constexpr (!AllFormats) return LoadFormat<SampleFormat::Int16>(workspace, run, writer);
    switch (run.format) {
        case SampleFormat::Int16: return LoadFormat<SampleFormat::Int16>(workspace, run, writer);
        case SampleFormat::Int32: return LoadFormat<SampleFormat::Int32>(workspace, run, writer);
        case SampleFormat::Float32: return LoadFormat<SampleFormat::Float32>(workspace, run, writer);
        case SampleFormat::Float64: return LoadFormat<SampleFormat::Float64>(workspace, run, writer);
        case SampleFormat::None: break;
    }
    return LoadNothing(run, writer);
}

template <bool AllFormats>
LoadResult Load(Workspace& workspace, const SampleRun& run, uint32_t compression, const TimeAxis* axis, double* out) {
    if (axis != nullptr) {
        BlockWriter<true> writer(compression, *axis, out);
        return LoadWith<true, AllFormats>(workspace, run, writer);
    }
    BlockWriter<false> writer(compression, TimeAxis{}, out);
    return LoadWith<false, AllFormats>(workspace, run, writer);
}

template <bool AllFormats>
int32_t LoadIntoCursor(ErrorState& errors, Workspace& workspace, double** cursor, const SampleRun& run,
                       uint32_t compression, const TimeAxis* axis) {
    const LoadResult result = Load<AllFormats>(workspace, run, compression, axis, *cursor);
    if (result.failed) SetHEKAError(errors, code::DatRead, kStreamReadError);
    *cursor += size_t{result.written} * (axis ? 2 : 1);
    return static_cast<int32_t>(result.written);
}

// Stored samples in the host's byte order: integers swapped where they are stored big-endian.
template <SampleFormat Format>
void Unpack(const uint8_t* raw, size_t count, bool swapIntegers, uint8_t* out) {
    constexpr size_t width = Width(Format);
    if constexpr (Format == SampleFormat::Int16 || Format == SampleFormat::Int32) {
        using Word = std::conditional_t<Format == SampleFormat::Int16, uint16_t, uint32_t>;
        for (size_t k = 0; k < count; ++k) {
            Word word = LoadLE<Word>(raw, width * k);
            if (swapIntegers) {
                if constexpr (width == 2) word = __builtin_bswap16(word);
                else word = __builtin_bswap32(word);
            }
            std::memcpy(out + width * k, &word, width);
        }
    } else {
        using Value = std::conditional_t<Format == SampleFormat::Float32, float, double>;
        for (size_t k = 0; k < count; ++k) {
            const Value value = LoadLE<Value>(raw, width * k);
            std::memcpy(out + width * k, &value, width);
        }
    }
}

// Stored samples are read block by block (the raw copy needs no span reads): the run's blocks, then unpacked.
template <SampleFormat Format>
LoadResult LoadStored(Workspace& workspace, const SampleRun& run, uint8_t* out) {
    constexpr uint32_t width = Width(Format);
    constexpr size_t chunkSamples = kChunkBytes / width;
    const uint64_t count = run.pointCount;
    int64_t position = static_cast<int64_t>(run.firstSample);
    uint64_t done = 0, toSkip = run.skip, written = 0;
    while (done < count) {
        uint64_t left = count - done;
        if (run.samplesPerBlock != 0) left = std::min<uint64_t>(left, run.samplesPerBlock - done % run.samplesPerBlock);
        while (left > 0) {
            const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left, chunkSamples));
            const size_t got = ReadAt(run.file, workspace.raw, wanted * width, static_cast<uint64_t>(position)) / width;
            const size_t dropped = static_cast<size_t>(std::min<uint64_t>(toSkip, got));
            toSkip -= dropped;
            Unpack<Format>(workspace.raw + dropped * width, got - dropped, run.swapIntegers, out + written * width);
            written += got - dropped;
            position += static_cast<int64_t>(got * width);
            done += got;
            left -= got;
            if (got < wanted) return {static_cast<uint32_t>(written), true};
        }
        if (done < count && run.samplesPerBlock != 0 && done % run.samplesPerBlock == 0) {
            position += run.blockMove;
            if (position < 0) return {static_cast<uint32_t>(written), true};
        }
    }
    return {static_cast<uint32_t>(written), false};
}

}  // namespace

bool SliceRun(const SampleRun& run, uint64_t first, uint64_t count, SampleRun& slice) {
    slice = run;
    const uint64_t width = SampleWidth(run.format);
    if (run.samplesPerBlock == 0) {
        slice.firstSample = run.firstSample + first * width;
        slice.skip = 0;
    } else {
        const uint64_t blocks = first / run.samplesPerBlock;
        const int64_t stride = static_cast<int64_t>(uint64_t{run.samplesPerBlock} * width) + run.blockMove;
        const int64_t start = static_cast<int64_t>(run.firstSample) + static_cast<int64_t>(blocks) * stride;
        if (start < 0) return false;
        slice.firstSample = static_cast<uint64_t>(start);
        slice.skip = static_cast<uint32_t>(first % run.samplesPerBlock);
    }
    slice.pointCount = static_cast<uint32_t>(slice.skip + count);
    return true;
}

bool UsableCursor(ErrorState& errors, double** cursor) {
    if (cursor != nullptr && *cursor != nullptr) return true;
    ReportAccessViolation(errors);
    return false;
}

bool FitsLoadCount(ErrorState& errors, uint64_t values) {
    if (values <= static_cast<uint64_t>(INT32_MAX)) return true;
    ReportAccessViolation(errors);
    return false;
}

LoadResult LoadSamples(Workspace& workspace, const SampleRun& run, uint32_t compression, const TimeAxis* axis,
                       double* out) {
    return Load<true>(workspace, run, compression, axis, out);
}

LoadResult LoadInt16Samples(Workspace& workspace, const SampleRun& run, uint32_t compression, const TimeAxis* axis,
                            double* out) {
    return Load<false>(workspace, run, compression, axis, out);
}

LoadResult LoadStoredSamples(Workspace& workspace, const SampleRun& run, void* out) {
    auto* bytes = static_cast<uint8_t*>(out);
    switch (run.format) {
        case SampleFormat::Int16: return LoadStored<SampleFormat::Int16>(workspace, run, bytes);
        case SampleFormat::Int32: return LoadStored<SampleFormat::Int32>(workspace, run, bytes);
        case SampleFormat::Float32: return LoadStored<SampleFormat::Float32>(workspace, run, bytes);
        case SampleFormat::Float64: return LoadStored<SampleFormat::Float64>(workspace, run, bytes);
        case SampleFormat::None: break;
    }
    return {};
}

int32_t LoadAtCursor(ErrorState& errors, Workspace& workspace, double** cursor, const SampleRun& run,
                     uint32_t compression, const TimeAxis* axis) {
    return LoadIntoCursor<true>(errors, workspace, cursor, run, compression, axis);
}

int32_t LoadInt16AtCursor(ErrorState& errors, Workspace& workspace, double** cursor, const SampleRun& run,
                          uint32_t compression, const TimeAxis* axis) {
    return LoadIntoCursor<false>(errors, workspace, cursor, run, compression, axis);
}

}  // namespace heka
