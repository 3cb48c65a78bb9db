// Numbers as a reader reads them in the outputs that print full values (the
// JSON rows, the trace table). A value the analysis holds as a 32-bit float
// prints as the shortest text of that float; a value computed in double
// precision prints at the resolution of its quantity, so a loss reads
// -45.436 rather than -45.43640000000001.
#pragma once

namespace sift {

// Decimal places of each quantity computed in double precision.
inline constexpr int dbDecimals = 3;        // losses, levels, reflectances: 0.001 dB
inline constexpr int metreDecimals = 3;     // distances: 0.001 m
inline constexpr int dbPerKmDecimals = 4;   // attenuation: 0.0001 dB/km

// The double a shortest-text writer prints as the reader should read `v`:
// when `v` is exactly a float, the double nearest to that float's shortest
// text (so 0.1F prints as 0.1); otherwise the double nearest to `v` rounded
// to `decimals` places. Values that are not finite, and values too large to
// carry that many places, come back unchanged; -0 comes back as 0.
[[nodiscard]] double readableNumber(double v, int decimals);

// `v` rounded to `decimals` places (the double nearest to that decimal), for
// values always computed in double precision; the same exceptions.
[[nodiscard]] double roundedNumber(double v, int decimals);

// The decimal places that keep a distance in a unit of `metresPerUnit`
// metres within 0.001 m (3 for metres, 6 for kilometres, 7 for miles).
[[nodiscard]] int distanceDecimals(double metresPerUnit);

}  // namespace sift
