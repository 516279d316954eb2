// The command of one stimulus channel over one sweep, rebuilt from its segments: where each segment lies on the
// sweep's samples, the check that the stored segments fill the sweep's traces exactly, and one value per sample.
// Format-neutral: a reader turns its records into segments with their durations and levels in that sweep; the
// timing, the checks and the values are made here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace heka {

// The segment shapes whose waveform is rebuilt; the codes are the stored class codes.
enum class SegmentShape : uint8_t { Constant = 0, Ramp = 1 };

struct StimulusSegment {
    double start = 0.0;        // seconds from the start of the stimulus
    double duration = 0.0;     // seconds
    double levelStart = 0.0;   // the level at its start: a ramp's is where the segment before it ended
    double levelEnd = 0.0;     // the level at its end: a constant segment's one level, the level a ramp reaches
    uint64_t firstSample = 0;  // its first sample at the sweep's interval, counted from the start of the stimulus
    uint64_t sampleCount = 0;
    SegmentShape shape = SegmentShape::Constant;
    bool stored = true;  // the sweep's traces record it
};

// A channel's segments in one sweep with the sweep's sampling: what the command is built from.
struct SweepStimulus {
    std::vector<StimulusSegment> segments;
    double interval = 0.0;    // seconds between samples
    uint64_t pointCount = 0;  // samples of the sweep's traces
};

// A stimulus that is not rebuilt (a segment class or setting whose waveform is not known), or records that
// contradict themselves or the sweep. Raised by the functions below and by the readers that build segments;
// the handle library turns it into a status.
class StimulusFault : public std::exception {
public:
    enum class Kind { NotSupported, Bad };
    StimulusFault(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    std::string message_;
};

[[noreturn]] void StimulusNotSupported(std::string message);
[[noreturn]] void BadStimulus(std::string message);
// Texts for the messages of these faults: a time ("0.125 s"), a segment by its index ("The 3rd segment" for index
// 2).
std::string SecondsText(double seconds);
std::string SegmentText(size_t index);

// The most samples one segment may span: those of the longest trace a record can describe.
inline constexpr uint64_t kMaxSegmentSamples = INT32_MAX;

// Places the segments one after another: each one's start and samples at the stimulus's interval, and each
// ramp's starting level, which is where the segment before it ended (initialLevel for the first). The segments
// come with their durations and levelEnd set. Raises a bad stimulus for an interval that is not a positive time,
// and for a duration that is negative, not a number or longer than kMaxSegmentSamples samples.
void PlaceSegments(SweepStimulus& stimulus, double initialLevel);

// Checks that the placed segments make the sweep's samples: the stored ones come first (not supported
// otherwise: where the samples of a stored segment after one that is not stored lie is not known) and together
// last exactly pointCount samples (a bad stimulus otherwise).
void CheckCommand(const SweepStimulus& stimulus);

// Cuts the checked stimulus's command to its first `samples` values (fewer than pointCount): those whose samples
// the sweep's data file holds.
void CutCommand(SweepStimulus& stimulus, uint64_t samples);

// Writes the command, pointCount values of the checked stimulus, into out: a constant segment's level on each
// of its samples, a ramp's level at each sample's time on the straight line from levelStart to levelEnd.
void RenderCommand(const SweepStimulus& stimulus, double* out);

}  // namespace heka
