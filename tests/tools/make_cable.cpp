// Writes a synthetic cable for the printed report's check:
//   make_cable_sor DIR_A DIR_B [FIBRES]
// Each fibre is measured from both ends (DIR_A/Fnnn.sor, DIR_B/Fnnn.sor):
// a launch reel, three fibre sections joined by two splices, a receive
// reel. Every seventh fibre has its first splice far over the splice limit;
// the last fibre is measured from A only. Prints what the report must show:
// a line per fibre ("fibre ID", the header's fibre id), per fibre with a
// failing splice ("failing ID") and for the unpaired one ("unpaired ID").
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/file_io.h"
#include "tests/support/synthetic_sor.h"

namespace {

constexpr int defaultFibres = 24;
constexpr int maxFibres = 999;
constexpr int failingEvery = 7;  // fibres 7, 14, 21, ... fail at their first splice
constexpr double goodSpliceDb = 0.04;
constexpr double badSpliceDb = 0.45;
constexpr int sectionSamples = 4000;
constexpr double noiseDb = 0.004;

std::string fibreName(int fibre) {
  std::string digits = std::to_string(fibre);
  constexpr std::size_t width = 3;
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return "F" + digits;
}

testsupport::FibreLink fibreLink(int fibre) {
  testsupport::FibreLink link;
  link.fibres = {{sectionSamples, 0.0, 0.0002}, {sectionSamples, 0.1, 0.0002}, {sectionSamples, -0.1, 0.0002}};
  const bool failing = fibre % failingEvery == 0;
  link.spliceLossDb = {failing ? badSpliceDb : goodSpliceDb, goodSpliceDb};
  link.noiseDb = noiseDb;
  link.fibreIdA = link.fibreIdB = "CABLE1-" + fibreName(fibre);
  link.seed = static_cast<std::uint32_t>(fibre);
  return link;
}

bool write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  if (runtime::writeFileAtomically(path.string(), bytes)) return true;
  std::printf("%s : cannot write file\n", path.string().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int fibres = defaultFibres;
  if (argc == 4) {
    const std::string_view text = argv[3];
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fibres);
    if (ec != std::errc() || end != text.data() + text.size() || fibres < 2 || fibres > maxFibres) {
      std::puts("make_cable_sor: FIBRES is a whole number from 2 to 999");
      return 2;
    }
  }
  if (argc < 3 || argc > 4) {
    std::puts("usage: make_cable_sor DIR_A DIR_B [FIBRES]");
    return 2;
  }
  const std::filesystem::path dirA = argv[1];
  const std::filesystem::path dirB = argv[2];
  std::error_code ec;
  std::filesystem::create_directories(dirA, ec);
  std::filesystem::create_directories(dirB, ec);
  for (int fibre = 1; fibre <= fibres; ++fibre) {
    const testsupport::LinkPair pair = testsupport::buildLinkPair(fibreLink(fibre));
    const std::string name = fibreName(fibre) + ".sor";
    const bool unpaired = fibre == fibres;
    if (!write(dirA / name, pair.a) || (!unpaired && !write(dirB / name, pair.b))) return 2;
    const std::string id = fibreLink(fibre).fibreIdA;
    std::printf("fibre %s\n", id.c_str());
    if (fibre % failingEvery == 0) std::printf("failing %s\n", id.c_str());
    if (unpaired) std::printf("unpaired %s\n", id.c_str());
  }
  return 0;
}
