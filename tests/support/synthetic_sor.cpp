/*
 * Builds synthetic SOR files for the tests. traceLevels draws a TraceShape as dB levels,
 * levelsToPoints turns levels into 16-bit points of 0.001 dB, and buildSor writes a Map followed
 * by GenParams, SupParams, FxdParams, DataPts and, when set, OCParams. The Map lists each block's
 * size, so every block body is finished before mapBlock runs, and the bodies are appended in the
 * Map's order. buildLinkPair cuts a link into stretches and joints and draws it once from each end
 * with directionLevels, which averages over the pulse before reflections and noise go on top.
 */
#include "tests/support/synthetic_sor.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "formats/bytes/byte_writer.h"
#include "formats/sor/sor_blocks.h"
#include "formats/sor/sor_format.h"

namespace testsupport {

namespace {

formats::SorLayout layoutOf(const SyntheticSor& s) {
  return s.oldLayout ? formats::SorLayout::v1995 : formats::SorLayout::v200;
}

void zeros(formats::ByteWriter& w, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) w.u8(0);
}

void writeFxdParams(formats::ByteWriter& w, const SyntheticSor& s, std::int32_t count) {
  formats::FxdParams f;
  f.units = s.units;
  f.actualWavelength = s.wavelength;
  f.acquisitionOffset = s.acquisitionOffset;
  f.acquisitionOffsetDistance = s.acquisitionDistance;
  f.pulseWidthCount = 1;
  f.pulseWidth = s.pulsewidth;
  f.dataSpacing = s.dataSpacing;
  f.dataPoints = static_cast<std::uint32_t>(count);
  f.groupIndex = s.groupIndex;
  f.backscatter = s.backscatter;
  f.averages = static_cast<std::uint32_t>(s.averages);
  f.averagingTime = s.avgTime;
  f.acquisitionRange = s.acquisitionRange;
  f.acquisitionRangeDistance = s.rangeDistance;
  f.frontPanelOffset = s.frontPanelOffset;
  // The noise floor field differs in type between the layouts, so the one matching oldLayout is
  // written.
  f.noiseFloorLevel = s.oldLayout ? s.noiseFloor1995 : s.noiseFloor200;
  f.noiseFloorScale = 1000;
  f.lossThreshold = s.lossThreshold;
  f.reflectanceThreshold = s.reflThreshold;
  f.endThreshold = s.endThreshold;
  f.traceType = "ST";
  formats::appendFxdParams(w, f, layoutOf(s));
}

void writeDataPts(formats::ByteWriter& w, const SyntheticSor& s, std::int32_t count) {
  const auto stored = static_cast<std::uint32_t>(count);
  // `count` can differ from the number of points written when pointCountStored is set, so the
  // stored count can disagree with the points that follow.
  formats::appendDataPts(w, {stored, 1, stored, 1000}, s.points, layoutOf(s));
}

std::vector<std::uint8_t> genParamsBlock(const SyntheticSor& s) {
  formats::ByteWriter gen;
  gen.cstring("GenParams");
  gen.chars("EN");
  gen.cstring("cable");
  gen.cstring(s.fibreId);
  gen.u16le(652);
  // GenParams takes whole nanometres: 15500 (0.1 nm) is written as 1550.
  gen.u16le(static_cast<std::uint16_t>(s.wavelength / 10));
  gen.cstring("A");
  gen.cstring("B");
  gen.cstring("");
  gen.chars("BC");
  gen.i32le(s.userOffset);
  gen.i32le(0);
  gen.cstring("op");
  gen.cstring("");
  zeros(gen, s.genParamsPadding);
  return gen.take();
}

std::vector<std::uint8_t> supParamsBlock(const SyntheticSor& s) {
  formats::ByteWriter sup;
  sup.cstring("SupParams");
  sup.cstring(s.supplier);
  for (int i = 0; i < 6; ++i) sup.cstring("x");
  zeros(sup, s.supParamsPadding);
  return sup.take();
}

struct Block {
  std::string_view id;
  std::vector<std::uint8_t> body;
};

// The Map (2.00 header with its id, or the 1995 header without) listing the blocks.
std::vector<std::uint8_t> mapBlock(const SyntheticSor& s, const std::vector<Block>& blocks) {
  formats::ByteWriter map;
  // The header takes 12 bytes with the "Map" id, or 8 without (u16 + i32 + i16), and each entry
  // takes its id plus 7 bytes; the padding is counted so that the listed size covers it.
  std::int32_t mapSize = (s.mapHeader200 ? 12 : 8) + s.mapPadding;
  for (const auto& b : blocks) mapSize += static_cast<std::int32_t>(b.id.size()) + 7;
  map.reserve(static_cast<std::size_t>(mapSize));
  // One more than the listed blocks, since the Map counts itself.
  const auto blockCount = static_cast<std::int16_t>(blocks.size() + 1);
  if (s.mapHeader200) {
    formats::appendMapHeader(map, mapSize, blockCount);
  } else {
    // The 1995 header has no id: version 200, then size and block count.
    map.u16le(200);
    map.i32le(mapSize);
    map.i16le(blockCount);
  }
  for (const auto& b : blocks) {
    formats::appendMapEntry(map, b.id, static_cast<std::int32_t>(b.body.size()));
  }
  zeros(map, s.mapPadding);
  return map.take();
}

}  // namespace

std::vector<std::uint8_t> buildSor(const SyntheticSor& synthetic) {
  const std::int32_t count =
      synthetic.pointCountStored.value_or(static_cast<std::int32_t>(synthetic.points.size()));
  formats::ByteWriter fxd;
  writeFxdParams(fxd, synthetic, count);
  formats::ByteWriter data;
  writeDataPts(data, synthetic, count);

  std::vector<Block> blocks = {{"GenParams", genParamsBlock(synthetic)},
                               {"SupParams", supParamsBlock(synthetic)},
                               {"FxdParams", fxd.take()},
                               {"DataPts", data.take()}};
  if (synthetic.ocParams) {
    formats::ByteWriter oc;
    oc.cstring("OCParams");
    oc.raw(synthetic.ocParams->data(), synthetic.ocParams->size());
    blocks.push_back({"OCParams", oc.take()});
  }

  std::vector<std::uint8_t> file = mapBlock(synthetic, blocks);
  // Bodies follow the Map in the order it lists them, so each block's offset is the sum of the
  // sizes before it.
  for (const auto& b : blocks) file.insert(file.end(), b.body.begin(), b.body.end());
  return file;
}

std::vector<double> traceLevels(const TraceShape& shape) {
  std::vector<double> levels(static_cast<std::size_t>(shape.samples));
  // A linear congruential generator seeded from the shape, so equal shapes give equal traces; the
  // order of noise() calls fixes which value each sample gets.
  std::uint32_t state = shape.seed;
  const auto noise = [&state](double amplitude) {
    state = state * 1664525U + 1013904223U;
    // The top 24 bits over 2^24 lie in [0, 1), mapped to [-1, 1) and scaled by the amplitude.
    return amplitude * ((static_cast<double>(state >> 8) / 16777216.0) * 2.0 - 1.0);
  };
  double stepLoss = 0.0;
  for (int i = 0; i < shape.samples; ++i) {
    double level = 0.0;
    // From 40 samples after the end foot on, only the floor with its own noise; the fibre branches
    // below are skipped.
    if (i >= shape.fibreEnd + 40) {
      level = shape.noiseFloorDb + noise(shape.endNoiseDb);
      levels[static_cast<std::size_t>(i)] = level;
      continue;
    }
    for (const auto& r : shape.reflections) {
      // A reflection's loss takes effect 30 samples after its foot, where its bump has ended.
      if (i == r.at + 30) stepLoss += r.lossDb;
    }
    for (const auto& s : shape.splices) {
      if (i == s.at) stepLoss += s.lossDb;
    }
    const double fibre = shape.fibreStartDb - shape.lossPerSample * i - stepLoss;
    // The launch climbs linearly from fibreStartDb at sample 0 to 0 dB at launchPeak, then falls
    // linearly to the fibre level over launchDecay samples; both stretches carry no noise.
    if (i <= shape.launchPeak) {
      level = shape.fibreStartDb * (1.0 - static_cast<double>(i) / std::max(shape.launchPeak, 1));
    } else if (i < shape.launchPeak + shape.launchDecay) {
      const double t = static_cast<double>(i - shape.launchPeak) / shape.launchDecay;
      level = fibre * t;
    } else {
      level = fibre + noise(shape.noiseDb);
    }
    // Reflections: a sharp rise at the foot, a plateau and a decay of 30 samples.
    const auto bump = [&](int at, double height) {
      if (i < at || i >= at + 30) return 0.0;
      const int k = i - at;
      // Samples 0..2 rise in thirds of the height, 3..9 hold it, and 10..29 fall linearly (k = 10
      // gives the full height, k = 29 a twentieth).
      if (k < 3) return height * (k + 1) / 3.0;
      if (k < 10) return height;
      return height * (30 - k) / 20.0;
    };
    for (const auto& r : shape.reflections) level += bump(r.at, r.heightDb);
    level += bump(shape.fibreEnd, shape.endReflectionDb);
    // The last ten samples before the floor overwrite the end bump with a linear fall from the
    // fibre level toward the floor (t = 0 at fibreEnd + 30, 0.9 at + 39).
    if (i >= shape.fibreEnd + 30) {
      const double t = static_cast<double>(i - shape.fibreEnd - 30) / 10.0;
      level = fibre + (shape.noiseFloorDb - fibre) * t;
    }
    // Levels never go above the 0 dB top.
    levels[static_cast<std::size_t>(i)] = std::min(level, 0.0);
  }
  return levels;
}

std::vector<std::uint16_t> levelsToPoints(const std::vector<double>& levels,
                                          std::uint16_t floorRaw) {
  std::vector<std::uint16_t> points;
  points.reserve(levels.size());
  for (const double level : levels) {
    // Example: -4.0 dB with floorRaw 1000 gives 4000 + 1000 = 5000; values past the 16-bit range
    // are clamped.
    const double raw = std::clamp(std::round(-level * 1000.0) + floorRaw, 0.0, 65535.0);
    points.push_back(static_cast<std::uint16_t>(raw));
  }
  return points;
}

std::vector<std::uint8_t> buildSyntheticSor(const TraceShape& shape, SyntheticSor synthetic) {
  synthetic.points = levelsToPoints(traceLevels(shape));
  return buildSor(synthetic);
}

}  // namespace testsupport

namespace testsupport {

namespace {

// One stretch of the link between two joints, in A's order.
struct Stretch {
  // Length of the stretch in samples.
  int samples = 0;
  // Added to the fibre start level over the whole stretch.
  double backscatterDb = 0.0;
  double lossPerSample = 0.0;
};

constexpr double linkFibreStartDb = -4.0;
constexpr double linkNoiseFloorDb = -30.0;
constexpr double linkEndReflectionDb = 3.0;
constexpr int linkTailSamples = 1500;
constexpr int linkLaunchSamples = 3;
// The reflection falls back over this many pulse lengths after its plateau.
constexpr int reflectionDecayPulses = 1;

// The trace seen from one end: backscatter less the loss so far, smoothed over
// the pulse, reflections on top, noise last.
std::vector<double> directionLevels(const std::vector<Stretch>& stretches,
                                    const std::vector<LinkJoint>& joints, const FibreLink& link,
                                    const std::vector<int>& echoes, std::uint32_t seed) {
  int total = 0;
  for (const Stretch& s : stretches) total += s.samples;
  std::vector<double> ideal(static_cast<std::size_t>(total));
  double lost = 0.0;
  int at = 0;
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    // Each joint's loss comes in at the first sample of the stretch after it, on top of the
    // running fibre loss.
    if (k > 0) lost += joints[k - 1].lossDb;
    for (int i = 0; i < stretches[k].samples; ++i, ++at) {
      lost += stretches[k].lossPerSample;
      ideal[static_cast<std::size_t>(at)] = linkFibreStartDb + stretches[k].backscatterDb - lost;
    }
  }
  const int pulse = std::max(link.pulseSamples, 1);
  // The trace runs linkTailSamples past the link's end, where it starts at the noise floor.
  std::vector<double> levels(static_cast<std::size_t>(total + linkTailSamples), linkNoiseFloorDb);
  for (int i = 0; i < total; ++i) {
    double sum = 0.0;
    // A trailing mean over the last `pulse` ideal samples; near the start the window is shorter
    // and the divisor shrinks with it.
    for (int k = std::max(0, i - pulse + 1); k <= i; ++k) sum += ideal[static_cast<std::size_t>(k)];
    levels[static_cast<std::size_t>(i)] = sum / (i - std::max(0, i - pulse + 1) + 1);
  }
  const auto bump = [&levels, pulse](int from, double height, int decayPulses) {
    for (int k = 0; k < pulse * (1 + decayPulses); ++k) {
      const int at = from + k;
      if (at >= static_cast<int>(levels.size())) break;
      const auto i = static_cast<std::size_t>(at);
      // Full height for one pulse, then a linear fall: with decayPulses 1 the share runs from 1 -
      // 1/pulse down to 0 at k = 2·pulse - 1.
      const double share = k < pulse ? 1.0 : 1.0 - static_cast<double>(k - pulse + 1) / pulse;
      levels[i] += height * share;
    }
  };
  // The first linkLaunchSamples samples sit at the 0 dB top as the launch.
  for (int i = 0; i < linkLaunchSamples; ++i) levels[static_cast<std::size_t>(i)] = 0.0;
  for (const LinkJoint& j : joints)
    if (j.reflective) bump(j.sample, link.connectorHeightDb, reflectionDecayPulses);
  for (const int at : echoes) bump(at, link.connectorHeightDb, reflectionDecayPulses);
  // The open end reflects for a pulse, then the trace drops into the noise.
  bump(total, linkEndReflectionDb - linkNoiseFloorDb + levels[static_cast<std::size_t>(total - 1)], 0);
  std::mt19937 random(seed);
  // A spread of 1.0 stands in when noiseDb is not positive, since the distribution needs a
  // positive spread; no noise is then added.
  std::normal_distribution<double> noise(0.0, link.noiseDb > 0.0 ? link.noiseDb : 1.0);
  for (double& level : levels) {
    if (link.noiseDb > 0.0) level += noise(random);
    level = std::min(level, 0.0);
  }
  return levels;
}

}  // namespace

LinkPair buildLinkPair(const FibreLink& link) {
  std::vector<Stretch> stretches{{link.launchReel, 0.0, link.reelLossPerSample}};
  for (const FibreLink::Fibre& f : link.fibres)
    stretches.push_back({f.samples, f.backscatterDb, f.lossPerSample});
  stretches.push_back({link.receiveReel, 0.0, link.reelLossPerSample});
  LinkPair pair;
  // One joint between each pair of neighbouring stretches. The first and last are reflective
  // connectors with connectorLossDb; the others take spliceLossDb in order, and .at() throws when
  // there are fewer splice losses than splices. Example: two fibres give joints connector, splice
  // 0, connector.
  for (std::size_t k = 0; k + 1 < stretches.size(); ++k) {
    pair.samples += stretches[k].samples;
    const bool connector = k == 0 || k + 2 == stretches.size();
    const double loss = connector ? link.connectorLossDb : link.spliceLossDb.at(k - 1);
    // The joint's sample is the running length, the first sample of the next stretch from A.
    pair.joints.push_back({pair.samples, loss, connector});
  }
  pair.samples += stretches.back().samples;
  // From B the stretches come in the other order, each joint at the
  // link's length less its place from A.
  std::vector<Stretch> reversed(stretches.rbegin(), stretches.rend());
  std::vector<LinkJoint> fromB(pair.joints.rbegin(), pair.joints.rend());
  // Example: in a 12000-sample link, a joint 1000 samples from A lies 11000 from B.
  for (LinkJoint& j : fromB) j.sample = pair.samples - j.sample;
  SyntheticSor sor;
  sor.wavelength = link.wavelength;
  sor.fibreId = link.fibreIdA;
  // Both files share every SyntheticSor field but the fibre id and the points.
  sor.points = levelsToPoints(directionLevels(stretches, pair.joints, link, link.echoesA, link.seed));
  pair.a = buildSor(sor);
  sor.fibreId = link.fibreIdB;
  // B's seed is one more than A's, so its noise differs from A's.
  sor.points = levelsToPoints(directionLevels(reversed, fromB, link, link.echoesB, link.seed + 1));
  pair.b = buildSor(sor);
  return pair;
}

}  // namespace testsupport
