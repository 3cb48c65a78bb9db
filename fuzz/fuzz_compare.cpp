// Two traces cut from one fuzz input through the comparison of a trace with
// its baseline: the first four bytes (little-endian) give REF's length, REF
// follows, NEW is the rest. Both are analysed as the command line does, and
// when both give a report they are compared; the line and the row must each
// be one bounded line, the status 0, 1 or 2, the changes in distance order
// with finite places. No read outside the data, no float-to-integer
// conversion that cannot hold its value (the fuzz build traps on both).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sift/compare/compare.h"
#include "sift/output/compare_output.h"
#include "sift/pipeline/analysis_result.h"

namespace {

void trapUnless(bool condition) {
  if (!condition) __builtin_trap();
}

bool oneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

constexpr std::size_t lengthBytes = 4;
constexpr unsigned bitsPerByte = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < lengthBytes) return 0;
  std::size_t refLength = 0;
  for (std::size_t i = 0; i < lengthBytes; ++i) refLength |= static_cast<std::size_t>(data[i]) << (bitsPerByte * i);
  const std::span<const std::uint8_t> rest(data + lengthBytes, size - lengthBytes);
  refLength = std::min(refLength, rest.size());
  const auto refBytes = rest.first(refLength);
  const auto newBytes = rest.subspan(refLength);

  const sift::AnalyseRequest request{sift::Detector::adaptive, true};
  const sift::AnalysisResult ref = sift::analyse("ref.sor", refBytes, request);
  const sift::AnalysisResult now = sift::analyse("new.sor", newBytes, request);
  sift::CompareRow row;
  row.refFile = "ref.sor";
  row.newFile = "new.sor";
  if (ref.status != 0 || now.status != 0) {
    row.status = 2;
    row.error = ref.status != 0 ? ref.error : now.error;
  } else {
    row.comparison = sift::compare::compareTraces(
        sift::compare::sideOf(ref, sift::compare::acquisitionOf(refBytes)),
        sift::compare::sideOf(now, sift::compare::acquisitionOf(newBytes)), {});
    const auto& changes = row.comparison->changes;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      trapUnless(std::isfinite(changes[i].distanceM));
      if (i > 0) trapUnless(changes[i - 1].distanceM <= changes[i].distanceM);
    }
  }
  const int status = sift::compareStatus(row);
  trapUnless(status >= 0 && status <= 2);
  trapUnless(oneLine(sift::compareCsvLine(row)));
  trapUnless(oneLine(sift::compareJsonLine(row)));
  return 0;
}
