// Shared pieces of the record-parameter tests: trees written by the recording writer and loaded into Fenwick,
// text capture from the exports' 256-byte buffers, and the error state around each call.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "compat_exports.h"
#include "fenwick.h"
#include "recwriter.h"
#include "scratch_dir.h"

namespace params {

using heka_test::TextOf;

// Collects a pending code and puts the settings that the tests depend on back to their load-time values.
void ResetLibraryState();

// `n` bytes of text starting with `first`, with no zero byte: "G0123456789abc..." for first = 'G'.
std::string Filled(char first, size_t n);

// Writes 'Z' into the byte right after the 32-byte Label (offset 36) of every group, series, sweep and trace,
// so that a text export that runs past a label without a zero byte picks it up.
void MarkAfterLabels(rw::Tree& pulse);

// A pulse tree, and optionally a stimulus tree, written into a fresh directory and loaded with LoadPul and
// LoadPGF. Construction resets the library state first; destruction closes and releases everything.
class Loaded {
public:
    explicit Loaded(const rw::Tree& pulse, const std::optional<rw::Tree>& stim = std::nullopt,
                    const std::string& pulName = "rec.pul");
    explicit Loaded(const rw::pm::PulseSpec& pulse, const std::optional<rw::pm::StimSpec>& stim = std::nullopt);
    ~Loaded();
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    // Codes left by the two loads (0 when they succeeded) and whether LoadPul returned the group-list reference.
    int32_t pulCode() const { return pulCode_; }
    int32_t stimCode() const { return stimCode_; }
    bool pulLoaded() const { return pulLoaded_; }

    // Records by index through the navigation exports; a missing record throws std::out_of_range.
    TpmGroupRecord* group(uint32_t g) const;
    TpmSeriesRecord* series(uint32_t g, uint32_t s) const;
    TpmSweepRecord* sweep(uint32_t g, uint32_t s, uint32_t w) const;
    TpmTraceRecord* trace(uint32_t g, uint32_t s, uint32_t w, uint32_t t) const;

private:
    heka_test::ScratchDir dir_{"fenwick_params"};
    int32_t pulCode_ = -1;
    int32_t stimCode_ = 0;
    bool pulLoaded_ = false;
};

// What a text export wrote into a 256-byte buffer pre-filled with 0xEE.
struct TextOut {
    std::string text;    // the length-prefixed text
    bool restUntouched;  // every byte after the text still holds 0xEE
};
TextOut CaptureText(const std::function<void(uint8_t*)>& call);

// The outcome of one call: its error code (collected before and after the call) and, for text exports, the text.
struct Outcome {
    double value = 0.0;
    TextOut text{};
    int32_t code = 0;
};
Outcome Numeric(const std::function<double()>& call);
Outcome Textual(const std::function<void(uint8_t*)>& call);

}  // namespace params
