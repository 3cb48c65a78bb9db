#include "tests/support/synthetic_sor.h"

#include <algorithm>
#include <cmath>

#include "formats/byte_writer.h"
#include "formats/sor_blocks.h"
#include "formats/sor_format.h"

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
  formats::appendDataPts(w, {stored, 1, stored, 1000}, s.points, layoutOf(s));
}

std::vector<std::uint8_t> genParamsBlock(const SyntheticSor& s) {
  formats::ByteWriter gen;
  gen.cstring("GenParams");
  gen.chars("EN");
  gen.cstring("cable");
  gen.cstring("fibre");
  gen.u16le(652);
  gen.u16le(static_cast<std::uint16_t>(s.wavelength / 10));
  gen.cstring("A");
  gen.cstring("B");
  gen.cstring("");
  gen.chars("BC");
  gen.i32le(0);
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
  std::int32_t mapSize = (s.mapHeader200 ? 12 : 8) + s.mapPadding;
  for (const auto& b : blocks) mapSize += static_cast<std::int32_t>(b.id.size()) + 7;
  map.reserve(static_cast<std::size_t>(mapSize));
  const auto blockCount = static_cast<std::int16_t>(blocks.size() + 1);
  if (s.mapHeader200) {
    formats::appendMapHeader(map, mapSize, blockCount);
  } else {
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
  for (const auto& b : blocks) file.insert(file.end(), b.body.begin(), b.body.end());
  return file;
}

std::vector<double> traceLevels(const TraceShape& shape) {
  std::vector<double> levels(static_cast<std::size_t>(shape.samples));
  std::uint32_t state = shape.seed;
  const auto noise = [&state](double amplitude) {
    state = state * 1664525U + 1013904223U;
    return amplitude * ((static_cast<double>(state >> 8) / 16777216.0) * 2.0 - 1.0);
  };
  double stepLoss = 0.0;
  for (int i = 0; i < shape.samples; ++i) {
    double level = 0.0;
    if (i >= shape.fibreEnd + 40) {
      level = shape.noiseFloorDb + noise(shape.endNoiseDb);
      levels[static_cast<std::size_t>(i)] = level;
      continue;
    }
    for (const auto& r : shape.reflections) {
      if (i == r.at + 30) stepLoss += r.lossDb;
    }
    for (const auto& s : shape.splices) {
      if (i == s.at) stepLoss += s.lossDb;
    }
    const double fibre = shape.fibreStartDb - shape.lossPerSample * i - stepLoss;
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
      if (k < 3) return height * (k + 1) / 3.0;
      if (k < 10) return height;
      return height * (30 - k) / 20.0;
    };
    for (const auto& r : shape.reflections) level += bump(r.at, r.heightDb);
    level += bump(shape.fibreEnd, shape.endReflectionDb);
    if (i >= shape.fibreEnd + 30) {
      const double t = static_cast<double>(i - shape.fibreEnd - 30) / 10.0;
      level = fibre + (shape.noiseFloorDb - fibre) * t;
    }
    levels[static_cast<std::size_t>(i)] = std::min(level, 0.0);
  }
  return levels;
}

std::vector<std::uint16_t> levelsToPoints(const std::vector<double>& levels,
                                          std::uint16_t floorRaw) {
  std::vector<std::uint16_t> points;
  points.reserve(levels.size());
  for (const double level : levels) {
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
