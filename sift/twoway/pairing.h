// Pairing the files of a cable measured from both ends: each fibre's file
// from one end with its file from the other.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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
  std::string origin;            // the header's originating location; empty when none
  std::string farEnd;            // the header's terminating location; empty when none
  std::string content;           // the file's bytes told apart (a digest); empty when unread
};

// What the header of the file `path`, whose bytes are `bytes`, says of its
// fibre, with the digest of its bytes; only the path when it is no SOR file.
[[nodiscard]] FibreFile fibreFileOf(std::string path, std::span<const std::uint8_t> bytes);

// Why two files cannot be the two ends of one fibre, empty when they can be:
// one file given twice (the same path, or the same bytes: a link or a copy),
// nominal wavelengths that differ, or fibre ids that disagree. Ids agree as
// written (blanks, case and leading zeros of the number aside), or with the
// same number when they name the direction: the letters before the number
// are the other's in the other order (ELMMIL1 and MILELM1) or the headers'
// locations are swapped (A's origin is B's far end). `oneFolder`:
// both files come from one folder, which holds both ends' files, so only a
// file shown to be measured the other way (swapped locations or swapped
// letters) may be the other end.
[[nodiscard]] std::string pairRefusal(const FibreFile& a, const FibreFile& b, bool oneFolder);

struct FilePairs {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // indexes into A's and B's lists
  std::vector<std::size_t> unpairedA;
  std::vector<std::size_t> unpairedB;
};

// Pairs A's files with B's by fibre identity, in A's order. Identities are
// tried from the most to the least telling, each on the files still unpaired:
// the header's fibre id as written (with the wavelength), the number in that
// id (ids often name the direction too, as ABC0001 and CBA0001 do), and last
// the number in the file name. Two files pair at a step only when each is the
// other's one match there that pairRefusal lets through: an identity that two
// files of one list share pairs neither of them at that step.
[[nodiscard]] FilePairs pairByFibre(const std::vector<FibreFile>& filesA,
                                    const std::vector<FibreFile>& filesB);

// The same for the files of one folder holding both ends' files: each file
// pairs at most once, either way, with the earlier file (in the list's
// order) as A; both lists of unpaired indexes are the same.
[[nodiscard]] FilePairs pairInOneFolder(const std::vector<FibreFile>& files);

// Why `file` found no partner among `others`: the first of them that shares
// its fibre number (in the id or the name) but was refused, with the
// refusal; empty when none does.
[[nodiscard]] std::string unpairedReason(const FibreFile& file,
                                         const std::vector<FibreFile>& others, bool oneFolder);

}  // namespace sift::twoway
