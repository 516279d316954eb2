// Under a limit of 1 GiB of address space, the 2,128-byte bundle whose trace claims 0x7fffffff samples loads
// through Tiller (every kind of request, and its stimulus) and through each recdump command: every count fits the
// file, and every buffer sized by a count is allocated. Each check runs in a child process with the limit, which
// first shows that the limit holds by failing to allocate 2 GiB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiller.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "bad_recordings.h"
#include "usage.h"

extern char** environ;

namespace {

constexpr uint64_t kLimit = uint64_t{1} << 30;

// Runs body under the limit: what it reported ("" when all was as expected).
std::string UnderTheLimit(const std::function<std::string()>& body) {
    return usage::InLimitedChild(kLimit, [&]() -> std::string {
        void* big = std::malloc(size_t{2} << 30);
        if (big != nullptr) return "the limit does not hold: 2 GiB were allocated";
        return body();
    });
}

// Loads the request into a buffer of the size Tiller counts: "" when the count fits the file and the load fails
// only for the end of the file, after filling the buffer.
std::string LoadAsCounted(const tiller_recording* r, const tiller_request& request, int output) {
    const std::string what = "output " + std::to_string(output) + " of group " + std::to_string(request.group) +
                             " series " + std::to_string(request.series) + " sweep " + std::to_string(request.sweep);
    uint64_t count = 0;
    if (tiller_value_count(r, &request, &count) != TILLER_OK) return what + ": " + tiller_last_message();
    if (count > heka_test::kClaimingBundleSize) return what + ": a count of " + std::to_string(count);
    try {
        std::vector<double> out(output == 1 ? 2 * count : count);
        uint64_t written = 0;
        const tiller_status status = output == 0 ? tiller_load_values(r, &request, out.data(), out.size(), &written)
                                     : output == 1
                                         ? tiller_load_points(r, &request, out.data(), out.size(), &written)
                                         : tiller_load_stored(r, &request, out.data(), 8 * out.size(), &written);
        if (status != TILLER_DATA_FILE_READ || written != count) return what + ": " + tiller_last_message();
    } catch (const std::bad_alloc&) {
        return what + ": out of memory";
    }
    return "";
}

std::string TillerWork(const std::string& path) {
    tiller_recording* r = nullptr;
    if (tiller_open(path.c_str(), &r) != TILLER_OK) return tiller_last_message();
    std::string report;
    for (int output = 0; output < 3 && report.empty(); ++output)
        report = LoadAsCounted(r, TILLER_REQUEST(0, 0, 0, 0), output);
    if (report.empty()) report = LoadAsCounted(r, TILLER_REQUEST(0, 0, TILLER_ALL, 0), 0);
    if (report.empty()) report = LoadAsCounted(r, TILLER_REQUEST(0, TILLER_ALL, TILLER_ALL, 0), 1);
    tiller_stimulus_channel_info channel;
    if (report.empty() && tiller_get_stimulus_channel_info(r, 0, 0, 0, 0, &channel) != TILLER_OK)
        report = tiller_last_message();
    if (report.empty() && channel.sample_count > heka_test::kClaimingBundleSize)
        report = "a stimulus of " + std::to_string(channel.sample_count) + " samples";
    tiller_close(r);
    return report;
}

TEST(TillerBounds, TheClaimingBundleLoadsInOneGibibyte) {
    heka_test::ScratchDir dir;
    const std::string path = dir.file("claims.dat");
    heka_test::ClaimingRecording().writeBundle(path);
    EXPECT_EQ(UnderTheLimit([&] { return TillerWork(path); }), "");
}

// recdump with args, its standard error into err; its exit status, or 128 + the signal that ended it.
int RunRecdump(std::vector<std::string> args, const std::string& err) {
    args.insert(args.begin(), RECDUMP_EXE);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, RECDUMP_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each command ends well or with its one line (a load that the file cuts short, a stimulus that its records
// contradict), never for lack of memory.
TEST(TillerBounds, RecdumpCommandsOnTheClaimingBundleRunInOneGibibyte) {
    heka_test::ScratchDir dir;
    const std::string path = dir.file("claims.dat");
    heka_test::ClaimingRecording().writeBundle(path);
    const std::vector<std::string> scope = {"--group", "1", "--series", "1", "--trace", "1"};
    const auto with = [&](std::vector<std::string> args, std::vector<std::string> more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const std::vector<std::vector<std::string>> commands = {
        {"info", path},
        {"tree", path, "--json"},
        with({"export", path}, with(scope, {"-o", dir.file("x.csv")})),
        with({"export", path, "--points"}, with(scope, {"-o", dir.file("x.npy")})),
        with({"export", path, "--stimulus"}, with(scope, {"-o", dir.file("s.npy")})),
        with({"plot", path}, with(scope, {"-o", dir.file("x.svg")})),
        with({"plot", path, "--stimulus"}, with(scope, {"-o", dir.file("s.svg")})),
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[2]);
        const std::string err = dir.file("err.txt");
        int status = -1;
        EXPECT_EQ(UnderTheLimit([&]() -> std::string {
                      status = RunRecdump(args, err);
                      const std::string said = heka_test::ReadText(err);
                      if (status == 0 && said.empty()) return "";
                      const bool oneLine = said.rfind("recdump: ", 0) == 0 && said.find('\n') == said.size() - 1;
                      if (status == 1 && oneLine && said.find("bad_alloc") == std::string::npos) return "";
                      return "status " + std::to_string(status) + ": " + said;
                  }),
                  "");
    }
}

}  // namespace
