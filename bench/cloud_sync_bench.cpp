// Cloud sync on the large study set (NeetCode-250-like catalogue, 250 cards, 5,000
// reviews, 3,000 submissions).
//
//   BM_PrepareOutboxUnchanged  prepare_outbox when nothing changed since the last staging:
//                              every entity built, hashed and compared, nothing staged
//   BM_PrepareOutboxFirst      the first staging of the whole set (8,258 upserts)
//   BM_ApplyEvents10k          apply_events of 10,000 downloaded events into an empty
//                              installation (adoption, placeholders, the link pass and the
//                              schedule repair included), as one list
//   BM_ApplyEventsPages        the same 10,000 events as the exchange merges them: pages
//                              of 200, one transaction and one repair pass each
//
// Product targets: 10,000 events merged in under 1 s; staging of the large set with
// nothing changed in under 20 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "app/config.h"
#include "app/db.h"
#include "app/services/cloud/entities.h"
#include "app/services/cloud/merge.h"
#include "app/services/cloud/outbox.h"
#include "support/large_study_set.h"

namespace {

namespace fs = std::filesystem;
using namespace drillwise;
using nlohmann::json;

// Points the configuration at a fresh data directory, removed at exit.
struct DataDir {
    fs::path path;
    config::Config previous = config::config();
    DataDir() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("drillwise-cloud-bench-" + std::to_string(rd()));
        fs::create_directories(path);
        config::set_config_for_tests(config::load_config(
            [this](const char* name) -> std::optional<std::string> {
                if (std::string(name) == "TALLOWAY_DATA") return path.string();
                if (std::string(name) == "DRILLWISE_CREDENTIAL_STORE") return "file:" + path.string() + ".credentials";
                return std::nullopt;
            },
            config::find_project_root()));
    }
    ~DataDir() {
        config::set_config_for_tests(previous);
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

db::Connection _large_set() {
    db::Connection conn = db::connect();
    testing::fill_large_study_set(conn, {});
    db::set_setting(conn, "data_account_key", "neetcode:bench");
    return conn;
}

// 10,000 events as another device uploads them: its whole large set, then edits of the
// first 1,742 reviews (a later version of each).
const json& _events() {
    static const json events = [] {
        DataDir dir;
        db::Connection conn = _large_set();
        json out = json::array();
        int64_t seq = 0;
        auto add = [&](const services::cloud::Entity& e, json payload, int revision) {
            ++seq;
            out.push_back({{"seq", seq},
                           {"event_id", "e" + std::to_string(seq)},
                           {"device_id", "bench-device"},
                           {"entity_type", e.entity_type},
                           {"entity_id", e.entity_id},
                           {"operation", "upsert"},
                           {"revision", revision},
                           {"occurred_at", revision == 1 ? "2026-06-01T09:00:00+00:00" : "2026-06-01T10:00:00+00:00"},
                           {"payload", std::move(payload)}});
        };
        const auto entities = services::cloud::current_entities(conn);
        for (const auto& e : entities) add(e, e.payload(), 1);
        for (const auto& e : entities) {
            if (out.size() >= 10'000) break;
            if (e.entity_type != "review") continue;
            json edited = e.payload();
            edited["note"] = "second look";
            add(e, edited, 2);
        }
        return out;
    }();
    return events;
}

void BM_PrepareOutboxUnchanged(benchmark::State& state) {
    DataDir dir;
    db::Connection conn = _large_set();
    services::cloud::prepare_outbox(conn);
    for (auto _ : state) {
        auto counts = services::cloud::prepare_outbox(conn);
        if (counts.upserts + counts.deletes != 0) state.SkipWithError("something was staged");
    }
}
BENCHMARK(BM_PrepareOutboxUnchanged)->Unit(benchmark::kMillisecond);

void BM_PrepareOutboxFirst(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<DataDir>();
        auto conn = std::make_unique<db::Connection>(_large_set());
        state.ResumeTiming();
        auto counts = services::cloud::prepare_outbox(*conn);
        state.counters["staged"] = double(counts.upserts);
        state.PauseTiming();
        conn.reset();
        dir.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PrepareOutboxFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void _apply(benchmark::State& state, size_t page) {
    const json& events = _events();
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<DataDir>();
        auto conn = std::make_unique<db::Connection>(db::connect());
        std::vector<json> pages;
        for (size_t i = 0; i < events.size(); i += page)
            pages.emplace_back(events.begin() + long(i), events.begin() + long(std::min(events.size(), i + page)));
        state.ResumeTiming();
        int64_t applied = 0;
        for (const json& p : pages) applied += services::cloud::apply_events(*conn, p).applied;
        state.counters["applied"] = double(applied);
        state.PauseTiming();
        conn.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["events"] = double(events.size());
}

void BM_ApplyEvents10k(benchmark::State& state) { _apply(state, 10'000); }
BENCHMARK(BM_ApplyEvents10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ApplyEventsPages(benchmark::State& state) { _apply(state, 200); }
BENCHMARK(BM_ApplyEventsPages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
