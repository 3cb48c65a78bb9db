// Two traces cut from one fuzz input through the two-way run of one fibre:
// the first four bytes (little-endian) give A's length, A follows, B is the
// rest. Both are analysed as the command line does and, when both give a
// report, the link is analysed both ways round. The line and the row must
// each be one line; every event lies on the link in distance order with
// finite figures; a reflectance is one an OTDR can see; the link's picture
// is one whole SVG document. No read outside the
// data, no float-to-integer conversion that cannot hold its value (the fuzz
// build traps on both).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sift/output/twoway_output.h"
#include "sift/picture/twoway_plot.h"
#include "sift/pipeline/analysis_result.h"
#include "sift/twoway/twoway.h"

namespace {

void trapUnless(bool condition) {
  if (!condition) __builtin_trap();
}

bool oneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

constexpr std::size_t lengthBytes = 4;
constexpr unsigned bitsPerByte = 8;
// What an OTDR can see of a reflection (dB).
constexpr double lowestReflectanceDb = -90.0;
constexpr double highestReflectanceDb = 0.0;

void checkReflectance(const sift::MeasuredReflectance& r) {
  if (const auto db = r.db())
    trapUnless(*db >= lowestReflectanceDb && *db <= highestReflectanceDb);
}

// The events lie on the link in order, their figures finite or absent.
void checkLink(const sift::twoway::LinkResult& link) {
  double last = -1.0;
  for (const sift::twoway::LinkEvent& e : link.events) {
    trapUnless(std::isfinite(e.distanceM) && e.distanceM >= last);
    last = e.distanceM;
    for (const auto& loss : {e.lossDb, e.lossADb, e.lossBDb})
      if (loss) trapUnless(std::isfinite(*loss));
    checkReflectance(e.reflectanceA);
    checkReflectance(e.reflectanceB);
  }
}

void runLink(const sift::AnalysisResult& a, const sift::AnalysisResult& b) {
  const sift::twoway::LinkResult link =
      sift::twoway::analyseLink(sift::twoway::viewOf(a), sift::twoway::viewOf(b));
  checkLink(link);
  trapUnless(oneLine(sift::linkCsvLine("a.sor", "b.sor", link)));
  trapUnless(oneLine(sift::linkJsonLine(a, b, link, {})));
  const std::string svg = sift::picture::twowayPlotSvg(a, b, link, {}, "a.sor", "b.sor");
  trapUnless(svg.starts_with("<?xml") && svg.ends_with("</svg>\n"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < lengthBytes) return 0;
  std::size_t lengthA = 0;
  for (std::size_t i = 0; i < lengthBytes; ++i)
    lengthA |= static_cast<std::size_t>(data[i]) << (bitsPerByte * i);
  const std::span<const std::uint8_t> rest(data + lengthBytes, size - lengthBytes);
  lengthA = std::min(lengthA, rest.size());

  const sift::AnalyseRequest request{sift::Detector::adaptive, true};
  const sift::AnalysisResult a = sift::analyse("a.sor", rest.first(lengthA), request);
  const sift::AnalysisResult b = sift::analyse("b.sor", rest.subspan(lengthA), request);
  if (a.status != 0 || b.status != 0) return 0;
  runLink(a, b);
  runLink(b, a);
  return 0;
}
