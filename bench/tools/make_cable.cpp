// Writes a synthetic cable measured from both ends for the cable report's
// measurement: FIBRES fibres at 1310 and 1550 nm, A's files in OUT/A and B's
// in OUT/B (named fNNN_1310.sor, fNNN_1550.sor), made by the tests' link
// builder. Every fibre crosses two reels and two splices; the fibres' lengths
// differ a little, and one fibre in seven has a splice over 0.1 dB (more at
// 1550 nm: a bend), so the report has failures, bends and closures where
// a fibre shows no event.
// make_cable <fibres> <out-folder>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/file_io.h"
#include "tests/support/synthetic_sor.h"

namespace {

constexpr int maxFibres = 999;
constexpr int failingEvery = 7;
constexpr double goodSpliceDb = 0.04;
constexpr double badSpliceDb = 0.15;
constexpr double bendExtraDb = 0.2;
constexpr std::uint16_t tenthsNm1310 = 13100;
constexpr std::uint16_t tenthsNm1550 = 15500;

bool write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  if (runtime::writeFileAtomically(path.string(), bytes)) return true;
  std::printf("%s : cannot open file\n", path.string().c_str());
  return false;
}

testsupport::FibreLink fibreLink(int fibre, bool longer) {
  testsupport::FibreLink link;
  const int jitter = fibre % 5;  // the fibres of one cable differ by a few metres
  link.fibres = {{5000 + jitter, 0.0, 0.0002}, {4000, 0.3, 0.00022}, {6000 - jitter, -0.2, 0.0002}};
  const bool failing = fibre % failingEvery == 0;
  link.spliceLossDb = {goodSpliceDb, failing ? badSpliceDb + (longer ? bendExtraDb : 0.0)
                                             : goodSpliceDb};
  char id[16];
  std::snprintf(id, sizeof id, "%04d", fibre);
  link.fibreIdA = std::string("ELMMIL") + id;
  link.fibreIdB = std::string("MILELM") + id;
  link.wavelength = longer ? tenthsNm1550 : tenthsNm1310;
  link.noiseDb = 0.002;
  link.seed = static_cast<std::uint32_t>(fibre * 2 + (longer ? 1 : 0));
  return link;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::puts("usage: make_cable <fibres> <out-folder>");
    return 2;
  }
  const int fibres = std::atoi(argv[1]);
  if (fibres < 1 || fibres > maxFibres) {
    std::puts("make_cable: fibres must be 1 .. 999");
    return 2;
  }
  const std::filesystem::path out = argv[2];
  std::error_code ec;
  std::filesystem::create_directories(out / "A", ec);
  std::filesystem::create_directories(out / "B", ec);
  for (int f = 1; f <= fibres; ++f) {
    for (const bool longer : {false, true}) {
      const testsupport::LinkPair pair = testsupport::buildLinkPair(fibreLink(f, longer));
      char name[32];
      std::snprintf(name, sizeof name, "f%03d_%s.sor", f, longer ? "1550" : "1310");
      if (!write(out / "A" / name, pair.a) || !write(out / "B" / name, pair.b)) return 2;
    }
  }
  return 0;
}
