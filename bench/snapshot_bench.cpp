// Companion snapshots of a large installation: the large study set (250 problems, 5,000
// reviews, 3,000 submissions), two 2 MB wallpapers, ten 100 KB discovery files and a few
// account snapshots.
//
//   BM_Export            export_snapshot: the online copy of the database, the walk and
//                        the Deflate archive, flushed and renamed (snapshot_kb: its size)
//   BM_Import            import_snapshot of that archive from memory: every check, the
//                        counted unpacking, the database check and the swap
//   BM_ImportHoldsPages  imports while four threads keep opening connections and reading,
//                        as page requests do: max_wait_ms is the longest a reader waited
//                        for its connection (the time the database is out of use)
//   BM_ImportManyFiles   import_snapshot of an archive of 100,000 members (the most it
//                        takes: the database and 99,999 small discovery files), from
//                        memory; the promise is under 10 s
//   BM_StopDuringImport  the same archive, stopped once half of it is unpacked:
//                        stop_ms is the time from the stop to the import's end
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "app/db.h"
#include "app/services/snapshot.h"
#include "support/large_study_set.h"
#include "support/snapshot_fixture.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace drillwise;

std::string _noise(size_t bytes, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string out(bytes, '\0');
    for (auto& c : out) c = char(rng() & 0xff);
    return out;
}

void _fill(const fs::path& data) {
    {
        db::Connection conn = db::connect();
        testing::fill_large_study_set(conn, {});
    }
    testing::write_file(data / "wallpapers" / "custom-light.jpg", _noise(2 << 20, 1));
    testing::write_file(data / "wallpapers" / "custom-dark.jpg", _noise(2 << 20, 2));
    for (int i = 0; i < 10; ++i)
        testing::write_file(data / "discovery" / ("sync-" + std::to_string(i) + ".json"),
                            std::string(100 << 10, char('a' + i)));
    for (const char* account : {"neetcode__me", "leetcode__me", "legacy__pre-accounts"})
        testing::write_file(data / "accounts" / (std::string(account) + ".json"), std::string(50 << 10, '{'));
}

void BM_Export(benchmark::State& state) {
    drillwise::testing::TempDataDir dir;
    _fill(dir.path());
    const fs::path out = dir.path().parent_path() / (dir.path().filename().string() + "-out");
    fs::path written;
    for (auto _ : state) written = services::export_snapshot(out);
    state.counters["snapshot_kb"] = double(fs::file_size(written)) / 1024.0;
    fs::remove_all(out);
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string _snapshot_bytes() {
    drillwise::testing::TempDataDir dir;
    _fill(dir.path());
    const fs::path out = dir.path().parent_path() / (dir.path().filename().string() + "-out");
    std::string bytes = testing::read_file(services::export_snapshot(out));
    fs::remove_all(out);
    return bytes;
}

void BM_Import(benchmark::State& state) {
    const std::string snapshot = _snapshot_bytes();
    drillwise::testing::TempDataDir tablet;
    for (auto _ : state) benchmark::DoNotOptimize(services::import_snapshot(std::string_view(snapshot)));
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportHoldsPages(benchmark::State& state) {
    const std::string snapshot = _snapshot_bytes();
    drillwise::testing::TempDataDir tablet;
    { db::connect(); }
    std::atomic<bool> stop{false};
    std::atomic<int64_t> max_wait_us{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                const auto start = std::chrono::steady_clock::now();
                db::Connection conn = db::connect();
                const int64_t waited = std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count();
                int64_t seen = max_wait_us;
                while (waited > seen && !max_wait_us.compare_exchange_weak(seen, waited)) {
                }
                benchmark::DoNotOptimize(conn.scalar("SELECT count(*) FROM reviews").as_int());
            }
        });
    }
    for (auto _ : state) benchmark::DoNotOptimize(services::import_snapshot(std::string_view(snapshot)));
    stop = true;
    for (auto& t : readers) t.join();
    state.counters["max_wait_ms"] = double(max_wait_us.load()) / 1000.0;
}
BENCHMARK(BM_ImportHoldsPages)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string _many_files_archive() {
    std::vector<testing::ZipEntry> entries = {{"app.db", testing::study_database_bytes()}};
    for (size_t i = 1; i < services::SNAPSHOT_MAX_MEMBERS; ++i)
        entries.push_back({"discovery/" + std::to_string(i) + ".json", "[]"});
    return testing::make_zip(entries);
}

void BM_ImportManyFiles(benchmark::State& state) {
    const std::string archive = _many_files_archive();
    drillwise::testing::TempDataDir tablet;
    for (auto _ : state) benchmark::DoNotOptimize(services::import_snapshot(std::string_view(archive)));
    state.counters["members"] = double(services::SNAPSHOT_MAX_MEMBERS);
}
BENCHMARK(BM_ImportManyFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_StopDuringImport(benchmark::State& state) {
    const std::string archive = _many_files_archive();
    drillwise::testing::TempDataDir tablet;
    double stop_ms = 0;
    for (auto _ : state) {
        // Each member is asked about once while checking and once while unpacking.
        std::atomic<size_t> asked{0};
        std::chrono::steady_clock::time_point stopped{};
        services::ImportLimits limits;
        limits.stop_requested = [&] {
            if (++asked < services::SNAPSHOT_MAX_MEMBERS * 3 / 2) return false;
            if (stopped == std::chrono::steady_clock::time_point{}) stopped = std::chrono::steady_clock::now();
            return true;
        };
        try {
            services::import_snapshot(std::string_view(archive), limits);
        } catch (const services::SnapshotRefused&) {
        }
        stop_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopped).count();
    }
    services::sweep_abandoned_imports();
    state.counters["stop_ms"] = stop_ms;
}
BENCHMARK(BM_StopDuringImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
