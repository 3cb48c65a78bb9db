// Pairing the files of a cable measured from both ends: each fibre's file
// from one end with its file from the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sift::twoway {

// A fibre's identity from a name: the first run of digits read as a number
// (so 0001 and 1 agree), with the rest of the name after it (a wavelength
// suffix such as _1550 must agree too), in lower case; a path is cut to its
// last component. None without digits.
[[nodiscard]] std::optional<std::string> fibreKeyOfName(const std::string& fileName);

// One file to pair: its path and what its header says of the fibre.
struct FibreFile {
  std::string path;
  std::string fibreId;           // the header's fibre id; empty when none was read
  std::uint16_t wavelengthNm = 0;  // the header's nominal wavelength; 0 when none
};

struct FilePairs {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // indexes into A's and B's lists
  std::vector<std::size_t> unpairedA;
  std::vector<std::size_t> unpairedB;
};

// Pairs A's files with B's by fibre identity, in A's order. Identities are
// tried from the most to the least telling, each on the files still unpaired:
// the header's fibre id as written (with the wavelength), the number in that
// id (ids often name the direction too, as ABC0001 and CBA0001 do), and last
// the number in the file name. An identity that two files of one list share
// pairs neither of them at that step.
[[nodiscard]] FilePairs pairByFibre(const std::vector<FibreFile>& filesA,
                                    const std::vector<FibreFile>& filesB);

}  // namespace sift::twoway
