// Synthetic SOR files for tests: a trace shape with known events, and a SOR
// writer for both layouts that the readers accept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The FxdParams / DataPts values of a synthetic SOR file.
struct SyntheticSor {
  bool mapHeader200 = true;  // "Map" id and 12-byte header, else the 1995 header
  bool oldLayout = false;    // FxdParams/DataPts in the 1995 layout (tag "Noy" or "GNN")
  // Supplier name written into SupParams; its first three letters are the
  // supplier tag the readers look for. Empty: no supplier name at all.
  std::string supplier;
  std::string units = "mt";
  std::uint16_t wavelength = 15500;  // 0.1 nm
  std::string fibreId = "fibre";     // GenParams fibre id
  std::int32_t userOffset = 0;       // GenParams user offset, 100 ps (a launch cable's length)
  std::int32_t acquisitionOffset = 0;
  std::int32_t acquisitionDistance = 0;
  std::uint16_t pulsewidth = 100;     // ns
  std::int32_t dataSpacing = 489738;  // 100 ps per 10000 points: ~1 m at ior 1.4682
  std::int32_t groupIndex = 146820;
  std::int16_t backscatter = 800;  // 0.1 dB
  std::int32_t averages = 1000;
  std::uint16_t avgTime = 30;
  std::int32_t acquisitionRange = 5000000;
  std::int32_t rangeDistance = 0;
  std::int32_t frontPanelOffset = 0;
  std::uint16_t noiseFloor200 = 0;    // version 2.00 layout field
  std::int32_t noiseFloor1995 = 0;    // 1995 layout field (thousandths)
  std::uint16_t lossThreshold = 200;  // 0.001 dB
  std::uint16_t reflThreshold = 40000;
  std::uint16_t endThreshold = 3000;
  std::vector<std::uint16_t> points;             // 0.001 dB below the reference
  std::optional<std::int32_t> pointCountStored;  // DataPts count, default points.size()
  // Zero bytes appended to the Map, GenParams and SupParams blocks, to place
  // the later blocks at chosen offsets (the Map lists the padded sizes).
  std::int32_t mapPadding = 0;
  std::int32_t genParamsPadding = 0;
  std::int32_t supParamsPadding = 0;
  // When set, an "OCParams" block (its id, then these bytes) follows DataPts
  // and is listed in the Map, as in the files traceunpack writes.
  std::optional<std::vector<std::uint8_t>> ocParams;
};

[[nodiscard]] std::vector<std::uint8_t> buildSor(const SyntheticSor& synthetic);

// A synthetic trace with known events, as levels in dB (0 = top).
struct TraceShape {
  int samples = 16000;
  int launchPeak = 10;         // index of the launch peak (0 dB)
  int launchDecay = 60;        // samples until the fibre level is reached
  double fibreStartDb = -4.0;  // fibre level just after the launch
  double lossPerSample = 0.0002;
  struct Reflection {
    int at;          // foot of the reflection
    double heightDb; // above the fibre level
    double lossDb;   // step down after it
  };
  std::vector<Reflection> reflections;
  struct Splice {
    int at;
    double lossDb;
  };
  std::vector<Splice> splices;
  int fibreEnd = 12000;          // where the end reflection starts
  double endReflectionDb = 6.0;  // height of the end reflection above the fibre
  double noiseFloorDb = -30.0;
  double noiseDb = 0.01;      // noise amplitude on the fibre
  double endNoiseDb = 0.6;    // noise amplitude after the end
  std::uint32_t seed = 12345;
};

// The levels of the shape, one per sample.
[[nodiscard]] std::vector<double> traceLevels(const TraceShape& shape);

// Levels -> SOR points (0.001 dB below the top, with an offset of `floorRaw`
// so that the smallest point is not 0).
[[nodiscard]] std::vector<std::uint16_t> levelsToPoints(const std::vector<double>& levels,
                                                        std::uint16_t floorRaw = 1000);

// A complete version 2.00 SOR file holding the shape.
[[nodiscard]] std::vector<std::uint8_t> buildSyntheticSor(const TraceShape& shape,
                                                          SyntheticSor synthetic = {});

// Both directions of one fibre: a launch reel, fibres of different
// backscatter joined by splices of known loss, a receive reel, with
// reflective connectors between the reels and the fibres. Lengths are in
// samples (about 1 m each at the builder's default sample spacing).
struct FibreLink {
  struct Fibre {
    int samples = 5000;
    double backscatterDb = 0.0;  // backscatter level relative to the reels
    double lossPerSample = 0.0002;
  };
  int launchReel = 1000;
  int receiveReel = 1000;
  std::vector<Fibre> fibres;
  std::vector<double> spliceLossDb;  // between neighbouring fibres
  double connectorLossDb = 0.3;
  double connectorHeightDb = 1.5;  // reflection above the backscatter
  double reelLossPerSample = 0.0002;
  int pulseSamples = 10;  // the pulse's length of fibre (100 ns at the default spacing)
  double noiseDb = 0.0;   // spread (standard deviation) of the noise on the trace
  // Reflections on one direction's trace only (echoes: no loss, nothing on
  // the other trace), at these samples from that direction's own end.
  std::vector<int> echoesA;
  std::vector<int> echoesB;
  std::string fibreIdA = "fibre";  // GenParams fibre id of each direction's file
  std::string fibreIdB = "fibre";
  std::uint16_t wavelength = 15500;  // 0.1 nm, both files'
  std::uint32_t seed = 2024;
};

// One joint of the link: where it lies from A's end and its true loss.
struct LinkJoint {
  int sample = 0;
  double lossDb = 0.0;
  bool reflective = false;
};

struct LinkPair {
  std::vector<std::uint8_t> a;  // measured from the launch reel's end
  std::vector<std::uint8_t> b;  // measured from the receive reel's end
  std::vector<LinkJoint> joints;
  int samples = 0;  // the link's length
};

[[nodiscard]] LinkPair buildLinkPair(const FibreLink& link);

}  // namespace testsupport
