#include "app/scheduler/fsrs_loss.h"

#include <algorithm>
#include <cmath>

namespace drillwise::scheduler {

namespace {

using fsrs::STABILITY_MIN;

// The 21 partials, padded to a multiple of the vector width so that the loops below
// compile to whole vector operations without a remainder.
constexpr int LANES = 24;
struct alignas(32) Partials {
    double v[LANES];
};

inline void _zero(Partials& x) {
    for (double& e : x.v) e = 0;
}
inline void _scale(Partials& x, double a) {
    for (double& e : x.v) e *= a;
}
// x = a·x + b·y
inline void _combine(Partials& x, double a, double b, const Partials& y) {
    for (int k = 0; k < LANES; ++k) x.v[k] = a * x.v[k] + b * y.v[k];
}
// acc += a·x
inline void _add_scaled(Partials& acc, double a, const Partials& x) {
    for (int k = 0; k < LANES; ++k) acc.v[k] += a * x.v[k];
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
        for (int g = 1; g <= 4; ++g) short_base[g] = std::exp(w[17] * (g - 3 + w[18]));
    }

    const fsrs::Parameters& w;
    double decay, factor, factor_w20;
    double exp_w8;
    double forget_short;            // 1 / e^(w17·w18)
    double easy_d0, easy_d0_w5;     // D0(4) unclamped, and its partial over w5
    std::array<double, 5> short_base{};  // e^(w17·(G − 3 + w18)) by grade
};

// The summed log loss of one card's terms; with kGradient, also adds their gradient to
// `gradient`. Stability is computed from the difficulty before the event, then the
// difficulty moves, as in the engine.
template <bool kGradient>
double _card_loss(const Model& m, const uint8_t* grades, const int32_t* days, uint32_t n, Partials& gradient,
                  Calibration* calibration) {
    const fsrs::Parameters& w = m.w;
    Partials dS, dD;  // partials of the stability and the difficulty
    const int g0 = grades[0];
    double S = std::max(w[g0 - 1], STABILITY_MIN);
    const double first_exp = std::exp(w[5] * (g0 - 1));
    double D = w[4] - first_exp + 1.0;
    if constexpr (kGradient) {
        _zero(dS);
        _zero(dD);
        if (w[g0 - 1] >= STABILITY_MIN) dS.v[g0 - 1] = 1.0;
        if (D >= 1.0 && D <= 10.0) {
            dD.v[4] = 1.0;
            dD.v[5] = -(g0 - 1) * first_exp;
        }
    }
    D = std::clamp(D, 1.0, 10.0);

    double loss = 0;
    for (uint32_t i = 1; i < n; ++i) {
        const int g = grades[i];
        const int32_t t = days[i];
        double next_S;
        if (t == 0) {
            // Short-term stability: S·e^(w17·(G − 3 + w18))·S^(−w19), at least S for Good and Easy.
            const double ln_S = std::log(S);
            const double inc = m.short_base[g] * std::exp(-w[19] * ln_S);
            if (g >= 3 && inc < 1.0) {
                next_S = S;
            } else {
                next_S = S * inc;
                if constexpr (kGradient) {
                    _scale(dS, inc * (1.0 - w[19]));
                    dS.v[17] += next_S * (g - 3 + w[18]);
                    dS.v[18] += next_S * w[17];
                    dS.v[19] -= next_S * ln_S;
                }
            }
        } else {
            // R = (1 + FACTOR·t/S)^DECAY, predicted before the review.
            const double ft_s = m.factor * t / S;
            const double u = 1.0 + ft_s;
            const double ln_u = std::log(u);
            const double R = std::exp(m.decay * ln_u);
            const bool recalled = g > 1;
            const double p = std::clamp(R, PREDICTION_FLOOR, 1.0 - PREDICTION_FLOOR);
            const bool clipped = p != R;
            // ln R = DECAY·ln u needs no second logarithm.
            loss -= recalled ? (clipped ? std::log(p) : m.decay * ln_u) : std::log1p(-p);
            if (calibration) calibration->add(p, recalled);

            double r_S = 0, r_w20 = 0;  // ∂R/∂S and the direct ∂R/∂w20
            if constexpr (kGradient) {
                r_S = R * w[20] * ft_s / (S * u);
                r_w20 = R * (-ln_u - w[20] * t * m.factor_w20 / (S * u));
                if (!clipped) {
                    const double loss_R = recalled ? -1.0 / R : 1.0 / (1.0 - R);
                    _add_scaled(gradient, loss_R * r_S, dS);
                    gradient.v[20] += loss_R * r_w20;
                }
            }

            if (g == 1) {
                // Forget: min(w11·D^(−w12)·((S + 1)^w13 − 1)·e^(w14·(1 − R)), S / e^(w17·w18)).
                const double ln_D = std::log(D);
                const double d_pow = std::exp(-w[12] * ln_D);
                const double ln_S1 = std::log1p(S);
                const double s1_pow = std::exp(w[13] * ln_S1);
                const double x = std::exp(w[14] * (1.0 - R));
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
                const double ln_S = std::log(S);
                const double c0 = m.exp_w8 * (11.0 - D) * std::exp(-w[9] * ln_S);
                const double hp = g == 2 ? w[15] : 1.0;
                const double eb = g == 4 ? w[16] : 1.0;
                const double c = c0 * hp * eb;
                const double e = std::exp(w[10] * (1.0 - R));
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
        S = next_S;
        D = next_D;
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
    double sum = 0;
    for (size_t c = 0; c < sequences.cards(); ++c) {
        if (stop && (c & 255) == 0 && stop->load(std::memory_order_relaxed)) throw FitStopped();
        const uint32_t begin = sequences.starts[c];
        const uint32_t n = sequences.starts[c + 1] - begin;
        const uint8_t* grades = sequences.grades.data() + begin;
        const int32_t* days = sequences.days.data() + begin;
        sum += gradient ? _card_loss<true>(model, grades, days, n, sum_gradient, calibration)
                        : _card_loss<false>(model, grades, days, n, sum_gradient, calibration);
    }
    const double terms = static_cast<double>(sequences.terms);
    if (gradient)
        for (size_t k = 0; k < gradient->size(); ++k) (*gradient)[k] = terms > 0 ? sum_gradient.v[k] / terms : 0.0;
    return terms > 0 ? sum / terms : 0.0;
}

}  // namespace drillwise::scheduler
