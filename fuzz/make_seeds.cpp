// Writes the seed corpora of the fuzz targets:
//   make_fuzz_seeds <folder> [samples folder]
// <folder>/fuzz_tracesift, <folder>/fuzz_sift_outputs and <folder>/fuzz_tracepack
// get SOR files (synthetic
// traces of both layouts, small adversarial traces, and the real samples when
// the samples folder exists); <folder>/fuzz_traceunpack gets their OC3
// conversions as PSin files; <folder>/fuzz_compare gets each synthetic trace
// paired with a later measurement of it (REF's length in four bytes, REF, NEW);
// <folder>/fuzz_link gets synthetic links measured from both ends (A's length
// in four bytes, A, B).
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/run_outcome.h"
#include "pack/pack.h"
#include "tests/support/adversarial_traces.h"
#include "tests/support/later_measurement.h"
#include "tests/support/synthetic_sor.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Seeds stay small so that the fuzzers run fast.
constexpr int seedSamples = 3000;
constexpr std::uintmax_t largestSample = 1U << 20;

std::vector<std::pair<std::string, Bytes>> syntheticSors() {
  std::vector<std::pair<std::string, Bytes>> sors;
  testsupport::TraceShape shape;
  shape.samples = seedSamples;
  shape.launchDecay = 40;
  shape.reflections = {{800, 4.0, 0.5}};
  shape.splices = {{1500, 0.4}};
  shape.fibreEnd = 2400;
  shape.lossPerSample = 0.001;
  testsupport::SyntheticSor synthetic;
  synthetic.supplier = "Synthetic trace builder";
  sors.emplace_back("synthetic_200", testsupport::buildSyntheticSor(shape, synthetic));
  synthetic.mapHeader200 = false;
  synthetic.oldLayout = true;
  sors.emplace_back("synthetic_1995", testsupport::buildSyntheticSor(shape, synthetic));
  testsupport::SyntheticSor plain;
  shape.reflections.clear();
  shape.noiseDb = 0.0;
  sors.emplace_back("synthetic_quiet", testsupport::buildSyntheticSor(shape, plain));
  for (auto adversarial : testsupport::adversarialShapes(seedSamples)) {
    adversarial.reflectionAt = 300;
    adversarial.width = std::max(adversarial.width, 90);
    adversarial.fibreEnd = seedSamples - 300;
    sors.emplace_back("adversarial_" + adversarial.name,
                      testsupport::buildAdversarialSor(adversarial));
  }
  return sors;
}

bool write(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<std::pair<std::string, Bytes>> realSamples(const fs::path& folder) {
  std::vector<std::pair<std::string, Bytes>> samples;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return samples;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!entry.is_regular_file() || extension != ".sor" || entry.file_size() > largestSample) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    samples.emplace_back("sample_" + entry.path().filename().string(), std::move(bytes));
  }
  return samples;
}

// One fuzz input of two files: the first's length (four bytes,
// little-endian), the first, the second.
std::vector<std::uint8_t> twoInputs(const std::vector<std::uint8_t>& first,
                                    const std::vector<std::uint8_t>& second) {
  std::vector<std::uint8_t> both;
  for (unsigned i = 0; i < 4; ++i) both.push_back(static_cast<std::uint8_t>(first.size() >> (8 * i)));
  both.insert(both.end(), first.begin(), first.end());
  both.insert(both.end(), second.begin(), second.end());
  return both;
}

// A comparison's fuzz input: REF's length (four bytes, little-endian), REF,
// then a later measurement of it with a new loss a third along and fresh
// noise. None for a file without readable points.
std::optional<std::vector<std::uint8_t>> comparePair(const std::vector<std::uint8_t>& ref) {
  const auto levels = testsupport::sorLevels(ref);
  if (!levels || levels->size() < 3) return std::nullopt;
  testsupport::LaterChanges changes;
  changes.losses = {{static_cast<int>(levels->size() / 3), 0.3}};
  const auto later = testsupport::withSorLevels(ref, testsupport::laterLevels(*levels, changes));
  if (!later) return std::nullopt;
  return twoInputs(ref, *later);
}

// The two ends of a few small synthetic links (a splice, a connector, noise).
std::vector<std::vector<std::uint8_t>> linkPairs() {
  std::vector<std::vector<std::uint8_t>> pairs;
  for (const double noiseDb : {0.0, 0.02}) {
    testsupport::FibreLink link;
    link.launchReel = 300;
    link.receiveReel = 300;
    link.fibres = {{1200, 0.0, 0.0002}, {1000, 0.3, 0.00022}};
    link.spliceLossDb = {0.15};
    link.noiseDb = noiseDb;
    const testsupport::LinkPair pair = testsupport::buildLinkPair(link);
    pairs.push_back(twoInputs(pair.a, pair.b));
  }
  return pairs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::puts("usage: make_fuzz_seeds <folder> [samples folder]");
    return 2;
  }
  const fs::path root = argv[1];
  auto sors = syntheticSors();
  if (argc > 2) {
    for (auto& sample : realSamples(argv[2])) sors.push_back(std::move(sample));
  }
  for (const char* target :
       {"fuzz_tracesift", "fuzz_sift_outputs", "fuzz_tracepack", "fuzz_traceunpack", "fuzz_compare", "fuzz_link"}) {
    fs::create_directories(root / target);
  }
  int written = 0;
  for (const auto& [name, bytes] : sors) {
    bool ok = write(root / "fuzz_tracesift" / name, bytes) &&
              write(root / "fuzz_sift_outputs" / name, bytes) &&
              write(root / "fuzz_tracepack" / name, bytes);
    const auto packed = pack::runOnInput(runtime::RunOutcome{}, name, bytes);
    if (packed.file) ok = ok && write(root / "fuzz_traceunpack" / (name + ".psin"), packed.file->bytes);
    if (const auto pair = comparePair(bytes)) ok = ok && write(root / "fuzz_compare" / (name + ".pair"), *pair);
    if (!ok) {
      std::printf("%s : cannot write file\n", name.c_str());
      return 2;
    }
    ++written;
  }
  const auto links = linkPairs();
  for (std::size_t k = 0; k < links.size(); ++k) {
    if (!write(root / "fuzz_link" / ("link" + std::to_string(k) + ".pair"), links[k])) {
      std::printf("fuzz_link seeds : cannot write file\n");
      return 2;
    }
  }
  std::printf("%d seed traces written to %s\n", written, root.string().c_str());
  return 0;
}
