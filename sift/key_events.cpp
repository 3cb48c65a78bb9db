/*
 * Reads from a SOR file's bytes the acquisition values needed to place events (user offset,
 * front-panel offset, group index, pulse width, thresholds, scale factor) and the instrument's own
 * KeyEvents table. Blocks are found by walking the file's map, and each block is read through a
 * FieldCursor whose failure is sticky, so a truncated block leaves defaults in place. Both readers
 * tell the revision 2.00 layout from the older one by whether a block opens with its own id
 * string. readKeyEvents turns each event's stored time into metres from the group index and the
 * combined user and front-panel offsets.
 */
#include "sift/key_events.h"

#include <algorithm>
#include <cstdlib>

#include "formats/byte_reader.h"
#include "formats/sor_format.h"

namespace sift {

namespace {

constexpr double speedOfLightMps = 299792458.0;
// Event times count units of 100 ps, as metresPer100ps and readKeyEvents use them.
constexpr double secondsPer100ps = 1e-10;
// Stored losses, thresholds, reflectances and scale factors are in thousandths.
constexpr double milli = 0.001;
// Stored reflectances at or beyond this magnitude mean "not measured".
constexpr std::int64_t unmeasuredReflectance = 2000000000;

// Absolute byte offset of a block in the file, and the size its map entry gives.
struct Block {
  std::int64_t start = 0;
  std::int64_t size = 0;
};

// Blocks are taken to lie back to back in map order from map.mbs: with mbs 100 and entries of 50
// and 80 bytes, the second starts at 150. The first entry with the id wins; nullopt when none has
// it.
std::optional<Block> findBlock(const formats::MapWalk& map, std::string_view id) {
  std::int64_t offset = map.mbs;
  for (const formats::MapEntry& entry : map.entries) {
    if (entry.id == id) return Block{offset, entry.size};
    offset += entry.size;
  }
  return std::nullopt;
}

// True when the block opens with its own id string (revision 2.00 blocks).
bool startsWithId(const formats::ByteReader& file, const Block& block, std::string_view id) {
  // The read is limited to the id's length plus one, and a match needs the whole string to equal
  // the id.
  const auto text = file.cstring(block.start, static_cast<std::int64_t>(id.size()) + 1);
  return text && *text == id;
}

// Walks a block field by field; every read is bounded by the block and the file.
class FieldCursor {
 public:
  // end_ is clamped to the file size, so a map entry that claims more bytes than the file holds
  // cannot carry reads past the file.
  FieldCursor(const formats::ByteReader& file, const Block& block)
      : file_(file), at_(block.start), end_(std::min(block.start + block.size, file.size())) {}

  // Unchecked; an overshoot shows later as at_ > end_ in ok() and in fits().
  void skip(std::int64_t count) { at_ += count; }
  [[nodiscard]] bool ok() const { return ok_ && at_ <= end_; }

  std::string text() {
    // The string may run to the block's end; on success the cursor moves past it and its
    // terminator. On failure the position stays put and ok() becomes false.
    const auto s = at_ < end_ ? file_.cstring(at_, end_ - at_) : std::nullopt;
    if (!s) return fail<std::string>();
    at_ += static_cast<std::int64_t>(s->size()) + 1;
    return *s;
  }
  std::string chars(std::int64_t count) {
    const auto s = fits(count) ? file_.chars(at_, count) : std::nullopt;
    if (!s) return fail<std::string>();
    at_ += count;
    return *s;
  }
  // All three return int32_t, so u16 keeps the full range 0 to 65535.
  std::int32_t i32() { return take<std::int32_t>(4, file_.i32le(at_)); }
  std::int32_t i16() { return take<std::int32_t>(2, file_.i16le(at_)); }
  std::int32_t u16() { return take<std::int32_t>(2, file_.u16le(at_)); }

 private:
  [[nodiscard]] bool fits(std::int64_t count) const { return at_ >= 0 && at_ + count <= end_; }
  // Once set, ok_ never returns to true: one bad read fails every later ok().
  template <class T>
  T fail() {
    ok_ = false;
    return T{};
  }
  template <class T, class V>
  T take(std::int64_t width, const std::optional<V>& v) {
    if (!fits(width) || !v) return fail<T>();
    at_ += width;
    return static_cast<T>(*v);
  }

  const formats::ByteReader& file_;
  std::int64_t at_;
  std::int64_t end_;
  bool ok_ = true;
};

// Skips the GenParams fields up to the user offset; 0 when any read fails. Revision 2.00 adds a
// 2-byte fibre type, hence 4 bytes skipped instead of 2.
std::int32_t readUserOffset(const formats::ByteReader& file, const Block& block) {
  FieldCursor c(file, block);
  const bool withId = startsWithId(file, block, "GenParams");
  if (withId) c.text();
  c.skip(2);               // language code
  c.text();                // cable id
  c.text();                // fibre id
  c.skip(withId ? 4 : 2);  // fibre type (2.00 only), nominal wavelength
  c.text();                // originating location
  c.text();                // terminating location
  c.text();                // cable code
  c.skip(2);               // current data flag
  const std::int32_t userOffset = c.i32();
  return c.ok() ? userOffset : 0;
}

void readFxdExtras(const formats::ByteReader& file, const Block& block, AcquisitionExtras& x) {
  FieldCursor c(file, block);
  // oldLayout is written to x at once, so it is kept even when the rest of the block fails.
  x.oldLayout = !startsWithId(file, block, "FxdParams");
  if (!x.oldLayout) c.text();
  c.skip(4 + 2 + 2);  // date and time, units, wavelength
  // Fields go into a copy, committed only if every read succeeded; a truncated block leaves x
  // untouched.
  AcquisitionExtras r = x;
  if (x.oldLayout) {
    // The old layout stores the acquisition offset in 2 bytes and has no front-panel offset, which
    // keeps x's value.
    r.acquisitionOffset = c.i16();
    c.skip(2 + 2);  // offset distance, pulse-width count
    r.pulseWidthNs = static_cast<std::uint16_t>(c.u16());
    r.dataSpacing = c.i32();
    c.skip(4);
    r.groupIndex = c.i32();
    // Stored in tenths of a dB, negated: 800 gives -80.0 dB.
    r.backscatterDb = -0.1 * c.i16();
    c.skip(2 + 2 + 4 + 4 + 4 + 2);  // averages .. power offset
  } else {
    r.acquisitionOffset = c.i32();
    c.skip(4 + 2);
    r.pulseWidthNs = static_cast<std::uint16_t>(c.u16());
    r.dataSpacing = c.i32();
    c.skip(4);
    r.groupIndex = c.i32();
    r.backscatterDb = -0.1 * c.i16();
    c.skip(4 + 2 + 4 + 4);  // averages .. range distance
    r.frontPanelOffset = c.i32();
    c.skip(2 + 2 + 2);  // noise floor, its scale, power offset
  }
  // Thousandths of a dB: 200 gives 0.2 dB; the reflectance threshold is negated, 40000 giving
  // -40.0 dB.
  r.lossThresholdDb = milli * c.u16();
  r.reflectanceThresholdDb = -milli * c.u16();
  r.endThresholdDb = milli * c.u16();
  if (c.ok()) x = r;
}

double readScaleFactor(const formats::ByteReader& file, const Block& block) {
  FieldCursor c(file, block);
  if (startsWithId(file, block, "DataPts")) c.text();
  c.skip(4 + 2 + 4);  // total points, scale-factor count, points of the first factor
  const std::int32_t factor = c.u16();
  // Thousandths: 1000 gives 1.0. A zero factor or a failed read gives 1.0.
  return c.ok() && factor > 0 ? factor * milli : 1.0;
}

// Mode 'E' in the second character means end; 'S', or a time at or before the origin, means start;
// otherwise kind '1' or '2' is reflective. "1F" at time 5000 is reflective; an empty code is
// non-reflective unless its time is 0 or less.
EventType typeOfCode(const std::string& code, std::int64_t time) {
  const char kind = code.empty() ? '0' : code[0];
  const char mode = code.size() > 1 ? code[1] : 'F';
  if (mode == 'E') return EventType::end;
  if (mode == 'S' || time <= 0) return EventType::start;
  return kind == '1' || kind == '2' ? EventType::reflective : EventType::nonReflect;
}

}  // namespace

double metresPer100ps(std::int32_t groupIndex) {
  // Stored times 100000: 146800 gives 1.468 and about 0.02042 m per 100 ps; a non-positive index
  // counts as 1.
  const double ior = groupIndex > 0 ? groupIndex / 100000.0 : 1.0;
  return secondsPer100ps * speedOfLightMps / ior;
}

// Each block is read independently; a missing block leaves its fields at their defaults.
AcquisitionExtras readAcquisitionExtras(std::span<const std::uint8_t> bytes) {
  const formats::ByteReader file(bytes);
  const formats::MapWalk map = formats::walkMap(file);
  AcquisitionExtras x;
  if (const auto gen = findBlock(map, "GenParams")) x.userOffset = readUserOffset(file, *gen);
  if (const auto fxd = findBlock(map, "FxdParams")) readFxdExtras(file, *fxd, x);
  if (const auto pts = findBlock(map, "DataPts")) x.scaleFactor = readScaleFactor(file, *pts);
  return x;
}

KeyEventsTable readKeyEvents(std::span<const std::uint8_t> bytes) {
  const formats::ByteReader file(bytes);
  const formats::MapWalk map = formats::walkMap(file);
  KeyEventsTable table;
  const auto block = findBlock(map, "KeyEvents");
  if (!block) return table;
  // Set as soon as the block exists, even if no event in it can be read.
  table.present = true;
  const AcquisitionExtras x = readAcquisitionExtras(bytes);
  const double metres = metresPer100ps(x.groupIndex);
  // Summed in 64 bits so two large 32-bit offsets cannot overflow.
  const std::int64_t origin = std::int64_t{x.userOffset} + x.frontPanelOffset;
  table.originM = static_cast<double>(origin) * metres;

  FieldCursor c(file, *block);
  table.oldLayout = !startsWithId(file, *block, "KeyEvents");
  if (!table.oldLayout) c.text();
  const std::int32_t count = c.u16();
  for (std::int32_t k = 0; k < count && c.ok(); ++k) {
    InstrumentEvent e;
    c.skip(2);  // event number
    const std::int32_t time = c.i32();
    c.skip(2);  // attenuation of the fibre before the event
    e.lossDb = milli * c.i16();
    const std::int32_t reflectance = c.i32();
    e.code = c.chars(6);
    c.skip(2);                                          // loss measurement technique
    if (!table.oldLayout) c.skip(std::int64_t{5} * 4);  // marker locations
    c.text();                                           // comment
    // An event whose fields run past the block is dropped and ends the table.
    if (!c.ok()) break;
    e.type = typeOfCode(e.code, time);
    e.distanceM = static_cast<double>(time + origin) * metres;
    // Zero or a magnitude of 2000000000 or more leaves reflectanceDb unset; -45000 gives -45.0 dB.
    if (reflectance != 0 && std::abs(std::int64_t{reflectance}) < unmeasuredReflectance)
      e.reflectanceDb = milli * reflectance;
    table.events.push_back(std::move(e));
  }
  return table;
}

// The first end event's distance, else the last event's, else nullopt for an empty table.
std::optional<double> instrumentFibreEnd(const KeyEventsTable& table) {
  for (const InstrumentEvent& e : table.events)
    if (e.type == EventType::end) return e.distanceM;
  if (table.events.empty()) return std::nullopt;
  return table.events.back().distanceM;
}

}  // namespace sift
