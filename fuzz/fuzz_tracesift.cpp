// Any bytes as a SOR file to analyse, by either detector: the analysis must
// end with a defined status that matches its failure and never read outside
// its data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sift/pipeline/analysis_result.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (const auto detector : {sift::Detector::classic, sift::Detector::adaptive}) {
    sift::AnalyseRequest request;
    request.detector = detector;
    const sift::AnalysisResult result = sift::analyse("fuzz.sor", bytes, request);
    const int status = result.status;
    const bool failed = result.failure != sift::Failure::none;
    if ((status != 0 && status != 1 && status != 2 && status != 6) || failed != (status != 0) ||
        failed == result.error.empty()) {
      __builtin_trap();
    }
  }
  return 0;
}
