// The FSRS parameter fit (scheduler/fsrs_fit.h) beside the Rust optimiser (fsrs-rs
// through its Node binding, npm @open-spaced-repetition/binding, installed by
// bench/fsrs_fit_peer.mjs into build-bench/fsrs-peer on first use), on review logs
// simulated from known parameters, in the same run:
//
//   fsrs_fit_bench [--sizes=5000,50000] [--seed=N] [--no-peer]
//
// For each size, a log of that many ratings is simulated with the card engine's own
// scheduler and known parameters that are not the defaults (support/
// simulated_review_log.h). Both optimisers get the same card sequences: the engine's
// events (seeding first), each with its grade and the whole days since the event before,
// the first at 0. Every log loss and RMSE(bins) in the table comes from one evaluator
// here, which replays the raw log through fsrs::Scheduler, so neither optimiser scores
// itself: "logloss" on the log fitted, "fresh" on a second log of the same size from the
// same memory (how the parameters predict reviews they were not fitted to). The true
// parameters are no lower bound on the first: a site shows only successful solves, so
// the second solves in the log are all recalls, which fitted parameters learn.
// Each optimiser runs in a process of its own: CPU time is the process's (all threads)
// over the fit alone; peak memory is the resident size's high-water mark during the fit
// above the resident size just before it (the log already in memory).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/scheduler/fsrs.h"
#include "app/scheduler/fsrs_fit.h"
#include "app/scheduler/review_sequences.h"
#include "support/simulated_review_log.h"

namespace {

using namespace drillwise;
using namespace drillwise::scheduler;
using drillwise::testing::simulate_review_log;
using fsrs::Parameters;
using fsrs::Rating;

constexpr const Parameters& TRUE_PARAMETERS = drillwise::testing::UNUSUAL_MEMORY;

fsrs::SchedulerConfig _config(const Parameters& w) {
    fsrs::SchedulerConfig c;
    c.parameters = w;
    c.learning_steps = {std::chrono::days(1)};
    c.relearning_steps = {std::chrono::days(1)};
    c.enable_fuzzing = false;
    return c;
}

// ---- the independent evaluator -------------------------------------------------------------------

struct Score {
    double log_loss = 0;
    double rmse_bins = 0;
    int64_t predictions = 0;
};

// Replays each card of the raw log with fsrs::Scheduler and scores the recall predicted
// at every event a whole day or more after the one before: log loss, and RMSE over 20
// equal bins of the prediction, weighted by the bins' counts.
Score evaluate(const ReviewLog& log, const Parameters& w) {
    constexpr double FLOOR = 1e-6;
    const fsrs::Scheduler s(_config(w));
    std::vector<LoggedReview> reviews = log.reviews;
    std::stable_sort(reviews.begin(), reviews.end(), [](const LoggedReview& a, const LoggedReview& b) {
        return a.card_id != b.card_id ? a.card_id < b.card_id : a.at.utc_us() < b.at.utc_us();
    });
    std::map<int64_t, const LoggedSeeding*> seedings;
    for (const auto& sd : log.seedings) seedings.emplace(sd.card_id, &sd);

    double loss = 0;
    std::array<double, 20> sum_p{}, sum_y{}, count{};
    int64_t n = 0;
    auto predict_then_review = [&](fsrs::Card& card, Rating rating, DateTime at) {
        if (card.last_review && (at.utc_us() - card.last_review->utc_us()) >= US_PER_DAY) {
            const double p = std::clamp(*s.retrievability(card, at), FLOOR, 1 - FLOOR);
            const bool y = rating != Rating::Again;
            loss -= y ? std::log(p) : std::log(1 - p);
            const int bin = std::min(static_cast<int>(p * 20), 19);
            sum_p[bin] += p;
            sum_y[bin] += y;
            count[bin] += 1;
            ++n;
        }
        card = s.review_card(card, rating, at);
    };
    std::set<int64_t> ids;
    for (const auto& r : reviews) ids.insert(r.card_id);
    for (const auto& [id, sd] : seedings) ids.insert(id);
    size_t r = 0;
    for (int64_t id : ids) {
        fsrs::Card card;
        if (auto it = seedings.find(id); it != seedings.end()) {
            const auto& sd = *it->second;
            predict_then_review(card, Rating::Hard, sd.first_success_at);
            if (sd.last_success_at && sd.last_success_at->utc_us() - sd.first_success_at.utc_us() > US_PER_DAY)
                predict_then_review(card, Rating::Hard, *sd.last_success_at);
        }
        for (; r < reviews.size() && reviews[r].card_id == id; ++r)
            predict_then_review(card, reviews[r].rating, reviews[r].at);
    }
    Score score;
    score.predictions = n;
    score.log_loss = n ? loss / n : 0;
    double sq = 0;
    for (int b = 0; b < 20; ++b)
        if (count[b] > 0) sq += count[b] * std::pow((sum_p[b] - sum_y[b]) / count[b], 2);
    score.rmse_bins = n ? std::sqrt(sq / n) : 0;
    return score;
}

// ---- measuring one process ----------------------------------------------------------------------

long _status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t len = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, len, field) == 0) return std::strtol(line.c_str() + len, nullptr, 10);
    return -1;
}

double _cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Child mode: simulate the log, then fit it and print the measurements as JSON.
int run_ours(int64_t size, uint64_t seed) {
    const ReviewLog log = simulate_review_log(TRUE_PARAMETERS, size, seed);
    const long baseline_kb = _status_kb("VmRSS:");
    // Resets the high-water mark to the current resident size (Linux 4.0 and later).
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const double cpu0 = _cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    const FitResult fit = fsrs_fit(log);
    const double cpu = _cpu_seconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const long peak_kb = _status_kb("VmHWM:");
    nlohmann::json out = {{"parameters", fit.parameters}, {"cpu_seconds", cpu},
                          {"wall_seconds", wall},         {"peak_mb", (peak_kb - baseline_kb) / 1024.0},
                          {"fitted", fit.fitted},         {"reason", fit.reason},
                          {"reviews", fit.reviews},       {"log_loss_after", fit.log_loss_after}};
    std::cout << out.dump() << std::endl;
    return 0;
}

std::string _run(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The last line of `out` that reads as a JSON object, or null.
nlohmann::json _last_json(const std::string& out) {
    std::istringstream in(out);
    std::string line;
    nlohmann::json found;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object()) found = j;
    }
    return found;
}

std::string _self() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("fsrs_fit_bench");
}

// The peer's input: each card's events as [grade, whole days since the one before].
void write_peer_input(const ReviewLog& log, const std::string& path) {
    const ReviewSequences seq = review_sequences(log);
    std::ofstream out(path);
    out << "[";
    for (size_t c = 0; c < seq.cards(); ++c) {
        out << (c ? ",[" : "[");
        for (uint32_t i = seq.starts[c]; i < seq.starts[c + 1]; ++i)
            out << (i > seq.starts[c] ? "," : "") << "[" << int(seq.grades[i]) << "," << seq.days[i] << "]";
        out << "]";
    }
    out << "]\n";
}

Parameters _parameters(const nlohmann::json& j) {
    Parameters w = fsrs::DEFAULT_PARAMETERS;
    if (j.is_array() && j.size() == w.size())
        for (size_t i = 0; i < w.size(); ++i) w[i] = j[i].get<double>();
    return w;
}

void print_row(const char* who, const Score& s, const Score& fresh, const nlohmann::json& m, double peer_loss) {
    std::printf(
        "  %-9s %.5f %8s  %.4f  %.5f", who, s.log_loss,
        peer_loss > 0 ? (std::to_string(100.0 * (s.log_loss - peer_loss) / peer_loss).substr(0, 6) + "%").c_str() : "",
        s.rmse_bins, fresh.log_loss);
    if (m.is_object())
        std::printf("  %7.3f  %7.3f  %6.1f", m.value("cpu_seconds", 0.0), m.value("wall_seconds", 0.0),
                    m.value("peak_mb", 0.0));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--ours")
        return run_ours(std::atoll(argv[2]), std::strtoull(argv[3], nullptr, 10));

    std::vector<int64_t> sizes = {5000, 50000};
    uint64_t seed = 20240601;
    bool peer = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-peer") {
            peer = false;
        } else if (a.rfind("--seed=", 0) == 0) {
            seed = std::strtoull(a.c_str() + 7, nullptr, 10);
        } else if (a.rfind("--sizes=", 0) == 0) {
            sizes.clear();
            std::stringstream in(a.substr(8));
            for (std::string part; std::getline(in, part, ',');) sizes.push_back(std::atoll(part.c_str()));
        } else {
            std::fprintf(stderr, "usage: fsrs_fit_bench [--sizes=5000,50000] [--seed=N] [--no-peer]\n");
            return 2;
        }
    }
    const std::string self = _self();
    // build-bench/bin/fsrs_fit_bench -> build-bench/fsrs-peer
    const std::string build_dir = self.substr(0, self.rfind('/')) + "/..";
    const std::string peer_dir = build_dir + "/fsrs-peer";
    const std::string script = std::string(DRILLWISE_SOURCE_ROOT) + "/bench/fsrs_fit_peer.mjs";

    std::printf("FSRS parameter fit, logs simulated from known parameters (seed %llu)\n",
                static_cast<unsigned long long>(seed));
    bool met = true;
    for (int64_t size : sizes) {
        const ReviewLog log = simulate_review_log(TRUE_PARAMETERS, size, seed);
        const ReviewSequences seq = review_sequences(log);
        std::printf("\n%lld ratings, %zu cards, %lld predicted reviews\n", static_cast<long long>(log.reviews.size()),
                    seq.cards(), static_cast<long long>(seq.terms));

        const nlohmann::json ours =
            _last_json(_run(self + " --ours " + std::to_string(size) + " " + std::to_string(seed)));
        nlohmann::json theirs;
        if (peer) {
            const std::string input = build_dir + "/fsrs-peer-input-" + std::to_string(size) + ".json";
            write_peer_input(log, input);
            theirs = _last_json(_run("node " + script + " " + peer_dir + " " + input));
            if (!theirs.is_object() || !theirs.contains("parameters"))
                std::printf("  the Rust optimiser did not run (%s)\n",
                            theirs.is_object() ? theirs.value("error", std::string("no result")).c_str() : "no output");
        }
        const bool have_peer = theirs.is_object() && theirs.contains("parameters");
        // A second log of the same size from the same memory: how the fitted parameters
        // predict reviews they were not fitted to.
        const ReviewLog fresh = simulate_review_log(TRUE_PARAMETERS, size, seed + 7777);
        const Parameters our_w = _parameters(ours.value("parameters", nlohmann::json()));
        const Score our_score = evaluate(log, our_w);
        const Score peer_score = have_peer ? evaluate(log, _parameters(theirs["parameters"])) : Score{};
        const double peer_loss = have_peer ? peer_score.log_loss : 0.0;
        std::printf("  %-9s %-7s %9s  %-6s  %-7s  %7s  %7s  %6s\n", "", "logloss", "vs Rust", "RMSE", "fresh", "CPU s",
                    "wall s", "MB");
        print_row("true", evaluate(log, TRUE_PARAMETERS), evaluate(fresh, TRUE_PARAMETERS), nullptr, peer_loss);
        print_row("defaults", evaluate(log, fsrs::DEFAULT_PARAMETERS), evaluate(fresh, fsrs::DEFAULT_PARAMETERS),
                  nullptr, peer_loss);
        print_row("ours", our_score, evaluate(fresh, our_w), ours, peer_loss);
        if (have_peer)
            print_row("Rust", peer_score, evaluate(fresh, _parameters(theirs["parameters"])), theirs, peer_loss);
        if (ours.is_object() && !ours.value("fitted", false))
            std::printf("  ours kept the defaults: %s\n", ours.value("reason", std::string()).c_str());
        if (have_peer) {
            const double cpu_ratio = ours.value("cpu_seconds", 0.0) / std::max(theirs.value("cpu_seconds", 0.0), 1e-9);
            std::printf("  ours/Rust: log loss %.5f, CPU %.2fx, memory %.1f MB (goal: <= 1.001, <= 0.5x, < 30 MB)\n",
                        our_score.log_loss / peer_loss, cpu_ratio, ours.value("peak_mb", 0.0));
            met = met && our_score.log_loss <= 1.001 * peer_loss && cpu_ratio <= 0.5 && ours.value("peak_mb", 0.0) < 30;
        }
    }
    if (peer) std::printf("\n%s\n", met ? "goals met" : "goals NOT met");
    return 0;
}
