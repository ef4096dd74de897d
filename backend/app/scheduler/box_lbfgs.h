// Minimisation of a smooth function of a few dozen variables inside a box (each variable
// between a lower and an upper bound): limited-memory BFGS with projection onto the box.
// Variables held at a bound by their gradient are frozen for the step; the others follow
// the quasi-Newton direction; a backtracking line search along the projected path keeps
// every trial point inside the box. No FSRS here: the fit hands it its loss.
#pragma once

#include <functional>
#include <vector>

namespace drillwise::scheduler {

// The value at `x`, with its gradient written into `gradient` (sized like x). May raise;
// the exception leaves minimise_in_box. A value that is not finite counts as worse than
// any other.
using Objective = std::function<double(const std::vector<double>& x, std::vector<double>& gradient)>;

// Called after each accepted step with the step's number (1, 2, ...), the point and its
// value; returning false ends the search there.
using StepHook = std::function<bool(int step, const std::vector<double>& x, double value)>;

struct BoxLbfgsOptions {
    int memory = 10;      // (s, y) pairs kept
    int max_steps = 200;  // accepted steps at most
    // Converged when a step lowers the value by less than this share of it, or when no
    // variable can move by more than `gradient_tolerance` along the projected gradient.
    double value_tolerance = 1e-10;
    double gradient_tolerance = 1e-9;
};

struct BoxLbfgsResult {
    std::vector<double> x;  // the best point found, inside the box
    double value = 0;
    int steps = 0;
    int evaluations = 0;
    bool converged = false;  // false when stopped by max_steps or the hook
};

// Minimises `f` from `start` (moved into the box first). `lower` and `upper` have the
// size of `start`, lower[i] <= upper[i].
BoxLbfgsResult minimise_in_box(const Objective& f, std::vector<double> start, const std::vector<double>& lower,
                               const std::vector<double>& upper, const BoxLbfgsOptions& options = {},
                               const StepHook& hook = {});

}  // namespace drillwise::scheduler
