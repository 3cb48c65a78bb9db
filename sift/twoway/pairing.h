// Pairing the files of a cable measured from both ends: each fibre's file
// from one end with its file from the other.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sift::twoway {

// A fibre's identity from its file name: the first run of digits read as a
// number (so 0001 and 1 agree), with the rest of the name after it (a
// wavelength suffix such as _1550 must agree too). None without digits.
[[nodiscard]] std::optional<std::string> fibreKeyOfName(const std::string& fileName);

struct FilePairs {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // indexes into A's and B's lists
  std::vector<std::size_t> unpairedA;
  std::vector<std::size_t> unpairedB;
};

// Pairs the names of A's list with B's by fibre identity, in A's order; a
// name without an identity, or whose identity another name of its list
// shares, stays unpaired.
[[nodiscard]] FilePairs pairByFibre(const std::vector<std::string>& namesA,
                                    const std::vector<std::string>& namesB);

}  // namespace sift::twoway
