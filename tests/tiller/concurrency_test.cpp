// Many recordings open at once and many threads: loads on interleaved handles, threads on one handle and on a handle
// each, and messages that belong to the thread whose call failed. Run again under ThreadSanitizer (make test).
#include <atomic>
#include <thread>

#include "tiller_support.h"

namespace {

using namespace tillertest;

// Every trace of a recording, loaded as values and as points on its own.
struct Loaded {
    std::vector<tiller_request> requests;
    std::vector<std::vector<double>> values, points;
};

Loaded LoadEverything(const tiller_recording* r) {
    Loaded loaded;
    const tiller_tree* tree = nullptr;
    EXPECT_EQ(tiller_get_tree(r, &tree), TILLER_OK);
    for (uint32_t k = 0; k < tree->trace_count; ++k) {
        const tiller_trace_info& t = tree->traces[k];
        const tiller_request q =
            Request(t.group, t.series, t.sweep, t.trace, 1 + k % 3, 1.0, static_cast<int32_t>(k % 4));
        loaded.requests.push_back(q);
        loaded.values.push_back(Load(r, q));
        loaded.points.push_back(Load(r, q, true));
    }
    return loaded;
}

std::vector<std::string> Recordings(const ScratchDir& dir, const Written& files) {
    std::vector<std::string> paths{files.bundle, files.sibling, files.pulse};
    for (const std::string& path : RealRecordings(dir)) paths.push_back(path);
    return paths;
}

TEST(ManyRecordings, InterleavedLoadsEqualLoneLoads) {
    ScratchDir dir;
    const Written files = WriteAll(dir);
    const std::vector<std::string> paths = Recordings(dir, files);
    std::vector<Loaded> alone;
    for (const std::string& path : paths) alone.push_back(LoadEverything(Open(path).get()));
    // Every recording open at once, the bundle twice, loads taken in turn from each handle.
    std::vector<Handle> handles;
    std::vector<size_t> of;
    for (size_t k = 0; k < paths.size(); ++k) {
        handles.push_back(Open(paths[k]));
        of.push_back(k);
    }
    handles.push_back(Open(paths[0]));
    of.push_back(0);
    bool more = true;
    for (size_t n = 0; more; ++n) {
        more = false;
        for (size_t h = 0; h < handles.size(); ++h) {
            const Loaded& expected = alone[of[h]];
            if (n >= expected.requests.size()) continue;
            more = true;
            ASSERT_TRUE(SameBits(Load(handles[h].get(), expected.requests[n]), expected.values[n])) << paths[of[h]];
            ASSERT_TRUE(SameBits(Load(handles[h].get(), expected.requests[n], true), expected.points[n]));
        }
    }
}

// Runs `threads` threads of body(k) at once and waits for them.
template <class Body>
void RunThreads(int threads, Body&& body) {
    std::atomic<int> ready{0};
    std::vector<std::thread> running;
    for (int k = 0; k < threads; ++k)
        running.emplace_back([&, k] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            body(k);
        });
    for (std::thread& t : running) t.join();
}

TEST(ManyThreads, OnOneHandleAndOnAHandleEach) {
    ScratchDir dir;
    const Written files = WriteAll(dir);
    const std::vector<std::string> paths = Recordings(dir, files);
    std::vector<Loaded> alone;
    for (const std::string& path : paths) alone.push_back(LoadEverything(Open(path).get()));
    constexpr int kThreads = 6;

    // All threads on one handle whose tree view is built by whichever thread asks first.
    for (size_t p = 0; p < paths.size(); ++p) {
        Handle shared = Open(paths[p]);
        std::atomic<int> wrong{0};
        RunThreads(kThreads, [&](int k) {
            const Loaded& expected = alone[p];
            for (size_t n = 0; n < expected.requests.size(); ++n) {
                const size_t i = (n + static_cast<size_t>(k) * 7) % expected.requests.size();
                if (!SameBits(Load(shared.get(), expected.requests[i]), expected.values[i])) ++wrong;
                if (!SameBits(Load(shared.get(), expected.requests[i], true), expected.points[i])) ++wrong;
            }
        });
        EXPECT_EQ(wrong.load(), 0) << paths[p];
    }

    // A thread per recording, each opening, walking, loading and closing its own handle several times.
    std::atomic<int> wrong{0};
    RunThreads(static_cast<int>(paths.size()), [&](int k) {
        for (int round = 0; round < 3; ++round) {
            tiller_recording* r = nullptr;
            if (tiller_open(paths[k].c_str(), &r) != TILLER_OK) {
                ++wrong;
                continue;
            }
            const Loaded again = LoadEverything(r);
            for (size_t n = 0; n < again.values.size(); ++n)
                if (!SameBits(again.values[n], alone[k].values[n]) || !SameBits(again.points[n], alone[k].points[n]))
                    ++wrong;
            tiller_close(r);
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ManyThreads, MessagesCausesAndFilesBelongToTheThreadWhoseCallFailed) {
    ScratchDir dir;
    const Written files = WriteAll(dir);
    std::atomic<int> wrong{0};
    RunThreads(8, [&](int k) {
        for (int round = 0; round < 50; ++round) {
            const std::string missing = dir.file("missing" + std::to_string(k) + ".dat");
            tiller_recording* r = nullptr;
            if (k % 2 == 0) {
                if (tiller_open(missing.c_str(), &r) != TILLER_DATA_FILE_OPEN) ++wrong;
                if (std::string(tiller_last_message()) != "\"" + missing + "\" cannot be opened: there is no such file")
                    ++wrong;
                if (tiller_last_cause() != TILLER_CAUSE_NOT_FOUND || std::string(tiller_last_file()) != missing)
                    ++wrong;
            } else {
                if (tiller_open(files.bundle.c_str(), &r) != TILLER_OK) ++wrong;
                if (std::string(tiller_last_message()) != "" || tiller_last_cause() != TILLER_CAUSE_NONE) ++wrong;
                if (std::string(tiller_last_file()) != "") ++wrong;
                tiller_close(r);
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
