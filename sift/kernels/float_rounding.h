// Rounding a double to a float where the analysis stores a float.
//
// The analysis computes in double precision and rounds to a float at fixed
// points; those roundings are part of every printed digit. GCC 12 at -O3
// breaks one of them: when its basic-block (SLP) vectoriser packs two
// neighbouring computations of the form float(double(float(s)) / c) into one
// vector, it folds the narrowing to float and the widening back to double
// into nothing, dividing the unrounded s (seen as `divpd` followed by a single
// `cvtpd2ps`). roundToFloat passes the rounded value through an empty
// assembler statement the optimiser cannot look into, so the narrowing stays
// where it is written whatever the surrounding code is inlined into.
#pragma once

namespace sift {

[[nodiscard]] inline float roundToFloat(double value) {
  float rounded = static_cast<float>(value);
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm("" : "+x"(rounded));  // in its SSE register, as computed
#elif defined(__GNUC__) && defined(__aarch64__)
  asm("" : "+w"(rounded));
#elif defined(__GNUC__)
  asm("" : "+m"(rounded));
#endif
  return rounded;
}

// The float value of `value` held in a double: double(roundToFloat(value)).
[[nodiscard]] inline double roundedToFloat(double value) {
  return static_cast<double>(roundToFloat(value));
}

}  // namespace sift
