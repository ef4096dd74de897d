/*
 * Builds the SVG as one string in paint order: grid and axis labels, the limit line, the marks
 * with their labels, then the two curves on top. The vertical scales are settled first, from the
 * cost points and the limit, and everything after them is placed through x_of, y_reviews and
 * y_recall. The small helpers only format; the running state is local to retention_plot_svg.
 */
#include "app/web/retention_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace drillwise::web {

namespace {

constexpr double WIDTH = 360, HEIGHT = 230;
constexpr double LEFT = 34, RIGHT = 38, TOP = 40, BOTTOM = 34;
constexpr double PLOT_W = WIDTH - LEFT - RIGHT, PLOT_H = HEIGHT - TOP - BOTTOM;
constexpr double R_LOW = 0.75, R_HIGH = 0.95;

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

// Across the 288 units of PLOT_W, 0.75 lands on 34, 0.85 on 178 and 0.95 on 322. Nothing is
// clamped here, so a value off the axis would be drawn outside the plot.
double x_of(double retention) { return LEFT + (retention - R_LOW) / (R_HIGH - R_LOW) * PLOT_W; }

// A round top for the reviews axis: 1, 2 or 5 times a power of ten, at least `value`.
double nice_ceiling(double value) {
    // Keeps log10 away from zero and gives y_reviews a divisor of at least 1, even when no reviews
    // are expected.
    if (value <= 1) return 1;
    // For 37 the power is 10; 10 and 20 are too small, so the result is 50.
    const double power = std::pow(10, std::floor(std::log10(value)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= value) return m * power;
    return 10 * power;
}

// The body goes in unescaped, so callers must pass only numbers and fixed words.
std::string text(double x, double y, const std::string& anchor, const std::string& cls, const std::string& body) {
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\" class=\"" + cls + "\">" +
           body + "</text>";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& cls) {
    return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) +
           "\" class=\"" + cls + "\"/>";
}

// Rounds first: 0.29 * 100 is a hair under 29 in binary, and a bare cast would print 28%.
std::string pct(double v) { return std::to_string(int(std::lround(v * 100))) + "%"; }

}  // namespace

std::string retention_plot_svg(const scheduler::RetentionCost& cost, double in_use, int64_t max_reviews_per_day) {
    double top = 0;
    for (const auto& p : cost.points) top = std::max(top, p.reviews_per_day);
    // Headroom keeps the limit line below the top edge: a limit of 40 gives 44, then 46.2 after
    // the next line's 1.05, and the axis ends at 50.
    if (max_reviews_per_day > 0) top = std::max(top, double(max_reviews_per_day) * 1.1);
    top = nice_ceiling(top * 1.05);
    double recall_low = 1;
    for (const auto& p : cost.points) recall_low = std::min(recall_low, p.recall_at_end);
    // Drops to a tenth at least 0.05 under the lowest recall: 0.87 gives 0.8, 0.82 gives 0.7. The
    // cap of 0.9 keeps 1 - recall_low above zero for the division in y_recall, also when there are
    // no points.
    recall_low = std::clamp(std::floor(recall_low * 10 - 0.5) / 10, 0.0, 0.9);
    // SVG y grows downwards, so values are subtracted from the bottom edge: 0 maps to 196 and top
    // to 40.
    auto y_reviews = [&](double v) { return TOP + PLOT_H - v / top * PLOT_H; };
    auto y_recall = [&](double v) { return TOP + PLOT_H - (v - recall_low) / (1 - recall_low) * PLOT_H; };

    std::string svg = "<svg class=\"rplot\" viewBox=\"0 0 " + num(WIDTH) + " " + num(HEIGHT) +
                      "\" role=\"img\" aria-labelledby=\"rplot-title\"><title id=\"rplot-title\">Expected reviews a "
                      "day and expected recall on the last day, for desired retentions from 75% to 95%</title>";
    // Grid and axes: four bands; reviews on the left, recall on the right.
    for (int i = 0; i <= 4; ++i) {
        const double y = TOP + PLOT_H * i / 4;
        svg += line(LEFT, y, LEFT + PLOT_W, y, i == 4 ? "rp-axis" : "rp-grid");
        const double reviews = top * (4 - i) / 4;
        char label[32];
        std::snprintf(label, sizeof label, "%.3g", reviews);
        svg += text(LEFT - 5, y + 4, "end", "rp-tick rp-tick-reviews", label);
        svg += text(LEFT + PLOT_W + 5, y + 4, "start", "rp-tick rp-tick-recall",
                    pct(recall_low + (1 - recall_low) * (4 - i) / 4));
    }
    // Counts in whole percents, so the last tick at 95 is not lost to rounding in a floating-point
    // step.
    for (int r = 75; r <= 95; r += 5)
        svg += text(x_of(r / 100.0), TOP + PLOT_H + 15, "middle", "rp-tick", std::to_string(r) + "%");
    svg += text(LEFT + PLOT_W / 2, HEIGHT - 4, "middle", "rp-tick", "desired retention");

    if (max_reviews_per_day > 0) {
        const double y = y_reviews(double(max_reviews_per_day));
        svg += line(LEFT, y, LEFT + PLOT_W, y, "rp-limit");
        svg += text(LEFT + 4, y - 4, "start", "rp-note rp-limit-text", "limit " + std::to_string(max_reviews_per_day) + "/day");
    }

    // Marks, each labelled above the plot; labels that would overlap move down a row.
    struct Mark {
        double x;
        std::string cls, label;
    };
    // The order sets who keeps the upper row: a later label gives way to an earlier one.
    std::vector<Mark> marks;
    if (in_use >= R_LOW && in_use <= R_HIGH) marks.push_back({x_of(in_use), "rp-mark-now", "yours"});
    if (cost.most_efficient) marks.push_back({x_of(cost.points[*cost.most_efficient].retention), "rp-mark-best", "most efficient"});
    if (cost.affordable) marks.push_back({x_of(cost.points[*cost.affordable].retention), "rp-mark-afford", "limit affords"});
    struct Placed {
        double from, to;
        int row;
    };
    std::vector<Placed> placed;
    for (const Mark& m : marks) {
        svg += line(m.x, TOP, m.x, TOP + PLOT_H, "rp-mark " + m.cls);
        const double half = double(m.label.size()) * 2.9 + 2;
        // Keeps the whole label inside the drawing while its line stays at the true x: "most
        // efficient" has a half width of 42.6, so at x 322 its centre moves to 317.4.
        const double cx = std::clamp(m.x, half, WIDTH - half);
        int row = 0;
        // Tries rows 0 and 1 and settles on 2 without a test. At most three marks exist, and one
        // reaches row 2 only after clashing in both others, so that row is still free. The rows
        // sit at y 14, 24 and 34, above the plot's top at 40.
        for (bool clash = true; clash && row < 2;) {
            clash = false;
            for (const Placed& p : placed)
                if (p.row == row && cx - half < p.to && cx + half > p.from) clash = true;
            if (clash) ++row;
        }
        placed.push_back({cx - half, cx + half, row});
        svg += text(cx, TOP - 26 + 10 * row, "middle", "rp-note " + m.cls, m.label);
    }

    std::string reviews_path, recall_path;
    for (size_t i = 0; i < cost.points.size(); ++i) {
        const auto& p = cost.points[i];
        reviews_path += (i ? " L" : "M") + num(x_of(p.retention)) + " " + num(y_reviews(p.reviews_per_day));
        recall_path += (i ? " L" : "M") + num(x_of(p.retention)) + " " + num(y_recall(p.recall_at_end));
    }
    svg += "<path d=\"" + recall_path + "\" class=\"rp-line rp-recall\"/>";
    svg += "<path d=\"" + reviews_path + "\" class=\"rp-line rp-reviews\"/>";
    return svg + "</svg>";
}

}  // namespace drillwise::web
