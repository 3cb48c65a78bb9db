// A reflectance as an OTDR can measure it: a value in the range an OTDR can
// see, or nothing with the reason it could not be measured. No other value
// can be held, so no figure outside physics reaches a report.
#pragma once

#include <cmath>
#include <optional>
#include <string_view>

namespace sift {

// Below about -90 dB a reflection is lost in the backscatter of any pulse;
// above 0 dB more light would come back than was sent.
inline constexpr double lowestReflectanceDb = -90.0;
inline constexpr double highestReflectanceDb = 0.0;

enum class ReflectanceGap {
  notMeasured,  // the event has no reflection to measure
  noHeight,     // the peak does not rise above the backscatter before it
  outOfRange,   // the figure lies outside what an OTDR can see (or is not finite)
};

class MeasuredReflectance {
 public:
  MeasuredReflectance() = default;  // not measured

  // The reflectance `db`, or a gap when it lies outside the range.
  [[nodiscard]] static MeasuredReflectance fromDb(double db) {
    MeasuredReflectance r;
    if (std::isfinite(db) && db >= lowestReflectanceDb && db <= highestReflectanceDb) {
      r.db_ = db;
    } else {
      r.gap_ = ReflectanceGap::outOfRange;
    }
    return r;
  }

  // A stored figure: none stays not measured.
  [[nodiscard]] static MeasuredReflectance fromStored(const std::optional<double>& db) {
    return db ? fromDb(*db) : MeasuredReflectance();
  }

  [[nodiscard]] static MeasuredReflectance missing(ReflectanceGap why) {
    MeasuredReflectance r;
    r.gap_ = why;
    return r;
  }

  [[nodiscard]] const std::optional<double>& db() const { return db_; }
  [[nodiscard]] bool measured() const { return db_.has_value(); }
  [[nodiscard]] ReflectanceGap gap() const { return gap_; }

  // Why there is no value (empty when there is one).
  [[nodiscard]] std::string_view reason() const {
    if (db_) return {};
    switch (gap_) {
      case ReflectanceGap::noHeight:
        return "the reflection does not rise above the backscatter";
      case ReflectanceGap::outOfRange:
        return "the reflectance lies outside what an OTDR can see (-90 to 0 dB)";
      case ReflectanceGap::notMeasured:
        break;
    }
    return "not measured";
  }

  friend bool operator==(const MeasuredReflectance&, const MeasuredReflectance&) = default;

 private:
  std::optional<double> db_;
  ReflectanceGap gap_ = ReflectanceGap::notMeasured;
};

}  // namespace sift
