// The tuning record's fields by name.
#include "sift/adaptive/adaptive_tuning.h"

#include <array>

namespace sift {

namespace {

using T = AdaptiveTuning;
// Each entry pairs a field's name with a pointer to that member of AdaptiveTuning, listed in the
// struct's declaration order; a member missing from this table cannot be listed or set by name.
// The table is constexpr at namespace scope, so it lives for the whole program.
constexpr std::array fields{
    AdaptiveTuningField{"windowPulses", &T::windowPulses},
    AdaptiveTuningField{"peakSigmas", &T::peakSigmas},
    AdaptiveTuningField{"stepSigmas", &T::stepSigmas},
    AdaptiveTuningField{"finestStepPulses", &T::finestStepPulses},
    AdaptiveTuningField{"localStepPulses", &T::localStepPulses},
    AdaptiveTuningField{"localStepSigmas", &T::localStepSigmas},
    AdaptiveTuningField{"finestNoisePulses", &T::finestNoisePulses},
    AdaptiveTuningField{"localClearPulses", &T::localClearPulses},
    AdaptiveTuningField{"localPlateau", &T::localPlateau},
    AdaptiveTuningField{"fineStepSigmas", &T::fineStepSigmas},
    AdaptiveTuningField{"kneeRampPulses", &T::kneeRampPulses},
    AdaptiveTuningField{"kneeReachPulses", &T::kneeReachPulses},
    AdaptiveTuningField{"footSigmas", &T::footSigmas},
    AdaptiveTuningField{"footFraction", &T::footFraction},
    AdaptiveTuningField{"shortLineWindows", &T::shortLineWindows},
    AdaptiveTuningField{"reflectionFallPulses", &T::reflectionFallPulses},
    AdaptiveTuningField{"minPeakDb", &T::minPeakDb},
    AdaptiveTuningField{"lossThresholdDb", &T::lossThresholdDb},
    AdaptiveTuningField{"endThresholdDb", &T::endThresholdDb},
    AdaptiveTuningField{"floorSigmas", &T::floorSigmas},
    AdaptiveTuningField{"minFloorMarginDb", &T::minFloorMarginDb},
    AdaptiveTuningField{"sectionWindows", &T::sectionWindows},
    AdaptiveTuningField{"candidateLossFraction", &T::candidateLossFraction},
    AdaptiveTuningField{"pruneSigmas", &T::pruneSigmas},
    AdaptiveTuningField{"steepPruneSigmas", &T::steepPruneSigmas},
    AdaptiveTuningField{"transitionPulses", &T::transitionPulses},
    AdaptiveTuningField{"transitionSigmas", &T::transitionSigmas},
    AdaptiveTuningField{"steepestFibreDbPerKm", &T::steepestFibreDbPerKm},
    AdaptiveTuningField{"slopeSigmas", &T::slopeSigmas},
    AdaptiveTuningField{"minEndDropDb", &T::minEndDropDb},
    AdaptiveTuningField{"resumeMargins", &T::resumeMargins},
    AdaptiveTuningField{"resumeWindows", &T::resumeWindows},
};

}  // namespace

// The span views the static table directly, so callers may keep it for as long as they like.
std::span<const AdaptiveTuningField> adaptiveTuningFields() { return fields; }

bool setAdaptiveTuning(AdaptiveTuning& tuning, std::string_view name, double value) {
  // A linear search over the table, comparing names exactly and case-sensitively; the names are
  // distinct, so at most one entry matches.
  for (const AdaptiveTuningField& field : fields) {
    if (field.name != name) continue;
    // The pointer-to-member writes only this one field of the caller's record. The value is taken
    // as given, with no range check.
    tuning.*field.value = value;
    return true;
  }
  // An unknown name leaves the record untouched.
  return false;
}

}  // namespace sift
