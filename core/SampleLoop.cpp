#include "SampleLoop.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "ErrorState.h"
#include "ExactScale.h"
#include "FileReader.h"
#include "HEKAGlobals.h"
#include "SampleConversion.h"

namespace heka {

namespace {

constexpr size_t kWindowBytes = Workspace::kWindowBytes;
constexpr size_t kScaledSamples = Workspace::kScaledSamples;

// Outputs of at least this many bytes are written around the caches.
constexpr uint64_t kStreamingBytes = 8 << 20;

// Bytes between one request and the next that are read through rather than skipped with a read of their own:
// copying this many costs about what one more read call costs.
constexpr uint64_t kMaxGap = 16 * 1024;

// One load: the workspace, the conversion, the writer, and the samples still to be dropped at the start of the run.
template <SampleFormat Format, bool Points>
struct Pass {
    Workspace& workspace;
    const Converter<Format>& convert;
    BlockWriter<Points>& writer;
    uint64_t toSkip;

    // Converts count stored samples (after those still to be dropped) and hands them to the writer.
    void take(const uint8_t* raw, size_t count) {
        constexpr size_t width = SampleWidth(Format);
        const size_t dropped = static_cast<size_t>(std::min<uint64_t>(toSkip, count));
        toSkip -= dropped;
        raw += dropped * width;
        count -= dropped;
        if (writer.direct()) {
            convert(raw, count, writer.directOutput(), true);
            writer.addedDirect(count);
            return;
        }
        for (size_t k = 0; k < count; k += kScaledSamples) {
            const size_t step = std::min(kScaledSamples, count - k);
            convert(raw + k * width, step, workspace.scaled, false);
            writer.add(workspace.scaled, step);
        }
    }
    LoadResult finished() {
        writer.finish();
        return {writer.written(), false};
    }
    LoadResult failed() const { return {writer.written(), true}; }
};

// The bytes that a run reads from sample done on, to the end of its last sample, when its interleave blocks follow
// one another with small gaps; otherwise those of the rest of the current block.
uint64_t RestOf(const SampleRun& run, uint64_t done, uint64_t width) {
    const uint64_t left = run.pointCount - done;
    const uint64_t perBlock = run.samplesPerBlock;
    if (perBlock == 0) return left * width;
    const uint64_t inBlock = perBlock - done % perBlock;
    if (left <= inBlock || run.blockMove < 0 || static_cast<uint64_t>(run.blockMove) > kMaxGap)
        return std::min(left, inBlock) * width;
    const uint64_t after = left - inBlock;
    const uint64_t blocks = (after + perBlock - 1) / perBlock;
    const uint64_t stride = perBlock * width + static_cast<uint64_t>(run.blockMove);
    return inBlock * width + static_cast<uint64_t>(run.blockMove) + (blocks - 1) * stride +
           (after - (blocks - 1) * perBlock) * width;
}

// Reads the run's samples block by block in pieces of at most a window, handing each piece to take(bytes,
// samples); false when the data file ended or failed, or a move led before its start.
template <uint32_t Width, class Take>
bool WalkPieces(SampleReader& reader, const SampleRun& run, Take&& take) {
    constexpr size_t pieceSamples = kWindowBytes / Width;
    const uint64_t count = run.pointCount;
    const uint64_t perBlock = run.samplesPerBlock == 0 ? count : run.samplesPerBlock;
    int64_t position = static_cast<int64_t>(run.firstSample);
    uint64_t done = 0;
    while (done < count) {
        // Every block but a failed one is read whole, so a block starts where done is a multiple of perBlock.
        uint64_t left = std::min(count - done, perBlock);
        while (left > 0) {
            const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left, pieceSamples)) * Width;
            size_t got = 0;
            const uint8_t* bytes = reader.held(run.file, static_cast<uint64_t>(position), wanted, &got);
            if (bytes == nullptr)
                bytes = reader.read(run.file, static_cast<uint64_t>(position), wanted, RestOf(run, done, Width), &got);
            const size_t samples = got / Width;
            take(bytes, samples);
            position += static_cast<int64_t>(samples * Width);
            done += samples;
            left -= samples;
            if (samples * Width < wanted) return false;
        }
        if (done < count && run.samplesPerBlock != 0) {
            position += run.blockMove;
            if (position < 0) return false;
        }
    }
    return true;
}

// Hands pieces of stored samples on to take(bytes, samples); pieces of only a few samples (the blocks of a finely
// interleaved trace) are first copied together, so that each conversion covers many of them.
template <uint32_t Width, class Take>
class Gather {
public:
    // Only the pieces of a run in interleave blocks of a few samples are gathered.
    Gather(Workspace& workspace, const SampleRun& run, Take& take)
        : buffer_(workspace.gathered), take_(take),
          gathers_(run.samplesPerBlock != 0 && uint64_t{run.samplesPerBlock} * Width < kSmallPiece) {}
    void add(const uint8_t* bytes, size_t samples) {
        if (!gathers_ || samples * Width >= kSmallPiece) {
            flush();
            take_(bytes, samples);
            return;
        }
        if ((held_ + samples) * Width > Workspace::kGatheredBytes) flush();
        std::memcpy(buffer_ + held_ * Width, bytes, samples * Width);
        held_ += samples;
    }
    void flush() {
        if (held_ > 0) take_(buffer_, held_);
        held_ = 0;
    }

private:
    static constexpr size_t kSmallPiece = 1024;
    uint8_t* buffer_;
    Take& take_;
    bool gathers_;
    size_t held_ = 0;
};

// Walks the run's samples block by block in pieces of at most a window, handing each piece's stored bytes to
// take(bytes, samples). A sample counts only when all its bytes were read: false when the data file ended or
// failed, or a move led before its start, after the samples taken so far.
template <uint32_t Width, class Take>
bool WalkRun(SampleReader& reader, const SampleRun& run, Take&& take) {
    Gather<Width, Take> gather(reader.workspace(), run, take);
    const bool whole =
        WalkPieces<Width>(reader, run, [&](const uint8_t* bytes, size_t samples) { gather.add(bytes, samples); });
    gather.flush();
    return whole;
}

template <SampleFormat Format, bool Points>
LoadResult LoadFormat(SampleReader& reader, const SampleRun& run, BlockWriter<Points>& writer,
                      const Converter<Format>& convert) {
    Pass<Format, Points> pass{reader.workspace(), convert, writer, run.skip};
    const bool whole = WalkRun<SampleWidth(Format)>(
        reader, run, [&](const uint8_t* bytes, size_t samples) { pass.take(bytes, samples); });
    return whole ? pass.finished() : pass.failed();
}

// Values without compression of planned sweeps k, k + 1, ... whose runs lie whole in the reader's window (short
// runs in a load of many consecutive ones), converted from there straight into out, all at once: the number of
// sweeps converted, none when the window does not hold sweep k's run.
template <SampleFormat Format>
uint32_t LoadHeldRuns(SampleReader& reader, const PlannedSweeps& planned, uint32_t k, const Converter<Format>& convert,
                      double* out) {
    constexpr size_t width = SampleWidth(Format);
    const SampleRun& layout = planned.run;
    if (layout.samplesPerBlock != 0 && layout.pointCount > layout.samplesPerBlock) return 0;
    const uint64_t bytes = uint64_t{layout.pointCount} * width;
    if (bytes == 0 || bytes > kWindowBytes) return 0;
    const uint64_t first = RunOfPlanned(planned, k).firstSample;
    const uint64_t held = reader.heldFrom(layout.file, first);
    if (held < bytes) return 0;
    // Later sweeps lie in the window too where they follow at a distance the window still holds.
    const uint64_t left = planned.sweeps - k;
    const uint64_t stride = planned.stride > 0 ? static_cast<uint64_t>(planned.stride) : 0;
    uint64_t runs = planned.stride < 0 ? 1 : left;
    if (stride > 0) runs = std::min(left, 1 + (held - bytes) / stride);
    size_t got = 0;
    const uint8_t* raw = reader.held(layout.file, first, static_cast<size_t>((runs - 1) * stride + bytes), &got);
    const uint32_t count = layout.pointCount - layout.skip;
    convert.runs(raw + size_t{layout.skip} * width, count, static_cast<size_t>(stride), static_cast<size_t>(runs), out);
    return static_cast<uint32_t>(runs);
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

// What loading sweeps from one of them on gave: how many sweeps, all they wrote, and the last one's result.
struct SweepsLoaded {
    uint32_t sweeps;
    uint64_t written;
    LoadResult last;
};

SweepsLoaded OneSweep(const LoadResult& result) { return {1, result.written, result}; }

// Loads the planned sweeps from sweep first on with loadFrom(k, out), which loads sweep k, or several from k on,
// into out, until one fails.
template <bool Points, class LoadFrom>
PlannedResult EachPlanned(const PlannedSweeps& planned, uint32_t first, double* out, LoadFrom&& loadFrom) {
    PlannedResult result;
    for (uint32_t k = first; k < planned.sweeps;) {
        const SweepsLoaded loaded = loadFrom(k, out + result.written * (Points ? 2 : 1));
        k += loaded.sweeps;
        result.sweeps += loaded.sweeps;
        result.written += loaded.written;
        result.lastWritten = loaded.last.written;
        if (loaded.last.failed) {
            result.failed = true;
            break;
        }
    }
    return result;
}

// The planned sweeps of one stored format, all converted alike.
template <SampleFormat Format, bool Points>
PlannedResult LoadPlannedFormat(SampleReader& reader, const PlannedSweeps& planned, uint32_t first,
                                const PlannedOutput& output, double* out) {
    const SampleRun& layout = planned.run;
    const uint32_t count = layout.pointCount - layout.skip;
    const bool direct = !Points && output.compression <= 1;
    const bool large = !Points && ValuesOf(count, output.compression) * sizeof(double) >= kStreamingBytes;
    const Converter<Format> convert = ConverterFor<Format>(reader.workspace(), layout, direct, large);
    const PointsKernel points = Points ? PointsKernelOf(BestScaleLevel()) : nullptr;
    return EachPlanned<Points>(planned, first, out, [&](uint32_t k, double* at) {
        const uint32_t held = direct ? LoadHeldRuns(reader, planned, k, convert, at) : 0;
        if (held > 0) return SweepsLoaded{held, uint64_t{held} * count, {count, false}};
        BlockWriter<Points> writer(output.compression, planned.axis, at, points);
        return OneSweep(LoadFormat(reader, RunOfPlanned(planned, k), writer, convert));
    });
}

template <bool Points>
PlannedResult LoadPlannedNothing(const PlannedSweeps& planned, uint32_t first, const PlannedOutput& output,
                                 double* out) {
    const PointsKernel points = Points ? PointsKernelOf(BestScaleLevel()) : nullptr;
    return EachPlanned<Points>(planned, first, out, [&](uint32_t k, double* at) {
        BlockWriter<Points> writer(output.compression, planned.axis, at, points);
        return OneSweep(LoadNothing(RunOfPlanned(planned, k), writer));
    });
}

// Every stored format, or (for the Pulse program's data, which holds only 16-bit samples) 16-bit samples alone, so
// that a library compiles in only the conversions it uses.
template <bool Points, bool AllFormats>
PlannedResult LoadPlannedWith(SampleReader& reader, const PlannedSweeps& planned, uint32_t first,
                              const PlannedOutput& output, double* out) {
    constexpr SampleFormat kInt16 = SampleFormat::Int16;
    if constexpr (!AllFormats) return LoadPlannedFormat<kInt16, Points>(reader, planned, first, output, out);
    switch (planned.run.format) {
        case SampleFormat::Int16: return LoadPlannedFormat<kInt16, Points>(reader, planned, first, output, out);
        case SampleFormat::Int32:
            return LoadPlannedFormat<SampleFormat::Int32, Points>(reader, planned, first, output, out);
        case SampleFormat::Float32:
            return LoadPlannedFormat<SampleFormat::Float32, Points>(reader, planned, first, output, out);
        case SampleFormat::Float64:
            return LoadPlannedFormat<SampleFormat::Float64, Points>(reader, planned, first, output, out);
        case SampleFormat::None: break;
    }
    return LoadPlannedNothing<Points>(planned, first, output, out);
}

template <bool AllFormats>
PlannedResult LoadPlanned(SampleReader& reader, const PlannedSweeps& planned, uint32_t first,
                          const PlannedOutput& output, double* out) {
    if (output.points) return LoadPlannedWith<true, AllFormats>(reader, planned, first, output, out);
    return LoadPlannedWith<false, AllFormats>(reader, planned, first, output, out);
}

// One run: planned sweeps of one sweep.
template <bool AllFormats>
LoadResult Load(SampleReader& reader, const SampleRun& run, uint32_t compression, const TimeAxis* axis, double* out) {
    PlannedSweeps one;
    one.run = run;
    if (axis != nullptr) one.axis = *axis;
    const PlannedResult result = LoadPlanned<AllFormats>(reader, one, 0, {compression, axis != nullptr}, out);
    return {result.lastWritten, result.failed};
}

// Stored samples in the host's byte order: integers swapped where they are stored big-endian.
template <SampleFormat Format>
void Unpack(const uint8_t* raw, size_t count, bool swapIntegers, uint8_t* out) {
    constexpr size_t width = SampleWidth(Format);
    constexpr bool integer = Format == SampleFormat::Int16 || Format == SampleFormat::Int32;
    // Samples stored little-endian are the host's as they are: one copy.
    if (std::endian::native == std::endian::little && !(integer && swapIntegers)) {
        std::memcpy(out, raw, count * width);
        return;
    }
    const auto unpack = [&](auto swap) {
        for (size_t k = 0; k < count; ++k) {
            const auto sample = StoredSample<Format>(raw, k, swap.value);
            std::memcpy(out + width * k, &sample, width);
        }
    };
    if (swapIntegers)
        unpack(std::true_type{});
    else
        unpack(std::false_type{});
}

// Stored samples: the run's pieces, unpacked into out.
template <SampleFormat Format>
LoadResult LoadStored(SampleReader& reader, const SampleRun& run, uint8_t* out) {
    constexpr uint32_t width = SampleWidth(Format);
    uint64_t toSkip = run.skip, written = 0;
    const bool whole = WalkRun<width>(reader, run, [&](const uint8_t* bytes, size_t samples) {
        const size_t dropped = static_cast<size_t>(std::min<uint64_t>(toSkip, samples));
        toSkip -= dropped;
        Unpack<Format>(bytes + dropped * width, samples - dropped, run.swapIntegers, out + written * width);
        written += samples - dropped;
    });
    return {static_cast<uint32_t>(written), !whole};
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

namespace {

// Samples of blocks of perBlock samples, block k starting at first + k * stride: those of the blocks that lie
// whole in the file, then those of the first block that does not, as far as they do; a move before the start of
// the file ends them.
uint64_t BlockSamplesInFile(uint64_t first, uint64_t perBlock, int64_t stride, uint64_t width, uint64_t fileSize) {
    const uint64_t blockBytes = perBlock * width;
    const auto partOf = [&](uint64_t start) {
        return start < fileSize ? std::min(perBlock, (fileSize - start) / width) : 0;
    };
    if (first > fileSize || fileSize - first < blockBytes) return partOf(first);
    if (stride <= 0) {
        if (stride == 0) return UINT64_MAX;
        const uint64_t blocks = first / static_cast<uint64_t>(-stride) + 1;  // those that start at 0 or after
        return blocks > UINT64_MAX / perBlock ? UINT64_MAX : blocks * perBlock;
    }
    const uint64_t step = static_cast<uint64_t>(stride);
    const uint64_t whole = (fileSize - first - blockBytes) / step + 1;
    return whole * perBlock + partOf(first + whole * step);
}

}  // namespace

uint64_t SamplesInFile(const SampleRun& run, uint64_t fileSize) {
    const uint64_t width = SampleWidth(run.format);
    const uint64_t count = run.pointCount;
    const uint64_t most = std::min<uint64_t>(count, fileSize / std::max<uint64_t>(width, 1));
    if (width == 0 || count == 0) return most;
    if (run.samplesPerBlock == 0 || run.samplesPerBlock >= count)
        return run.firstSample < fileSize ? std::min(most, (fileSize - run.firstSample) / width) : 0;
    const int64_t stride = static_cast<int64_t>(uint64_t{run.samplesPerBlock} * width) + run.blockMove;
    return std::min(most, BlockSamplesInFile(run.firstSample, run.samplesPerBlock, stride, width, fileSize));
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

size_t SampleReader::heldFrom(NativeFile file, uint64_t position) const {
    if (file != file_ || position < start_ || position - start_ > length_) return 0;
    return length_ - static_cast<size_t>(position - start_);
}

const uint8_t* SampleReader::held(NativeFile file, uint64_t position, size_t wanted, size_t* got) {
    if (file != file_ || position < start_ || position - start_ > length_ || wanted > length_ - (position - start_))
        return nullptr;
    *got = wanted;
    lastEnd_ = position + wanted;
    return bytes_ + (position - start_);
}

const uint8_t* SampleReader::read(NativeFile file, uint64_t position, size_t wanted, uint64_t rest, size_t* got) {
    size_t amount = static_cast<size_t>(std::clamp<uint64_t>(rest, wanted, kWindowBytes));
    const bool follows = consecutive_ && file == file_ && position >= lastEnd_ && position - lastEnd_ <= kMaxGap;
    if (follows) amount = kWindowBytes;
    file_ = file;
    start_ = position;
    bytes_ = HeldBytes(file, position, amount, &length_);
    if (bytes_ == nullptr) {
        bytes_ = workspace_.window;
        length_ = ReadAt(file, workspace_.window, amount, position);
    }
    *got = std::min(wanted, length_);
    lastEnd_ = position + *got;
    return bytes_;
}

LoadResult LoadSamples(SampleReader& reader, const SampleRun& run, uint32_t compression, const TimeAxis* axis,
                       double* out) {
    return Load<true>(reader, run, compression, axis, out);
}

LoadResult LoadInt16Samples(SampleReader& reader, const SampleRun& run, uint32_t compression, const TimeAxis* axis,
                            double* out) {
    return Load<false>(reader, run, compression, axis, out);
}

PlannedResult LoadPlannedSweeps(SampleReader& reader, const PlannedSweeps& planned, uint32_t first,
                                const PlannedOutput& output, double* out) {
    return LoadPlanned<true>(reader, planned, first, output, out);
}

PlannedResult LoadInt16PlannedSweeps(SampleReader& reader, const PlannedSweeps& planned, uint32_t first,
                                     const PlannedOutput& output, double* out) {
    return LoadPlanned<false>(reader, planned, first, output, out);
}

LoadResult LoadStoredSamples(SampleReader& reader, const SampleRun& run, void* out) {
    auto* bytes = static_cast<uint8_t*>(out);
    switch (run.format) {
        case SampleFormat::Int16: return LoadStored<SampleFormat::Int16>(reader, run, bytes);
        case SampleFormat::Int32: return LoadStored<SampleFormat::Int32>(reader, run, bytes);
        case SampleFormat::Float32: return LoadStored<SampleFormat::Float32>(reader, run, bytes);
        case SampleFormat::Float64: return LoadStored<SampleFormat::Float64>(reader, run, bytes);
        case SampleFormat::None: break;
    }
    return {};
}

}  // namespace heka
