#include "formats/sor/key_events.h"

#include <algorithm>
#include <cstdlib>

#include "formats/bytes/byte_cursor.h"
#include "formats/bytes/byte_reader.h"
#include "formats/sor/sor_blocks.h"
#include "formats/sor/sor_format.h"
#include "formats/sor/units.h"

namespace formats {

namespace {

constexpr double secondsPer100ps = 1e-10;
constexpr double milli = 0.001;
// Backscatter coefficients are stored in tenths of a dB.
constexpr double deciDb = 0.1;
// Stored reflectances at or beyond this magnitude mean "not measured".
constexpr std::int64_t unmeasuredReflectance = 2000000000;
// Each KeyEvents entry: a six-character event code and, in revision 2.00,
// five marker locations of four bytes each.
constexpr std::int64_t eventCodeLength = 6;
constexpr std::int64_t markerLocations = 5;
constexpr std::int64_t markerLocationWidth = 4;

// The NUL-terminated text at the cursor, looked for up to the end of the block.
std::string nextText(formats::ByteCursor& cursor, const formats::ByteReader& block) {
  return cursor.cstring(block.size() - cursor.tell());
}

std::int32_t readUserOffset(const SorFile& file, const SorBlock& block) {
  const formats::ByteReader bytes = file.blockBytes(block);
  formats::ByteCursor c(bytes, 0);
  const bool withId = file.startsWithId(block);
  if (withId) (void)nextText(c, bytes);
  c.skip(2);                 // language code
  (void)nextText(c, bytes);  // cable id
  (void)nextText(c, bytes);  // fibre id
  c.skip(withId ? 4 : 2);    // fibre type (2.00 only), nominal wavelength
  (void)nextText(c, bytes);  // originating location
  (void)nextText(c, bytes);  // terminating location
  (void)nextText(c, bytes);  // cable code
  c.skip(2);                 // current data flag
  const std::int32_t userOffset = c.i32le();
  return c.ok() ? userOffset : 0;
}

// The acquisition fields, taken only when every one up to the end threshold
// lies inside the block.
void readFxdExtras(const SorFile& file, const SorBlock& block, AcquisitionExtras& extras) {
  extras.oldLayout = !file.startsWithId(block);
  const auto layout = extras.oldLayout ? formats::SorLayout::v1995 : formats::SorLayout::v200;
  const formats::FxdRead read = formats::readFxdParams(file.blockBytes(block), 0, layout);
  if (!read.reached(formats::FxdField::endThreshold)) return;
  const formats::FxdParams& fxd = read.params;
  extras.acquisitionOffset = fxd.acquisitionOffset;
  extras.pulseWidthNs = fxd.pulseWidth;
  extras.dataSpacing = fxd.dataSpacing;
  extras.groupIndex = fxd.groupIndex;
  extras.backscatterDb = -deciDb * fxd.backscatter;
  if (!extras.oldLayout) extras.frontPanelOffset = fxd.frontPanelOffset;
  extras.lossThresholdDb = milli * fxd.lossThreshold;
  extras.reflectanceThresholdDb = -milli * fxd.reflectanceThreshold;
  extras.endThresholdDb = milli * fxd.endThreshold;
}

double readScaleFactor(const SorFile& file, const SorBlock& block) {
  const formats::ByteReader bytes = file.blockBytes(block);
  formats::ByteCursor c(bytes, 0);
  if (file.startsWithId(block)) (void)nextText(c, bytes);
  c.skip(4 + 2 + 4);  // total points, scale-factor count, points of the first factor
  const std::int32_t factor = c.u16le();
  return c.ok() && factor > 0 ? factor * milli : 1.0;
}

EventType typeOfCode(const std::string& code, std::int64_t time) {
  const char kind = code.empty() ? '0' : code[0];
  const char mode = code.size() > 1 ? code[1] : 'F';
  if (mode == 'E') return EventType::end;
  if (mode == 'S' || time <= 0) return EventType::start;
  return kind == '1' || kind == '2' ? EventType::reflective : EventType::nonReflect;
}

// The totals after the last event; none when they lie past the block's end.
std::optional<KeyEventsSummary> readSummary(formats::ByteCursor& c, std::int64_t origin,
                                            double metres) {
  const auto at = [&](std::int32_t time) { return static_cast<double>(time + origin) * metres; };
  KeyEventsSummary s;
  s.endToEndLossDb = c.i32le() / formats::milliDbScale;
  s.endToEndStartM = at(c.i32le());
  s.endToEndEndM = at(c.i32le());
  s.returnLossDb = c.u16le() / formats::milliDbScale;
  s.returnLossStartM = at(c.i32le());
  s.returnLossEndM = at(c.i32le());
  if (!c.ok()) return std::nullopt;
  return s;
}

}  // namespace

double metresPer100ps(std::int32_t groupIndex) {
  const double ior = groupIndex > 0 ? groupIndex / formats::groupIndexScale : 1.0;
  return secondsPer100ps * formats::metresPerSecond / ior;
}

AcquisitionExtras readAcquisitionExtras(const SorFile& file) {
  AcquisitionExtras extras;
  if (const SorBlock* gen = file.block(formats::genParamsBlockId))
    extras.userOffset = readUserOffset(file, *gen);
  if (const SorBlock* fxd = file.block(formats::fxdParamsBlockId)) readFxdExtras(file, *fxd, extras);
  if (const SorBlock* pts = file.block(formats::dataPtsBlockId))
    extras.scaleFactor = readScaleFactor(file, *pts);
  return extras;
}

KeyEventsTable readKeyEvents(const SorFile& file) {
  KeyEventsTable table;
  const SorBlock* block = file.block(formats::keyEventsBlockId);
  if (block == nullptr) return table;
  table.present = true;
  const AcquisitionExtras extras = readAcquisitionExtras(file);
  const double metres = metresPer100ps(extras.groupIndex);
  const std::int64_t origin = std::int64_t{extras.userOffset} + extras.frontPanelOffset;
  table.originM = static_cast<double>(origin) * metres;

  const formats::ByteReader blockData = file.blockBytes(*block);
  formats::ByteCursor c(blockData, 0);
  table.oldLayout = !file.startsWithId(*block);
  if (!table.oldLayout) (void)nextText(c, blockData);
  const std::int32_t count = c.u16le();
  for (std::int32_t k = 0; k < count && c.ok(); ++k) {
    InstrumentEvent e;
    c.skip(2);  // event number
    const std::int32_t time = c.i32le();
    c.skip(2);  // attenuation of the fibre before the event
    e.lossDb = milli * c.i16le();
    const std::int32_t reflectance = c.i32le();
    const auto code = c.bytes(eventCodeLength);
    e.code.assign(code.begin(), code.end());
    c.skip(2);  // loss measurement technique
    if (!table.oldLayout) c.skip(markerLocations * markerLocationWidth);
    (void)nextText(c, blockData);  // comment
    if (!c.ok()) break;
    e.type = typeOfCode(e.code, time);
    e.distanceM = static_cast<double>(time + origin) * metres;
    if (reflectance != 0 && std::abs(std::int64_t{reflectance}) < unmeasuredReflectance)
      e.reflectanceDb = milli * reflectance;
    table.events.push_back(std::move(e));
  }
  if (c.ok() && static_cast<std::int32_t>(table.events.size()) == count)
    table.summary = readSummary(c, origin, metres);
  return table;
}

AcquisitionExtras readAcquisitionExtras(std::span<const std::uint8_t> bytes) {
  return readAcquisitionExtras(parseSor(bytes));
}

KeyEventsTable readKeyEvents(std::span<const std::uint8_t> bytes) {
  return readKeyEvents(parseSor(bytes));
}

std::optional<double> instrumentFibreEnd(const KeyEventsTable& table) {
  for (const InstrumentEvent& e : table.events)
    if (e.type == EventType::end) return e.distanceM;
  if (table.events.empty()) return std::nullopt;
  return table.events.back().distanceM;
}

}  // namespace formats
