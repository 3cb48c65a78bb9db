#include "formats/psin_path.h"

#include <cstdlib>

namespace formats {

std::string psinPath() {
  const char* overridden = std::getenv(psinPathVariable);
  if (overridden != nullptr && *overridden != '\0') return overridden;
  return std::string(psinFixedPath);
}

}  // namespace formats
