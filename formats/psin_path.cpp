/*
 * Gives the path from the psinPathVariable environment variable when it is set and not empty, else
 * psinFixedPath.
 */
#include "formats/psin_path.h"

#include "formats/platform.h"

namespace formats {

std::string psinPath() {
  const auto overridden = platform::environmentVariable(psinPathVariable);
  if (overridden && !overridden->empty()) return *overridden;
  return std::string(psinFixedPath);
}

}  // namespace formats
