// The event types of an OTDR event table, as the report and the instruments'
// KeyEvents tables both classify events.
#pragma once

#include <cstdint>
#include <string_view>

namespace formats {

// Event types; the value is the type code of the report.
enum class EventType : std::int32_t { start = 1, reflective = 2, nonReflect = 3, end = 4 };

[[nodiscard]] constexpr std::string_view eventTypeName(EventType type) {
  switch (type) {
    case EventType::start:
      return "Start";
    case EventType::reflective:
      return "Reflective";
    case EventType::nonReflect:
      return "Non-Reflect";
    case EventType::end:
      return "End";
  }
  return "";
}

}  // namespace formats
