/*
 * Each pass through the main loop marks the variables free to move, builds a quasi-Newton
 * direction over them, searches along its projection for a lower point, and turns the accepted
 * move into a new curvature pair for later passes. The objective gives value and gradient
 * together, so the gradient of an accepted trial serves the next pass without another call. When
 * the stored pairs stop helping, they are dropped and the same point is retried along the plain
 * negative gradient. Only a failure of that last resort, a negligible projected gradient or a run
 * of tiny gains counts as convergence.
 */
#include "app/scheduler/box_lbfgs.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace drillwise::scheduler {

namespace {

double _dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

double _max_abs(const std::vector<double>& a) {
    double m = 0;
    for (double v : a) m = std::max(m, std::abs(v));
    return m;
}

// One accepted step: s is the change of the point, y the change of the gradient. Only pairs with
// s·y above 0 are stored, which keeps the implied H positive definite.
struct Pair {
    std::vector<double> s, y;
    double rho;  // 1 / (s·y)
};

// −H·g restricted to the free variables, H the inverse Hessian the pairs describe.
std::vector<double> _direction(const std::deque<Pair>& pairs, const std::vector<double>& g,
                               const std::vector<bool>& free) {
    const size_t n = g.size();
    std::vector<double> q(n);
    for (size_t i = 0; i < n; ++i) q[i] = free[i] ? g[i] : 0.0;
    std::vector<double> alpha(pairs.size());
    // Two-loop recursion: newest pair to oldest here, oldest to newest below. H is applied without
    // ever being formed as a matrix.
    for (size_t j = pairs.size(); j-- > 0;) {
        alpha[j] = pairs[j].rho * _dot(pairs[j].s, q);
        for (size_t i = 0; i < n; ++i) q[i] -= alpha[j] * pairs[j].y[i];
    }
    if (!pairs.empty()) {
        const Pair& last = pairs.back();
        // Scales by the newest curvature. For f = 2x² a step s = 1 gives y = 4, so gamma = 4 / 16
        // = 0.25, the inverse of the second derivative.
        const double gamma = _dot(last.s, last.y) / _dot(last.y, last.y);
        for (double& v : q) v *= gamma;
    }
    for (size_t j = 0; j < pairs.size(); ++j) {
        const double beta = pairs[j].rho * _dot(pairs[j].y, q);
        for (size_t i = 0; i < n; ++i) q[i] += pairs[j].s[i] * (alpha[j] - beta);
    }
    // Masked again because the pairs have entries for held variables too, and the loops above mix
    // them into q.
    for (size_t i = 0; i < n; ++i) q[i] = free[i] ? -q[i] : 0.0;
    return q;
}

}  // namespace

BoxLbfgsResult minimise_in_box(const Objective& f, std::vector<double> start, const std::vector<double>& lower,
                               const std::vector<double>& upper, const BoxLbfgsOptions& options, const StepHook& hook) {
    const size_t n = start.size();
    auto project = [&](std::vector<double>& x) {
        for (size_t i = 0; i < n; ++i) x[i] = std::clamp(x[i], lower[i], upper[i]);
    };
    BoxLbfgsResult result;
    std::vector<double> x = std::move(start);
    project(x);
    std::vector<double> g(n), next_g(n), next_x(n);
    double fx = f(x, g);
    result.evaluations = 1;
    result.x = x;
    result.value = fx;
    // With no finite starting value no trial could be compared, so the start is returned with
    // converged false.
    if (!std::isfinite(fx)) return result;

    std::deque<Pair> pairs;
    int small_steps = 0;
    std::vector<bool> free(n);
    while (result.steps < options.max_steps) {
        // Variables at a bound that the gradient pushes outwards stay there this step.
        double projected_gradient = 0;
        for (size_t i = 0; i < n; ++i) {
            free[i] = !((x[i] <= lower[i] && g[i] > 0) || (x[i] >= upper[i] && g[i] < 0));
            // Measures the move left after clamping: x = 0.2 with g = 3 and a lower bound of 0
            // counts as 0.2, not 3.
            projected_gradient =
                std::max(projected_gradient, std::abs(std::clamp(x[i] - g[i], lower[i], upper[i]) - x[i]));
        }
        if (projected_gradient < options.gradient_tolerance) {
            result.converged = true;
            break;
        }
        std::vector<double> d = _direction(pairs, g, free);
        // Written as a negation so that a NaN also leads to the restart.
        if (!(_dot(g, d) < 0)) {
            pairs.clear();
            d = _direction(pairs, g, free);
        }
        // Without curvature pairs the direction is the gradient's, whose length says
        // nothing about a good step: start with a small move.
        double t = pairs.empty() ? std::min(1.0, 0.1 / std::max(_max_abs(d), 1e-300)) : 1.0;
        const double slope = _dot(g, d);
        bool accepted = false;
        double next_f = 0;
        for (int attempt = 0; attempt < 40; ++attempt) {
            for (size_t i = 0; i < n; ++i) next_x[i] = x[i] + t * d[i];
            project(next_x);
            // The step is too small to change x or is wholly clamped away, so shrinking it further
            // cannot help.
            if (next_x == x) break;
            double decrease = 0;  // g·(next_x − x), negative along a descent path
            // Uses the clamped displacement, since t · slope would overstate the move when a bound
            // cuts it short.
            for (size_t i = 0; i < n; ++i) decrease += g[i] * (next_x[i] - x[i]);
            next_f = f(next_x, next_g);
            ++result.evaluations;
            if (std::isfinite(next_f) && next_f <= fx + 1e-4 * decrease) {
                accepted = true;
                break;
            }
            // The minimum of the quadratic through f(x), the slope and f(x + t·d), kept
            // within [0.1·t, 0.5·t]; a value that is not finite just shrinks the step.
            double shrink = 0.1;
            if (std::isfinite(next_f)) {
                const double curvature = next_f - fx - slope * t;
                // With fx = 1, slope = -1, t = 1 and next_f = 2, curvature is 2 and shrink 1 / 4.
                if (curvature > 0) shrink = std::clamp(-slope * t / (2 * curvature), 0.1, 0.5);
            }
            t *= shrink;
        }
        if (!accepted) {
            if (pairs.empty()) {
                result.converged = true;  // no descent left along the gradient
                break;
            }
            // Retries from the same x without counting a step. The next pass has no pairs, so it
            // either moves or stops.
            pairs.clear();
            continue;
        }
        Pair pair{std::vector<double>(n), std::vector<double>(n), 0};
        for (size_t i = 0; i < n; ++i) {
            pair.s[i] = next_x[i] - x[i];
            pair.y[i] = next_g[i] - g[i];
        }
        const double sy = _dot(pair.s, pair.y);
        // A pair with too little curvature is skipped, but its step is still taken.
        if (sy > 1e-12 * _dot(pair.y, pair.y) && sy > 0) {
            pair.rho = 1.0 / sy;
            pairs.push_back(std::move(pair));
            if (static_cast<int>(pairs.size()) > options.memory) pairs.pop_front();
        }
        const double gain = (fx - next_f) / std::max({std::abs(fx), std::abs(next_f), 1e-300});
        x.swap(next_x);
        g.swap(next_g);
        fx = next_f;
        ++result.steps;
        // Stored before the hook runs, so a search ended by the hook still returns this point.
        result.x = x;
        result.value = fx;
        if (hook && !hook(result.steps, x, fx)) break;
        small_steps = gain < options.value_tolerance ? small_steps + 1 : 0;
        // Three small gains in a row are needed; a single one may just come from a short
        // backtracked step.
        if (small_steps >= 3) {
            result.converged = true;
            break;
        }
    }
    return result;
}

}  // namespace drillwise::scheduler
