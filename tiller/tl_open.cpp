// Opening a recording: the layout its files have, and, when it does not open, why, in words. Before the readers
// run, the path and its siblings are looked at (whether they are there, whether they are directories, how the
// data file starts), so that a file of neither format is named as such; what the readers then refuse is worded
// from what they stored (the code, the kind of failure and where a read ran past the end), never from their
// messages' text.
#include <limits>

#include "FileReader.h"
#include "HEKAGlobals.h"
#include "TreeFile.h"
#include "tl_recording.h"
#include "tl_words.h"

using namespace heka;

namespace tiller {
namespace {

constexpr size_t kAnyLength = std::numeric_limits<size_t>::max();
constexpr uint32_t kBundleSignature = 0x32544144;  // "DAT2"
constexpr int64_t kSignatureSize = 4;
constexpr int64_t kBundleHeaderSize = 256;

enum class Layout { Bundle, SiblingFiles, Pulse };

// What the caller asked for, as messages name it: the path given, and the data file it stands for (itself, or
// the ".dat" file of a tree file that was given).
struct Subject {
    std::string path;
    std::string data;
    bool treeFileGiven = false;
};

// The data file, as a message names it first.
std::string DataFileWords(const Subject& subject) {
    if (!subject.treeFileGiven) return Quoted(subject.path);
    return Quoted(subject.path) + " is a tree file, and its data file " + Quoted(subject.data);
}

tiller_cause CauseOf(OpenReason reason) {
    switch (reason) {
        case OpenReason::NotFound: return TILLER_CAUSE_NOT_FOUND;
        case OpenReason::IsDirectory: return TILLER_CAUSE_IS_DIRECTORY;
        case OpenReason::Permission: return TILLER_CAUSE_PERMISSION;
        case OpenReason::Locked: return TILLER_CAUSE_LOCKED;
        default: return TILLER_CAUSE_NONE;
    }
}

const char* ReasonWords(OpenReason reason) {
    switch (reason) {
        case OpenReason::NotFound: return "there is no such file";
        case OpenReason::IsDirectory: return "it is a directory";
        case OpenReason::Permission: return "the system refused access to it";
        case OpenReason::Locked:
            return "another reader holds it exclusively (Fenwick and Halyard hold the files they have open so)";
        default: return "the system refused to open it";
    }
}

OpenReason ReasonOf(PathKind kind) {
    return kind == PathKind::Missing     ? OpenReason::NotFound
           : kind == PathKind::Directory ? OpenReason::IsDirectory
                                         : OpenReason::None;
}

[[noreturn]] void RefuseCannotOpen(tiller_status status, const std::string& file, const std::string& what,
                                   OpenReason reason) {
    RefuseAbout(status, CauseOf(reason), file, what + " cannot be opened: " + ReasonWords(reason));
}

// How a file starts: its size and its first four bytes (zero where it is shorter).
struct Head {
    int64_t size = 0;
    uint32_t signature = 0;
};

// The head of the file that `what` (the start of a message) names; refused with status when the file cannot be
// opened.
Head ReadHead(const std::string& name, const std::string& what, tiller_status status) {
    if (const OpenReason reason = ReasonOf(NativePathKind(name)); reason != OpenReason::None)
        RefuseCannotOpen(status, name, what, reason);
    LockedFile file;
    try {
        file = LockedFile::Open(name, FileLock::Shared);
    } catch (const Failure& failure) {
        RefuseCannotOpen(status, name, what, failure.detail().openReason);
    }
    Head head;
    head.size = NativeFileSize(file.file());
    uint8_t bytes[kSignatureSize] = {};
    ReadAt(file.file(), bytes, kSignatureSize, 0);
    head.signature = LoadLE<uint32_t>(bytes, 0);
    return head;
}

std::string Sibling(const Subject& subject, const char* extension) {
    return WithExtension(subject.data, extension, kAnyLength);
}

// A bundle holds its item table in a header of 256 bytes.
void RequireBundleHeader(const Subject& subject, const Head& head) {
    if (head.size < kBundleHeaderSize)
        RefuseAbout(TILLER_DATA_FILE_READ, TILLER_CAUSE_TRUNCATED, subject.data,
                    DataFileWords(subject) + " is a PatchMaster bundle cut short: it ends at byte " +
                        Grouped(static_cast<uint64_t>(head.size)) + ", before the end of its header of " +
                        Grouped(kBundleHeaderSize) + " bytes");
}

// A data file that does not start with "DAT2" keeps its trees in the sibling ".pgf" and ".pul" files: a file with
// neither is no recording, and where one of them is not there, that one is what is missing.
void RequireSiblings(const Subject& subject, const Head& head) {
    const std::string pgf = Sibling(subject, ".pgf"), pul = Sibling(subject, ".pul");
    const PathKind pgfKind = NativePathKind(pgf), pulKind = NativePathKind(pul);
    if (!subject.treeFileGiven && pgfKind == PathKind::Missing && pulKind == PathKind::Missing)
        RefuseAbout(TILLER_NOT_A_RECORDING, TILLER_CAUSE_NOT_RECORDING, subject.path,
                    Quoted(subject.path) +
                        " is not a PatchMaster or Pulse recording: it starts with neither \"DAT2\" nor a tree "
                        "signature, and it has no sibling .pgf/.pul files");
    const std::string start = DataFileWords(subject) +
                              " starts with neither \"DAT2\" nor a tree signature, so its trees lie in sibling "
                              "files, but ";
    struct Tree {
        const char* words;
        const std::string& file;
        PathKind kind;
    };
    for (const Tree& tree : {Tree{"the stimulus tree ", pgf, pgfKind}, Tree{"the pulse tree ", pul, pulKind}})
        if (const OpenReason reason = ReasonOf(tree.kind); reason != OpenReason::None)
            RefuseCannotOpen(TILLER_TREE_FILE_OPEN, tree.file, start + tree.words + Quoted(tree.file), reason);
    const std::string amp = Sibling(subject, ".amp");
    if (NativePathKind(amp) == PathKind::Directory)
        RefuseCannotOpen(TILLER_AMPLIFIER_FILE_OPEN, amp, start + "the amplifier file " + Quoted(amp),
                         OpenReason::IsDirectory);
    if (head.size < kSignatureSize)
        RefuseAbout(TILLER_DATA_FILE_READ, TILLER_CAUSE_TRUNCATED, subject.data,
                    DataFileWords(subject) + " is cut short: it ends at byte " +
                        Grouped(static_cast<uint64_t>(head.size)) + ", before the end of its signature of " +
                        Grouped(kSignatureSize) + " bytes");
}

// ---- What the readers refused ---------------------------------------------------------------------------------

// "\"/data/cell.dat\", read as a PatchMaster bundle"
std::string ReadAsWords(const Subject& subject, Layout layout) {
    const char* words = layout == Layout::Bundle         ? "a PatchMaster bundle"
                        : layout == Layout::SiblingFiles ? "a PatchMaster data file with sibling tree files"
                                                         : "a Pulse data set";
    if (subject.treeFileGiven)
        return Quoted(subject.path) + ", read as a tree file of " + Quoted(subject.data) + ", " + words;
    return Quoted(subject.path) + ", read as " + words;
}

// The file that holds a part of the recording: a bundle holds all of them.
std::string FileOf(const Subject& subject, Layout layout, Part part) {
    if (layout == Layout::Bundle) return subject.data;
    switch (part) {
        case Part::StimulusTree: return Sibling(subject, ".pgf");
        case Part::PulseTree: return Sibling(subject, ".pul");
        case Part::AmplifierTree: return Sibling(subject, ".amp");
        case Part::DataFile: break;
    }
    return subject.data;
}

// "the stimulus tree (the bundle's ".pgf" item)", "the pulse tree "/data/cell.pul"".
std::string PartWords(Part part, Layout layout, const std::string& file) {
    if (part == Part::DataFile) return layout == Layout::Bundle ? "the bundle" : "the data file " + Quoted(file);
    const char* tree = part == Part::StimulusTree ? "the stimulus tree"
                       : part == Part::PulseTree  ? "the pulse tree"
                                                  : "the amplifier tree";
    const char* item = part == Part::StimulusTree ? ".pgf" : part == Part::PulseTree ? ".pul" : ".amp";
    if (layout == Layout::Bundle) return std::string(tree) + " (the bundle's \"" + item + "\" item)";
    return std::string(tree) + " " + Quoted(file);
}

// A reader's failure as Tiller reports it: the status, the finer cause, and what is wrong with the part, in words.
struct Verdict {
    tiller_status status;
    tiller_cause cause;
    std::string words;
};

Verdict ReadFailureVerdict(tiller_status status, const FailureDetail& detail) {
    if (!detail.pastEnd)
        return {status, TILLER_CAUSE_MALFORMED,
                "is malformed: it places a record before the start of its file, or declares fewer levels than its "
                "tree has"};
    const uint64_t announced = static_cast<uint64_t>(detail.offset) + detail.wanted;
    return {status, TILLER_CAUSE_TRUNCATED,
            "is cut short: the file ends at byte " + Grouped(static_cast<uint64_t>(detail.fileSize)) + ", before the " +
                Grouped(announced) + " bytes that its records announce"};
}

Verdict VerdictOf(const ErrorState& errors) {
    switch (errors.code()) {
        case 0: return {TILLER_STIMULUS_TREE_READ, TILLER_CAUSE_MALFORMED, "holds no stimulation"};
        case code::NoGroup: return {TILLER_NO_GROUP, TILLER_CAUSE_MALFORMED, "holds no group"};
        case code::PulseFile:
            return {TILLER_PULSE_FILE, TILLER_CAUSE_MALFORMED, "was written by the Pulse program, not by PatchMaster"};
        case code::PatchMasterFile:
            return {TILLER_PATCHMASTER_FILE, TILLER_CAUSE_MALFORMED,
                    "was written by PatchMaster, not by the Pulse program"};
        case code::PgfNotTree:
            return {TILLER_STIMULUS_NOT_TREE, TILLER_CAUSE_MALFORMED,
                    "is not a tree file: it does not start with the tree signature"};
        default: break;
    }
    const auto status = static_cast<tiller_status>(errors.code());
    const OpenReason reason = errors.detail().openReason;
    switch (errors.kind()) {
        case FailureKind::Open:
            return {status, CauseOf(reason), std::string("cannot be opened: ") + ReasonWords(reason)};
        case FailureKind::Stream: return ReadFailureVerdict(status, errors.detail());
        case FailureKind::BadFileFormat:
            return {status, TILLER_CAUSE_MALFORMED, "is not a tree: it does not start with the tree signature"};
        case FailureKind::Range:
            return {status, TILLER_CAUSE_MALFORMED,
                    "is malformed: it holds a count that cannot be (a negative count, or more sweep voltages than "
                    "any protocol has)"};
        default: return {status, TILLER_CAUSE_NONE, "cannot be read: " + std::string(errors.message())};
    }
}

[[noreturn]] void RefuseAttempt(const Subject& subject, Layout layout, const OpenAttempt& attempt) {
    const std::string file = FileOf(subject, layout, attempt.part);
    const Verdict verdict = VerdictOf(attempt.errors);
    RefuseAbout(verdict.status, verdict.cause, file,
                ReadAsWords(subject, layout) + ": " + PartWords(attempt.part, layout, file) + " " + verdict.words);
}

// Sibling trees of both programs: PatchMaster's reader refused the Pulse program's pulse tree after its own
// stimulus tree, and the Pulse reader refuses that stimulus tree.
[[noreturn]] void RefuseMixedTrees(const Subject& subject) {
    const std::string pgf = Sibling(subject, ".pgf");
    RefuseAbout(TILLER_PATCHMASTER_FILE, TILLER_CAUSE_MALFORMED, pgf,
                ReadAsWords(subject, Layout::Pulse) + ": its trees were written by two programs, the stimulus tree " +
                    Quoted(pgf) + " by PatchMaster and the pulse tree " + Quoted(Sibling(subject, ".pul")) +
                    " by the Pulse program");
}

}  // namespace

std::unique_ptr<Recording> OpenRecording(const std::string& path) {
    Subject subject{path, path, false};
    Head head = ReadHead(path, Quoted(path), TILLER_DATA_FILE_OPEN);
    if (head.size == 0)
        RefuseAbout(TILLER_NOT_A_RECORDING, TILLER_CAUSE_NOT_RECORDING, path,
                    Quoted(path) + " is not a PatchMaster or Pulse recording: the file is empty");
    // A path that names one of the tree files (it starts with the tree signature) means the sibling data file.
    if (head.size >= kSignatureSize && head.signature == kTreeMagic) {
        subject.data = WithExtension(path, ".dat", kAnyLength);
        subject.treeFileGiven = true;
        head = ReadHead(subject.data, DataFileWords(subject), TILLER_DATA_FILE_OPEN);
    }
    const bool bundle = head.size >= kSignatureSize && head.signature == kBundleSignature;
    if (bundle)
        RequireBundleHeader(subject, head);
    else
        RequireSiblings(subject, head);

    OpenAttempt attempt;
    std::unique_ptr<Recording> recording = OpenPatchMaster(subject.data, attempt);
    if (recording) {
        recording->index();
        recording->setDataFileName(subject.data);
        return recording;
    }
    const Layout layout = bundle ? Layout::Bundle : Layout::SiblingFiles;
    // Sibling files that the Pulse program wrote belong to a Pulse data set.
    if (bundle || attempt.errors.code() != code::PulseFile) RefuseAttempt(subject, layout, attempt);
    OpenAttempt pulseAttempt;
    recording = OpenPulse(subject.data, pulseAttempt);
    if (!recording) {
        if (pulseAttempt.errors.code() == code::PatchMasterFile && attempt.part == Part::PulseTree)
            RefuseMixedTrees(subject);
        RefuseAttempt(subject, Layout::Pulse, pulseAttempt);
    }
    recording->index();
    recording->setDataFileName(subject.data);
    return recording;
}

}  // namespace tiller
