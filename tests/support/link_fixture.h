// Hand-made two-way links for the report tests: events at given places with
// the same loss from both ends, between a Start and an End 5 km apart.
#pragma once

#include <optional>
#include <vector>

#include "sift/twoway/twoway.h"

namespace testsupport {

inline sift::twoway::LinkEvent linkEvent(double atM, sift::EventType type,
                                         std::optional<double> lossDb,
                                         std::optional<double> reflectanceDb = std::nullopt) {
  sift::twoway::LinkEvent e;
  e.distanceM = atM;
  e.type = type;
  e.lossDb = lossDb;
  e.lossADb = lossDb;
  e.lossBDb = lossDb;
  e.reflectanceA = sift::MeasuredReflectance::fromStored(reflectanceDb);
  return e;
}

inline sift::twoway::LinkResult linkOf(const std::vector<sift::twoway::LinkEvent>& joints) {
  sift::twoway::LinkResult link;
  link.lengthM = 5000.0;
  link.events.push_back(linkEvent(0.0, sift::EventType::start, std::nullopt));
  link.events.insert(link.events.end(), joints.begin(), joints.end());
  link.events.push_back(linkEvent(link.lengthM, sift::EventType::end, std::nullopt));
  return link;
}

}  // namespace testsupport
