// Building the programs' printed text line by line.
#pragma once

#include <string>
#include <string_view>

namespace formats {

// Appends `text` and a newline.
inline void line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

}  // namespace formats
