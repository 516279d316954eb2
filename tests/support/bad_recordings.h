// Files that do not open as recordings, one of each kind of failure that Tiller tells apart, with what Tiller
// reports for each: its status, its finer cause, the file the failure is about and words its message holds. The
// Tiller tests open them with tiller_open, the recdump tests through recdump's one-line errors.
#pragma once

#include <tiller.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "recwriter.h"
#include "scratch_dir.h"

namespace heka_test {

struct BadRecording {
    std::string name;  // what is wrong, for the test's output
    std::string path;  // the path to open
    tiller_status status;
    tiller_cause cause;
    std::string file;                // what tiller_last_file() gives
    std::vector<std::string> words;  // each one is in the message
};

// "/data/cell.dat" in double quotes, as messages name files.
inline std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// A number with its digits in groups of three ("4,096"), as messages write sizes and positions.
inline std::string Grouped(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) grouped += ',';
        grouped += digits[k];
    }
    return grouped;
}

// A small PatchMaster recording with every tree, the amplifier's too.
inline rw::pm::Recording RecordingWithEveryTree() {
    rw::pm::Recording rec;
    rec.amp = rw::pm::AmpSpec{};
    return rec;
}

// Writes the files into dir (each case in a folder of its own) and gives the cases.
inline std::vector<BadRecording> WriteBadRecordings(const ScratchDir& dir) {
    namespace fs = std::filesystem;
    std::vector<BadRecording> cases;
    const auto folder = [&](const std::string& name) {
        fs::create_directories(dir.file(name));
        return dir.file(name);
    };
    const auto add = [&](std::string name, std::string path, tiller_status status, tiller_cause cause, std::string file,
                         std::vector<std::string> words) {
        cases.push_back({std::move(name), std::move(path), status, cause, std::move(file), std::move(words)});
    };
    const auto refusal = [&](const std::string& name, const std::string& path, const std::vector<std::string>& words) {
        add(name, path, TILLER_NOT_A_RECORDING, TILLER_CAUSE_NOT_RECORDING, path, words);
    };
    const std::string notRecording = " is not a PatchMaster or Pulse recording: ";
    const std::string neither =
        "it starts with neither \"DAT2\" nor a tree signature, and it has no sibling .pgf/.pul files";

    // Files that are not there, or not files, or of neither format.
    const std::string missing = dir.file("missing.dat");
    add("missing file", missing, TILLER_DATA_FILE_OPEN, TILLER_CAUSE_NOT_FOUND, missing,
        {Quoted(missing) + " cannot be opened: there is no such file"});
    const std::string directory = folder("folder.dat");
    add("directory", directory, TILLER_DATA_FILE_OPEN, TILLER_CAUSE_IS_DIRECTORY, directory,
        {Quoted(directory) + " cannot be opened: it is a directory"});
    const std::string empty = dir.write("empty.dat", {});
    refusal("empty file", empty, {Quoted(empty) + notRecording + "the file is empty"});
    rw::Bytes random(4096);
    uint32_t state = 12345;
    for (uint8_t& byte : random) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    const std::string rnd = dir.write("rnd.dat", random);
    refusal("random bytes", rnd, {Quoted(rnd) + notRecording + neither});
    const std::string text = "These are notes about the cells of Tuesday, not a recording.\n";
    const std::string notes = dir.write("notes.dat", rw::Bytes(text.begin(), text.end()));
    refusal("text file", notes, {Quoted(notes) + notRecording + neither});
    const std::string tiny = dir.write("tiny.dat", {'D', 'A'});
    refusal("two bytes", tiny, {Quoted(tiny) + notRecording + neither});

    // The sibling layout with a file missing.
    const rw::pm::Recording rec = RecordingWithEveryTree();
    const auto siblings = [&](const std::string& name) {
        const std::string stem = folder(name) + "/rec";
        rec.sibling(dir.file(name), "rec");
        return stem;
    };
    const std::string lone = siblings("lonetree");
    fs::remove(lone + ".dat");
    add("tree file without its data file", lone + ".pul", TILLER_DATA_FILE_OPEN, TILLER_CAUSE_NOT_FOUND, lone + ".dat",
        {Quoted(lone + ".pul") + " is a tree file, and its data file " + Quoted(lone + ".dat") +
         " cannot be opened: there is no such file"});
    for (const char* tree : {"pul", "pgf"}) {
        const std::string stem = siblings(std::string("no") + tree);
        const std::string gone = stem + "." + tree;
        fs::remove(gone);
        add(std::string("sibling .") + tree + " missing", stem + ".dat", TILLER_TREE_FILE_OPEN, TILLER_CAUSE_NOT_FOUND,
            gone,
            {Quoted(stem + ".dat"), std::string(tree[1] == 'u' ? "the pulse tree " : "the stimulus tree ") +
                                        Quoted(gone) + " cannot be opened: there is no such file"});
    }
    rw::pl::DataSet set;
    set.write(folder("plnopul"), "set");
    const std::string plStem = dir.file("plnopul/set");
    fs::remove(plStem + ".pul");
    add("Pulse data set without .pul", plStem + ".dat", TILLER_TREE_FILE_OPEN, TILLER_CAUSE_NOT_FOUND, plStem + ".pul",
        {"the pulse tree " + Quoted(plStem + ".pul") + " cannot be opened: there is no such file"});
    const std::string shortDat = siblings("shortdat");
    rw::writeFile(shortDat + ".dat", {'D', 'A'});
    add("data file shorter than its signature", shortDat + ".dat", TILLER_DATA_FILE_READ, TILLER_CAUSE_TRUNCATED,
        shortDat + ".dat", {Quoted(shortDat + ".dat") + " is cut short: it ends at byte 2"});

    // Bundles and tree files cut short.
    const rw::Bytes bundle = rec.bundle();
    const std::string header = dir.write("header.dat", rw::truncated(bundle, 100));
    add("bundle shorter than its header", header, TILLER_DATA_FILE_READ, TILLER_CAUSE_TRUNCATED, header,
        {Quoted(header) + " is a PatchMaster bundle cut short: it ends at byte 100"});
    struct Tree {
        const char* extension;
        const char* words;
        tiller_status status;
        rw::pm::Slot slot;
        size_t size;
    };
    const Tree trees[] = {
        {"pgf", "the stimulus tree", TILLER_STIMULUS_TREE_READ, rw::pm::Slot::pgf(), rw::pm::toBytes(rec.stim).size()},
        {"pul", "the pulse tree", TILLER_PULSE_TREE_READ, rw::pm::Slot::pul(), rw::pm::toBytes(rec.pulse).size()},
        {"amp", "the amplifier tree", TILLER_AMPLIFIER_TREE_READ, rw::pm::Slot::amp(),
         rw::pm::toBytes(*rec.amp).size()},
    };
    for (const Tree& tree : trees) {
        // The tree's item last in the bundle, cut in its middle.
        rw::pm::BundleOptions options;
        options.slots = {rw::pm::Slot::dat()};
        for (const Tree& other : trees)
            if (other.extension != tree.extension) options.slots.push_back(other.slot);
        options.slots.push_back(tree.slot);
        const rw::Bytes whole = rec.bundle(options);
        const size_t cut = whole.size() - tree.size / 2;
        const std::string path = dir.write(std::string("cut") + tree.extension + ".dat", rw::truncated(whole, cut));
        add(std::string("bundle's .") + tree.extension + " cut short", path, tree.status, TILLER_CAUSE_TRUNCATED, path,
            {Quoted(path) + ", read as a PatchMaster bundle: " + tree.words + " (the bundle's \"." + tree.extension +
             "\" item) is cut short: the file ends at byte " + Grouped(cut) + ", before the "});
        const std::string stem = siblings(std::string("cut") + tree.extension);
        const std::string file = stem + "." + tree.extension;
        rw::writeFile(file, rw::truncated(heka_test::ReadBytes(file), tree.size / 2));
        add(std::string("sibling .") + tree.extension + " cut short", stem + ".dat", tree.status,
            TILLER_CAUSE_TRUNCATED, file,
            {Quoted(stem + ".dat") + ", read as a PatchMaster data file with sibling tree files: " + tree.words + " " +
             Quoted(file) + " is cut short: the file ends at byte " + Grouped(tree.size / 2) + ", before the "});
    }
    for (const char* tree : {"pgf", "pul"}) {
        const std::string stem = folder(std::string("plcut") + tree) + "/set";
        set.write(dir.file(std::string("plcut") + tree), "set");
        const std::string file = stem + "." + tree;
        const rw::Bytes bytes = heka_test::ReadBytes(file);
        rw::writeFile(file, rw::truncated(bytes, bytes.size() / 2));
        add(std::string("Pulse .") + tree + " cut short", stem + ".dat",
            tree[1] == 'g' ? TILLER_STIMULUS_TREE_READ : TILLER_PULSE_TREE_READ, TILLER_CAUSE_TRUNCATED, file,
            {Quoted(stem + ".dat") + ", read as a Pulse data set: " +
             (tree[1] == 'g' ? "the stimulus tree " : "the pulse tree ") + Quoted(file) + " is cut short"});
    }

    // Trees that contradict the format.
    for (const bool stimulus : {true, false}) {
        rw::pm::Recording pulseTree = RecordingWithEveryTree();
        (stimulus ? pulseTree.stim.rootVersion : pulseTree.pulse.rootVersion) = 8;
        const std::string path = dir.file(stimulus ? "pulsestim.dat" : "pulsepul.dat");
        pulseTree.writeBundle(path);
        add(stimulus ? "bundle with the Pulse program's stimulus tree" : "bundle with the Pulse program's pulse tree",
            path, TILLER_PULSE_FILE, TILLER_CAUSE_MALFORMED, path,
            {Quoted(path) + ", read as a PatchMaster bundle: " +
             (stimulus ? "the stimulus tree (the bundle's \".pgf\" item)"
                       : "the pulse tree (the bundle's \".pul\" item)") +
             " was written by the Pulse program, not by PatchMaster"});
    }
    set.write(folder("plpmstim"), "set");
    const std::string mixed = dir.file("plpmstim/set");
    rw::writeFile(mixed + ".pgf", rw::pm::toBytes(rw::pm::StimSpec{}));
    add("Pulse data set with PatchMaster's stimulus tree", mixed + ".dat", TILLER_PATCHMASTER_FILE,
        TILLER_CAUSE_MALFORMED, mixed + ".pgf",
        {Quoted(mixed + ".dat") +
         ", read as a Pulse data set: its trees were written by two programs, the stimulus "
         "tree " +
         Quoted(mixed + ".pgf") + " by PatchMaster and the pulse tree " + Quoted(mixed + ".pul") +
         " by the Pulse program"});
    rw::pm::Recording noGroup = RecordingWithEveryTree();
    noGroup.pulse.groups.clear();
    const std::string noGroupPath = dir.file("nogroup.dat");
    noGroup.writeBundle(noGroupPath);
    add("bundle without groups", noGroupPath, TILLER_NO_GROUP, TILLER_CAUSE_MALFORMED, noGroupPath,
        {"the pulse tree (the bundle's \".pul\" item) holds no group"});
    rw::pm::Recording noStimulation = RecordingWithEveryTree();
    noStimulation.stim.stimulations.clear();
    const std::string noStimulationPath = dir.file("nostim.dat");
    noStimulation.writeBundle(noStimulationPath);
    add("bundle without stimulations", noStimulationPath, TILLER_STIMULUS_TREE_READ, TILLER_CAUSE_MALFORMED,
        noStimulationPath, {"the stimulus tree (the bundle's \".pgf\" item) holds no stimulation"});
    const std::string garbled = siblings("garbledpul");
    rw::writeFile(garbled + ".pul", random);
    add("sibling .pul that is no tree", garbled + ".dat", TILLER_PULSE_TREE_READ, TILLER_CAUSE_MALFORMED,
        garbled + ".pul",
        {"the pulse tree " + Quoted(garbled + ".pul") + " is not a tree: it does not start with the tree signature"});
    return cases;
}

// A recording that opens but claims more than its data file holds: a bundle of 2,128 bytes whose one trace claims
// 0x7fffffff samples from byte 256, where the samples start, so that the file holds 936 of them (its trees
// follow the samples). A hostile run found that such a file made callers ask for 16 GiB; it is in the fuzz
// corpus as tests/fuzz/regressions/tiller_open/trace-claims-2147483647-samples.
inline rw::pm::Recording ClaimingRecording() {
    rw::pm::Recording rec;
    rec.pulse.levelSizes = {64, 128, 552, 160, 408};
    rec.stim.levelSizes = {128, 160, 96, 80};
    rec.pulse.groups[0].series[0].sweeps[0].traces[0].pointCountOverride = 0x7fffffff;
    return rec;
}
inline constexpr uint64_t kClaimingBundleSize = 2128;
inline constexpr uint64_t kClaimingBundleHeld = (kClaimingBundleSize - 256) / 2;

}  // namespace heka_test
