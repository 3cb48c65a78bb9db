// Any bytes as a SOR file through every opt-in output of tracesift: the
// header and KeyEvents readers, the JSON row of each detector, the picture
// (both distance ranges) and the trace table. Each must finish with a
// well-bounded text; none may read outside the data or convert a value to an
// integer type that cannot hold it (clang's "undefined" group, on in the fuzz
// build, holds float-cast-overflow and traps on it).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "formats/sor/key_events.h"
#include "formats/sor/sor_file.h"
#include "formats/sor/sor_header.h"
#include "sift/output/json_output.h"
#include "sift/picture/plot_svg.h"
#include "sift/output/trace_export.h"
#include "sift/pipeline/analysis_result.h"

namespace {

void trapUnless(bool condition) {
  if (!condition) __builtin_trap();
}

// The readers on their own, as the outputs call them.
void readers(std::span<const std::uint8_t> bytes) {
  const formats::SorFile file = formats::parseSor(bytes);
  const formats::SorHeader header = formats::readSorHeader(file);
  if (header.acquiredUnixTime) trapUnless(!formats::isoUtc(*header.acquiredUnixTime).empty());
  const formats::KeyEventsTable table = formats::readKeyEvents(file);
  trapUnless(table.present || table.events.empty());
  (void)formats::instrumentFibreEnd(table);
  (void)formats::readAcquisitionExtras(file);
}

// One detector's row, and for a finished analysis its picture and table.
void outputs(std::span<const std::uint8_t> bytes, sift::Detector detector) {
  sift::AnalyseRequest request;
  request.detector = detector;
  request.keepLevels = true;
  const sift::AnalysisResult result = sift::analyse("fuzz.sor", bytes, request);
  const std::string row = sift::jsonLine(result);
  trapUnless(!row.empty() && row.back() == '\n' && row.find('\n') == row.size() - 1);
  if (result.status != 0) return;
  for (const auto range : {sift::picture::PlotRange::fibre, sift::picture::PlotRange::whole}) {
    const std::string svg = sift::picture::plotSvg(result, "fuzz.sor", sift::picture::PlotOptions{range});
    trapUnless(svg.ends_with("</svg>\n"));
    const sift::picture::PictureLayout layout = sift::picture::layoutPicture(result, sift::picture::PlotOptions{range});
    trapUnless(layout.labels.size() == result.events.size());
    for (std::size_t i = 0; i < layout.labels.size(); ++i) {
      for (std::size_t k = i + 1; k < layout.labels.size(); ++k) {
        trapUnless(!layout.labels[i].overlaps(layout.labels[k]));
      }
    }
  }
  const std::string table = sift::traceTable(result, ',');
  trapUnless(!table.empty() && table.back() == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  readers(bytes);
  for (const auto detector : {sift::Detector::classic, sift::Detector::adaptive}) {
    outputs(bytes, detector);
  }
  return 0;
}
