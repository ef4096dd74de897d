/*
 * Computes e^x and ln x for exactly four doubles per call, through libmvec on x86-64 glibc and
 * through a scalar loop elsewhere. In the libmvec build, exp4 and log4 ask _wide() which
 * instruction set the processor has, then take the AVX2 or the SSE2 path.
 */
#include "platform/vector_math.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GLIBC__)
#define DRILLWISE_LIBMVEC 1
#include <immintrin.h>
#endif

namespace drillwise::vector_math {

#ifdef DRILLWISE_LIBMVEC

// glibc's vector variants, by their vector-function ABI names: 'b' two lanes on SSE2,
// 'd' four lanes on AVX2.
extern "C" {
__m128d _ZGVbN2v_exp(__m128d);
__m128d _ZGVbN2v_log(__m128d);
}

#pragma GCC push_options
#pragma GCC target("avx2,fma")
extern "C" {
__m256d _ZGVdN4v_exp(__m256d);
__m256d _ZGVdN4v_log(__m256d);
}

namespace {

void _exp_avx2(const double* in, double* out) { _mm256_storeu_pd(out, _ZGVdN4v_exp(_mm256_loadu_pd(in))); }
void _log_avx2(const double* in, double* out) { _mm256_storeu_pd(out, _ZGVdN4v_log(_mm256_loadu_pd(in))); }

}  // namespace
#pragma GCC pop_options

namespace {

void _exp_sse2(const double* in, double* out) {
    // Lanes 0-1 and 2-3 are both computed before either store, so out may equal in.
    const __m128d lo = _ZGVbN2v_exp(_mm_loadu_pd(in)), hi = _ZGVbN2v_exp(_mm_loadu_pd(in + 2));
    _mm_storeu_pd(out, lo);
    _mm_storeu_pd(out + 2, hi);
}
void _log_sse2(const double* in, double* out) {
    const __m128d lo = _ZGVbN2v_log(_mm_loadu_pd(in)), hi = _ZGVbN2v_log(_mm_loadu_pd(in + 2));
    _mm_storeu_pd(out, lo);
    _mm_storeu_pd(out + 2, hi);
}

bool _wide() {
    // Detected once, on the first call.
    static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
    return wide;
}

}  // namespace

void exp4(const double* in, double* out) { _wide() ? _exp_avx2(in, out) : _exp_sse2(in, out); }
void log4(const double* in, double* out) { _wide() ? _log_avx2(in, out) : _log_sse2(in, out); }

#else

void exp4(const double* in, double* out) {
    for (int i = 0; i < 4; ++i) out[i] = std::exp(in[i]);
}
void log4(const double* in, double* out) {
    for (int i = 0; i < 4; ++i) out[i] = std::log(in[i]);
}

#endif

}  // namespace drillwise::vector_math
