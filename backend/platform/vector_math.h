// e^x and ln x of four doubles at once, for loops whose time goes into those two
// functions. On x86-64 with glibc they come from glibc's vector math library (libmvec):
// four lanes in one AVX2 call where the processor has AVX2 and FMA, else two SSE2 calls;
// elsewhere from std::exp and std::log one by one. The vector versions are accurate to a
// few units in the last place (the scalar ones to one), so results can differ in their
// last bits from one machine to another.
#pragma once

namespace drillwise::vector_math {

// out[i] = e^in[i] for i in 0..3. `in` and `out` may be the same array.
void exp4(const double* in, double* out);

// out[i] = ln in[i] for i in 0..3 (in[i] > 0). `in` and `out` may be the same array.
void log4(const double* in, double* out);

}  // namespace drillwise::vector_math
