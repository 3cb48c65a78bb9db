// Recognising the instrument supplier of a SOR file from its three-letter tag.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "formats/bytes/byte_reader.h"

namespace pack {

// SupplierCode values. 0 means that no tag was found.
inline constexpr int noSupplier = 0;
inline constexpr int ocpSupplier = 1;  // a SOR file written by traceunpack
inline constexpr int exfoSupplier = 2;
inline constexpr int yokogawaSupplier = 3;
inline constexpr int noyesSupplier = 4;
inline constexpr int netTestSupplier = 5;
inline constexpr int kingfisherSupplier = 6;

struct SupplierTag {
  std::string_view tag;      // compared byte for byte, case-sensitively
  int code;                  // SupplierCode
  std::string_view message;  // the line printed when the tag is found
  bool oldLayout;            // FxdParams and DataPts are read in the 1995 layout
};

// In the order in which the tags are tried at each position. The Kingfisher
// tag is "ITT" although its message reads "IIT".
inline constexpr std::array<SupplierTag, 6> supplierTags = {{
    {"OCP", ocpSupplier, "OCP File", false},
    {"Exf", exfoSupplier, "Exfo File", false},
    {"Yok", yokogawaSupplier, "Yokogawa File", false},
    {"Noy", noyesSupplier, "Noyes File - SOR 1995", true},
    {"GNN", netTestSupplier, "NetTest file - SOR 1995", true},
    {"ITT", kingfisherSupplier, "IIT - Kingfisher File", false},
}};

struct Supplier {
  int code = noSupplier;
  bool oldLayout = false;
  std::string_view message;  // empty when no tag was found
};

// The tag that starts earliest among positions 0 to 996 of the file.
[[nodiscard]] Supplier detectSupplier(const formats::ByteReader& file);

}  // namespace pack
