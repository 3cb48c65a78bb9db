/*
 * Pairs the SOR files of fibres measured from both ends of a cable, each fibre's file from one end
 * with its file from the other. fibreFileOf reads each file's header into a FibreFile with a
 * digest of its bytes. pairFiles runs three identities in turn through pairBy: the id as written,
 * the number in the id, the number in the file name. All three share the partnerOfA and pairedB
 * state, so each later step sees only the files still unpaired. Every candidate pair must pass
 * pairRefusal, which rests on matchIds, and collect turns the final state into FilePairs.
 */
#include "sift/twoway/pairing.h"

#include <cctype>
#include <functional>
#include <string_view>
#include <utility>

#include "formats/sor/sor_header.h"

namespace sift::twoway {

namespace {

// The cast to unsigned char keeps std::isdigit defined for chars with the high bit set; lowerCase
// casts for std::tolower for the same reason.
bool isDigit(char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; }

std::string lowerCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The fibre id without the blanks writers pad it with.
std::string trimmed(const std::string& text) {
  // An id of only blanks or tabs gives an empty string, which callers treat as no id at all.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// For example, key "f12" at 1550 nm gives "f12@1550"; a wavelength of 0 still appends "@0".
std::string withWavelength(std::string key, std::uint16_t wavelengthNm) {
  return key.append("@").append(std::to_string(wavelengthNm));
}

std::optional<std::string> idAsWritten(const FibreFile& f) {
  std::string id = trimmed(f.fibreId);
  // With no id there is no key, so files that both lack an id never match each other on an empty
  // key.
  if (id.empty()) return std::nullopt;
  return withWavelength(lowerCase(std::move(id)), f.wavelengthNm);
}

std::optional<std::string> numberInId(const FibreFile& f) {
  const std::string id = trimmed(f.fibreId);
  // An id holding a slash or backslash is refused, because fibreKeyOfName would cut it at the
  // slash as though it were a path.
  if (id.empty() || id.find_first_of("/\\") != std::string::npos) return std::nullopt;
  const auto key = fibreKeyOfName(id);
  if (!key) return std::nullopt;
  return withWavelength(*key, f.wavelengthNm);
}

// No wavelength is appended here: the rest of the name after the number, extension included, has
// to agree instead.
std::optional<std::string> numberInName(const FibreFile& f) { return fibreKeyOfName(f.path); }

using KeyOf = std::function<std::optional<std::string>(const FibreFile&)>;

// A fibre id cut into the letters before its first number, that number
// without leading zeros, and the rest, in lower case.
struct IdParts {
  std::string letters;
  std::string number;
  std::string rest;
};

// For example, " ELM0012a " gives letters "elm", number "12" and rest "a"; an id with no digit
// gives none.
std::optional<IdParts> partsOf(const std::string& id) {
  const std::string text = lowerCase(trimmed(id));
  std::size_t first = 0;
  while (first < text.size() && !isDigit(text[first])) ++first;
  if (first == text.size()) return std::nullopt;
  std::size_t last = first;
  while (last < text.size() && isDigit(text[last])) ++last;
  std::size_t significant = first;
  while (significant + 1 < last && text[significant] == '0') ++significant;
  return IdParts{text.substr(0, first), text.substr(significant, last - significant),
                 text.substr(last)};
}

// The letters name both ends, the other's in the other order: ELMMIL and MILELM.
bool swappedLetters(const std::string& x, const std::string& y) {
  // Equal letters are not counted as swapped, since matchIds has already taken them as the same.
  // Any rotation counts: cutting "elmmil" after 3 gives "mil" + "elm" = "milelm".
  if (x.size() != y.size() || x == y) return false;
  for (std::size_t cut = 1; cut < x.size(); ++cut)
    if (x.substr(cut) + x.substr(0, cut) == y) return true;
  return false;
}

bool sameText(const std::string& x, const std::string& y) {
  return lowerCase(trimmed(x)) == lowerCase(trimmed(y));
}

bool locationsGiven(const FibreFile& f) {
  return !trimmed(f.origin).empty() && !trimmed(f.farEnd).empty();
}

bool swappedLocations(const FibreFile& a, const FibreFile& b) {
  // The origins must also differ, so two headers that name one place at both ends do not count as
  // swapped.
  return locationsGiven(a) && locationsGiven(b) && sameText(a.origin, b.farEnd) &&
         sameText(a.farEnd, b.origin) && !sameText(a.origin, b.origin);
}

enum class IdMatch { unknown, same, otherWay, differ };

// Checked in order: a blank id on either side gives unknown, and equal text gives same. Ids whose
// number or rest differ give differ. Equal letters (for example "ELM01" and "elm1") give same.
// Swapped letters or swapped locations give otherWay.
IdMatch matchIds(const FibreFile& a, const FibreFile& b) {
  if (trimmed(a.fibreId).empty() || trimmed(b.fibreId).empty()) return IdMatch::unknown;
  if (sameText(a.fibreId, b.fibreId)) return IdMatch::same;
  const auto x = partsOf(a.fibreId);
  const auto y = partsOf(b.fibreId);
  if (!x || !y || x->number != y->number || x->rest != y->rest) return IdMatch::differ;
  if (x->letters == y->letters) return IdMatch::same;
  if (swappedLetters(x->letters, y->letters) || swappedLocations(a, b)) return IdMatch::otherWay;
  return IdMatch::differ;
}

std::string wavelengthText(std::uint16_t nm) { return std::to_string(nm) + " nm"; }

// One step of the pairing: files matched by one identity where each is the
// other's only match that may be one fibre. `oneFolder`: A's and B's lists
// are one list, and a file pairs once, either way.
void pairBy(const std::vector<FibreFile>& filesA, const std::vector<FibreFile>& filesB,
            const KeyOf& keyOf, bool oneFolder, std::vector<std::optional<std::size_t>>& partnerOfA,
            std::vector<bool>& pairedB) {
  std::vector<std::optional<std::string>> keysA;
  std::vector<std::optional<std::string>> keysB;
  keysA.reserve(filesA.size());
  keysB.reserve(filesB.size());
  for (const FibreFile& f : filesA) keysA.push_back(keyOf(f));
  for (const FibreFile& f : filesB) keysB.push_back(keyOf(f));
  // In one folder an index is both an A file and a B file, so a mark on either side takes it.
  const auto free = [&](std::size_t i, bool isA) {
    if (oneFolder) return !partnerOfA[i] && !pairedB[i];
    return isA ? !partnerOfA[i] : !pairedB[i];
  };
  const auto fits = [&](std::size_t i, std::size_t j) {
    // In one folder a file may not pair with itself, and a missing key matches nothing.
    return (!oneFolder || i != j) && keysA[i] && keysA[i] == keysB[j] &&
           pairRefusal(filesA[i], filesB[j], oneFolder).empty();
  };
  std::vector<std::size_t> matchesOfA(filesA.size(), 0);
  std::vector<std::size_t> matchesOfB(filesB.size(), 0);
  std::vector<std::optional<std::size_t>> onlyOfA(filesA.size());
  for (std::size_t i = 0; i < filesA.size(); ++i) {
    if (!free(i, true)) continue;
    for (std::size_t j = 0; j < filesB.size(); ++j) {
      if (!free(j, false) || !fits(i, j)) continue;
      ++matchesOfA[i];
      ++matchesOfB[j];
      // Only the last fitting j is kept; it is read only when the count is exactly 1.
      onlyOfA[i] = j;
    }
  }
  for (std::size_t i = 0; i < filesA.size(); ++i) {
    // Only a mutual one-to-one match pairs. free(i, true) is checked again because an earlier
    // pairing in this loop may already have taken i as a B file in one folder.
    if (matchesOfA[i] != 1 || matchesOfB[*onlyOfA[i]] != 1 || !free(i, true)) continue;
    const std::size_t j = *onlyOfA[i];
    // In one folder both (i, j) and (j, i) reach this point. Only the one with the smaller index
    // as A is kept, and its pairing then marks the other index as taken.
    if (oneFolder && j < i) continue;  // the earlier file is A
    partnerOfA[i] = j;
    pairedB[j] = true;
    if (oneFolder) pairedB[i] = true;
  }
}

FilePairs collect(const std::vector<std::optional<std::size_t>>& partnerOfA,
                  const std::vector<bool>& pairedB, bool oneFolder) {
  FilePairs result;
  for (std::size_t i = 0; i < partnerOfA.size(); ++i) {
    if (partnerOfA[i]) {
      result.pairs.emplace_back(i, *partnerOfA[i]);
    } else if (!oneFolder || !pairedB[i]) {
      result.unpairedA.push_back(i);
    }
  }
  for (std::size_t j = 0; j < pairedB.size(); ++j)
    if (!pairedB[j]) result.unpairedB.push_back(j);
  return result;
}

FilePairs pairFiles(const std::vector<FibreFile>& filesA, const std::vector<FibreFile>& filesB,
                    bool oneFolder) {
  std::vector<std::optional<std::size_t>> partnerOfA(filesA.size());
  std::vector<bool> pairedB(filesB.size(), false);
  // From the most to the least telling identity; the order matters, because a file paired at one
  // step is no longer free at the next.
  for (const KeyOf& keyOf : {KeyOf(idAsWritten), KeyOf(numberInId), KeyOf(numberInName)})
    pairBy(filesA, filesB, keyOf, oneFolder, partnerOfA, pairedB);
  return collect(partnerOfA, pairedB, oneFolder);
}

}  // namespace

// For example, "dir/Fibre_0012_1550.sor" gives "12|_1550.sor". The '|' separates number from rest,
// so "1" with "2x" differs from "12" with "x".
std::optional<std::string> fibreKeyOfName(const std::string& fileName) {
  const auto slash = fileName.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  std::size_t first = 0;
  while (first < name.size() && !isDigit(name[first])) ++first;
  if (first == name.size()) return std::nullopt;
  std::size_t last = first;
  while (last < name.size() && isDigit(name[last])) ++last;
  std::size_t significant = first;
  while (significant + 1 < last && name[significant] == '0') ++significant;
  return lowerCase(name.substr(significant, last - significant) + '|' + name.substr(last));
}

std::string pairRefusal(const FibreFile& a, const FibreFile& b, bool oneFolder) {
  // Content is the size-and-hash digest; an empty digest never counts as the same bytes.
  if (a.path == b.path || (!a.content.empty() && a.content == b.content))
    return "the same file given for both ends";
  // A wavelength of 0 means none was read, and it refuses nothing.
  if (a.wavelengthNm != 0 && b.wavelengthNm != 0 && a.wavelengthNm != b.wavelengthNm) {
    return "nominal wavelengths differ (" + wavelengthText(a.wavelengthNm) + " and " +
           wavelengthText(b.wavelengthNm) + ")";
  }
  const IdMatch ids = matchIds(a, b);
  if (ids == IdMatch::differ)
    return "fibre ids differ (" + trimmed(a.fibreId) + " and " + trimmed(b.fibreId) + ")";
  // In one folder, ids that are the same or unknown pass only when the locations are swapped.
  if (oneFolder && ids != IdMatch::otherWay && !swappedLocations(a, b))
    return "not shown to be measured from the other end (neither the locations nor the fibre "
           "ids are swapped)";
  return {};
}

std::string unpairedReason(const FibreFile& file, const std::vector<FibreFile>& others,
                           bool oneFolder) {
  const auto sharesNumber = [&file](const FibreFile& other) {
    const auto x = partsOf(file.fibreId);
    const auto y = partsOf(other.fibreId);
    // Shares the number when the ids' numbers and rests agree, else when the file names give equal
    // keys.
    if (x && y && x->number == y->number && x->rest == y->rest) return true;
    const auto m = fibreKeyOfName(file.path);
    return m && m == fibreKeyOfName(other.path);
  };
  for (const FibreFile& other : others) {
    // The file itself, found by its path, is skipped when others is its own folder.
    if (other.path == file.path || !sharesNumber(other)) continue;
    const std::string refusal = pairRefusal(file, other, oneFolder);
    if (!refusal.empty()) return other.path + " refused: " + refusal;
  }
  return {};
}

FilePairs pairByFibre(const std::vector<FibreFile>& filesA, const std::vector<FibreFile>& filesB) {
  return pairFiles(filesA, filesB, false);
}

FilePairs pairInOneFolder(const std::vector<FibreFile>& files) {
  return pairFiles(files, files, true);
}

FibreFile fibreFileOf(std::string path, std::span<const std::uint8_t> bytes) {
  FibreFile f{std::move(path), {}, 0, {}, {}, {}};
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The digest is the byte count plus std::hash of the bytes. std::hash is only required to be
  // stable within one run of the program, so digests are compared only among files read in that
  // run.
  f.content = std::to_string(bytes.size()) + ':' + std::to_string(std::hash<std::string_view>{}(text));
  const formats::SorHeader header = formats::readSorHeader(bytes);
  // Without a general block, only the path and the digest are set, and the fields keep their
  // "none" values.
  if (header.general) {
    f.fibreId = header.general->fibreId;
    f.wavelengthNm = header.general->nominalWavelengthNm;
    f.origin = header.general->originatingLocation;
    f.farEnd = header.general->terminatingLocation;
  }
  return f;
}

}  // namespace sift::twoway
