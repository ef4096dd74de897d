#include "app/scheduler/fsrs_loss.h"

#include <algorithm>
#include <cmath>

#include "platform/vector_math.h"

namespace drillwise::scheduler {

namespace {

using fsrs::STABILITY_MIN;

// The 21 partials, padded to a multiple of the vector width so that the loops below
// compile to whole vector operations without a remainder.
constexpr int PARTIALS = 24;
struct alignas(32) Partials {
    double v[PARTIALS];
};

inline void _zero(Partials& x) {
    for (double& e : x.v) e = 0;
}
inline void _scale(Partials& x, double a) {
    for (double& e : x.v) e *= a;
}
// x = a·x + b·y
inline void _combine(Partials& x, double a, double b, const Partials& y) {
    for (int k = 0; k < PARTIALS; ++k) x.v[k] = a * x.v[k] + b * y.v[k];
}
// acc += a·x
inline void _add_scaled(Partials& acc, double a, const Partials& x) {
    for (int k = 0; k < PARTIALS; ++k) acc.v[k] += a * x.v[k];
}

// What depends on the parameters alone, worked out once a pass.
struct Model {
    explicit Model(const fsrs::Parameters& p) : w(p) {
        decay = -w[20];
        factor = std::pow(0.9, 1.0 / decay) - 1.0;
        // FACTOR = 0.9^(−1/w20) − 1, so dFACTOR/dw20 = (FACTOR + 1)·ln 0.9 / w20².
        factor_w20 = (factor + 1.0) * std::log(0.9) / (w[20] * w[20]);
        exp_w8 = std::exp(w[8]);
        forget_short = std::exp(-w[17] * w[18]);
        easy_d0 = w[4] - std::exp(3.0 * w[5]) + 1.0;
        easy_d0_w5 = -3.0 * std::exp(3.0 * w[5]);
        for (int g = 1; g <= 4; ++g) {
            short_base[g] = std::exp(w[17] * (g - 3 + w[18]));
            first_exp[g] = std::exp(w[5] * (g - 1));
        }
    }

    const fsrs::Parameters& w;
    double decay, factor, factor_w20;
    double exp_w8;
    double forget_short;                 // 1 / e^(w17·w18)
    double easy_d0, easy_d0_w5;          // D0(4) unclamped, and its partial over w5
    std::array<double, 5> short_base{};  // e^(w17·(G − 3 + w18)) by grade
    std::array<double, 5> first_exp{};   // e^(w5·(G − 1)) by grade
};

// One card being replayed: where it is, its stability and difficulty, and with
// kGradient their partials.
struct Lane {
    const uint8_t* grades = nullptr;
    const int32_t* days = nullptr;
    uint32_t n = 0, i = 0;
    double S = 0, D = 0;
    Partials dS, dD;
};

// Starts `lane` on a card: its first event sets S0(G) and D0(G).
template <bool kGradient>
void _start(const Model& m, Lane& lane) {
    const fsrs::Parameters& w = m.w;
    const int g0 = lane.grades[0];
    lane.i = 1;
    lane.S = std::max(w[g0 - 1], STABILITY_MIN);
    lane.D = w[4] - m.first_exp[g0] + 1.0;
    if constexpr (kGradient) {
        _zero(lane.dS);
        _zero(lane.dD);
        if (w[g0 - 1] >= STABILITY_MIN) lane.dS.v[g0 - 1] = 1.0;
        if (lane.D >= 1.0 && lane.D <= 10.0) {
            lane.dD.v[4] = 1.0;
            lane.dD.v[5] = -(g0 - 1) * m.first_exp[g0];
        }
    }
    lane.D = std::clamp(lane.D, 1.0, 10.0);
}

// The transcendental values one event needs, computed for four lanes at once by the
// caller (see _pass): ln u and R for the prediction; ln S (ln D for a lapse) and the
// power of it the stability formula takes; the exponential of the recall term.
struct Powers {
    double ln_u, R;  // ln(1 + FACTOR·t/S) and R = e^(DECAY·ln u), when t >= 1
    double ln_x;     // ln D for a lapse a day or more later, else ln S
    double pow_x;    // D^(−w12), S^(−w9) or S^(−w19), as ln_x and the event say
    double e;        // e^(w14·(1 − R)) for a lapse, e^(w10·(1 − R)) for a recall
};

// Replays the lane's next event: its log loss (returned), the new stability and
// difficulty and, with kGradient, their partials and the loss's gradient. Stability is
// computed from the difficulty before the event, then the difficulty moves, as in the
// engine.
template <bool kGradient>
double _event(const Model& m, Lane& lane, const Powers& p, Partials& gradient, Calibration* calibration) {
    const fsrs::Parameters& w = m.w;
    const int g = lane.grades[lane.i];
    const int32_t t = lane.days[lane.i];
    const double S = lane.S, D = lane.D;
    Partials& dS = lane.dS;
    Partials& dD = lane.dD;
    double loss = 0;
    double next_S;
    if (t == 0) {
        // Short-term stability: S·e^(w17·(G − 3 + w18))·S^(−w19), at least S for Good and Easy.
        const double inc = m.short_base[g] * p.pow_x;
        if (g >= 3 && inc < 1.0) {
            next_S = S;
        } else {
            next_S = S * inc;
            if constexpr (kGradient) {
                _scale(dS, inc * (1.0 - w[19]));
                dS.v[17] += next_S * (g - 3 + w[18]);
                dS.v[18] += next_S * w[17];
                dS.v[19] -= next_S * p.ln_x;
            }
        }
    } else {
        // R = (1 + FACTOR·t/S)^DECAY, predicted before the review.
        const double ft_s = m.factor * t / S;
        const double u = 1.0 + ft_s;
        const double R = p.R;
        const bool recalled = g > 1;
        const double pr = std::clamp(R, PREDICTION_FLOOR, 1.0 - PREDICTION_FLOOR);
        const bool clipped = pr != R;
        // ln R = DECAY·ln u needs no second logarithm.
        loss -= recalled ? (clipped ? std::log(pr) : m.decay * p.ln_u) : std::log1p(-pr);
        if (calibration) calibration->add(pr, recalled);

        double r_S = 0, r_w20 = 0;  // ∂R/∂S and the direct ∂R/∂w20
        if constexpr (kGradient) {
            r_S = R * w[20] * ft_s / (S * u);
            r_w20 = R * (-p.ln_u - w[20] * t * m.factor_w20 / (S * u));
            if (!clipped) {
                const double loss_R = recalled ? -1.0 / R : 1.0 / (1.0 - R);
                _add_scaled(gradient, loss_R * r_S, dS);
                gradient.v[20] += loss_R * r_w20;
            }
        }

        if (g == 1) {
            // Forget: min(w11·D^(−w12)·((S + 1)^w13 − 1)·e^(w14·(1 − R)), S / e^(w17·w18)).
            const double ln_D = p.ln_x;
            const double d_pow = p.pow_x;
            const double ln_S1 = std::log1p(S);
            const double s1_pow = std::exp(w[13] * ln_S1);
            const double x = p.e;
            const double long_term = w[11] * d_pow * (s1_pow - 1.0) * x;
            const double short_term = S * m.forget_short;
            if (short_term < long_term) {
                next_S = short_term;
                if constexpr (kGradient) {
                    _scale(dS, m.forget_short);
                    dS.v[17] -= short_term * w[18];
                    dS.v[18] -= short_term * w[17];
                }
            } else {
                next_S = long_term;
                if constexpr (kGradient) {
                    const double l_S = w[11] * d_pow * x * w[13] * s1_pow / (1.0 + S);
                    const double l_R = -w[14] * long_term;
                    const double l_D = -w[12] * long_term / D;
                    _combine(dS, l_S + l_R * r_S, l_D, dD);
                    dS.v[11] += d_pow * (s1_pow - 1.0) * x;
                    dS.v[12] -= ln_D * long_term;
                    dS.v[13] += w[11] * d_pow * x * s1_pow * ln_S1;
                    dS.v[14] += (1.0 - R) * long_term;
                    dS.v[20] += l_R * r_w20;
                }
            }
        } else {
            // Recall: S·(1 + e^w8·(11 − D)·S^(−w9)·(e^(w10·(1 − R)) − 1)·hp·eb).
            const double ln_S = p.ln_x;
            const double c0 = m.exp_w8 * (11.0 - D) * p.pow_x;
            const double hp = g == 2 ? w[15] : 1.0;
            const double eb = g == 4 ? w[16] : 1.0;
            const double c = c0 * hp * eb;
            const double e = p.e;
            const double a = c * (e - 1.0);
            next_S = S * (1.0 + a);
            if constexpr (kGradient) {
                const double s_R = -S * c * e * w[10];
                const double s_D = -S * a / (11.0 - D);
                _combine(dS, 1.0 + a * (1.0 - w[9]) + s_R * r_S, s_D, dD);
                dS.v[8] += S * a;
                dS.v[9] -= S * a * ln_S;
                dS.v[10] += S * c * e * (1.0 - R);
                if (g == 2) dS.v[15] += S * c0 * eb * (e - 1.0);
                if (g == 4) dS.v[16] += S * c0 * hp * (e - 1.0);
                dS.v[20] += s_R * r_w20;
            }
        }
    }
    if (next_S < STABILITY_MIN) {
        next_S = STABILITY_MIN;
        if constexpr (kGradient) _zero(dS);
    }

    // Difficulty: D' = D + ΔD·(10 − D)/9 with ΔD = −w6·(G − 3), reverted towards D0(4) by w7.
    const double delta = -(w[6] * (g - 3));
    const double damped = D + (10.0 - D) * delta / 9.0;
    double next_D = w[7] * m.easy_d0 + (1.0 - w[7]) * damped;
    if (next_D < 1.0 || next_D > 10.0) {
        next_D = std::clamp(next_D, 1.0, 10.0);
        if constexpr (kGradient) _zero(dD);
    } else if constexpr (kGradient) {
        _scale(dD, (1.0 - w[7]) * (1.0 - delta / 9.0));
        dD.v[4] += w[7];
        dD.v[5] += w[7] * m.easy_d0_w5;
        dD.v[6] -= (1.0 - w[7]) * (g - 3) * (10.0 - D) / 9.0;
        dD.v[7] += m.easy_d0 - damped;
    }
    lane.S = next_S;
    lane.D = next_D;
    ++lane.i;
    return loss;
}

// The summed log loss of every card; with kGradient, adds the gradient of that sum to
// `gradient`. Four cards are replayed side by side, so that the exponentials and
// logarithms every event needs go four at a time (platform/vector_math.h), which is
// where the time of a pass goes; a lane whose card ends takes the next card.
template <bool kGradient>
double _pass(const Model& m, const ReviewSequences& sequences, Partials& gradient, Calibration* calibration,
             const std::atomic<bool>* stop) {
    constexpr int K = 4;
    Lane lanes[K];
    bool active[K];
    size_t next = 0;
    // Puts the next card with an event after its first into `lane`; false when none is left.
    auto take = [&](Lane& lane) {
        while (next < sequences.cards()) {
            const size_t c = next++;
            if (stop && (c & 255) == 0 && stop->load(std::memory_order_relaxed)) throw FitStopped();
            const uint32_t begin = sequences.starts[c];
            lane.n = sequences.starts[c + 1] - begin;
            if (lane.n < 2) continue;
            lane.grades = sequences.grades.data() + begin;
            lane.days = sequences.days.data() + begin;
            _start<kGradient>(m, lane);
            return true;
        }
        return false;
    };
    for (int k = 0; k < K; ++k) active[k] = take(lanes[k]);

    const fsrs::Parameters& w = m.w;
    double loss = 0;
    alignas(32) double u[K], ln_u[K], R[K], x[K], ln_x[K], y[K], pow_x[K], z[K], e[K];
    while (active[0] || active[1] || active[2] || active[3]) {
        for (int k = 0; k < K; ++k) {
            const Lane& l = lanes[k];
            const int32_t t = active[k] ? l.days[l.i] : 0;
            u[k] = t >= 1 ? 1.0 + m.factor * t / l.S : 1.0;
        }
        vector_math::log4(u, ln_u);
        for (int k = 0; k < K; ++k) y[k] = m.decay * ln_u[k];
        vector_math::exp4(y, R);
        for (int k = 0; k < K; ++k) {
            const Lane& l = lanes[k];
            if (!active[k]) {
                x[k] = 1.0;
                continue;
            }
            const bool lapse = l.days[l.i] >= 1 && l.grades[l.i] == 1;
            x[k] = lapse ? l.D : l.S;
        }
        vector_math::log4(x, ln_x);
        for (int k = 0; k < K; ++k) {
            const Lane& l = lanes[k];
            y[k] = z[k] = 0.0;
            if (!active[k]) continue;
            const int g = l.grades[l.i];
            if (l.days[l.i] == 0) {
                y[k] = -w[19] * ln_x[k];
            } else if (g == 1) {
                y[k] = -w[12] * ln_x[k];
                z[k] = w[14] * (1.0 - R[k]);
            } else {
                y[k] = -w[9] * ln_x[k];
                z[k] = w[10] * (1.0 - R[k]);
            }
        }
        vector_math::exp4(y, pow_x);
        vector_math::exp4(z, e);
        for (int k = 0; k < K; ++k) {
            if (!active[k]) continue;
            loss += _event<kGradient>(m, lanes[k], {ln_u[k], R[k], ln_x[k], pow_x[k], e[k]}, gradient, calibration);
            if (lanes[k].i == lanes[k].n) active[k] = take(lanes[k]);
        }
    }
    return loss;
}

}  // namespace

void Calibration::add(double prediction, bool was_recalled) {
    const int bin = std::min(static_cast<int>(prediction * BINS), BINS - 1);
    predicted[bin] += prediction;
    recalled[bin] += was_recalled ? 1.0 : 0.0;
    count[bin] += 1.0;
}

double Calibration::rmse() const {
    double squares = 0, total = 0;
    for (int b = 0; b < BINS; ++b) {
        if (count[b] == 0) continue;
        const double gap = (predicted[b] - recalled[b]) / count[b];
        squares += count[b] * gap * gap;
        total += count[b];
    }
    return total > 0 ? std::sqrt(squares / total) : 0.0;
}

double fsrs_log_loss(const ReviewSequences& sequences, const fsrs::Parameters& parameters, Gradient* gradient,
                     Calibration* calibration, const std::atomic<bool>* stop) {
    const Model model(parameters);
    Partials sum_gradient;
    _zero(sum_gradient);
    const double sum = gradient ? _pass<true>(model, sequences, sum_gradient, calibration, stop)
                                : _pass<false>(model, sequences, sum_gradient, calibration, stop);
    const double terms = static_cast<double>(sequences.terms);
    if (gradient)
        for (size_t k = 0; k < gradient->size(); ++k) (*gradient)[k] = terms > 0 ? sum_gradient.v[k] / terms : 0.0;
    return terms > 0 ? sum / terms : 0.0;
}

}  // namespace drillwise::scheduler
