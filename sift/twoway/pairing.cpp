#include "sift/twoway/pairing.h"

#include <cctype>
#include <functional>
#include <map>

namespace sift::twoway {

namespace {

bool isDigit(char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; }

std::string lowerCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The fibre id without the blanks writers pad it with.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string withWavelength(std::string key, std::uint16_t wavelengthNm) {
  return key.append("@").append(std::to_string(wavelengthNm));
}

std::optional<std::string> idAsWritten(const FibreFile& f) {
  std::string id = trimmed(f.fibreId);
  if (id.empty()) return std::nullopt;
  return withWavelength(lowerCase(std::move(id)), f.wavelengthNm);
}

std::optional<std::string> numberInId(const FibreFile& f) {
  const std::string id = trimmed(f.fibreId);
  if (id.empty() || id.find_first_of("/\\") != std::string::npos) return std::nullopt;
  const auto key = fibreKeyOfName(id);
  if (!key) return std::nullopt;
  return withWavelength(*key, f.wavelengthNm);
}

std::optional<std::string> numberInName(const FibreFile& f) { return fibreKeyOfName(f.path); }

using KeyOf = std::function<std::optional<std::string>(const FibreFile&)>;

// Identity -> index, over the files not yet paired, for identities only one
// of them holds.
std::map<std::string, std::size_t> uniqueKeys(const std::vector<FibreFile>& files,
                                              const std::vector<bool>& paired,
                                              const KeyOf& keyOf) {
  std::map<std::string, std::size_t> keys;
  std::map<std::string, int> counts;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (paired[i]) continue;
    if (const auto key = keyOf(files[i])) {
      keys[*key] = i;
      ++counts[*key];
    }
  }
  for (const auto& [key, count] : counts)
    if (count > 1) keys.erase(key);
  return keys;
}

// One step of the pairing: A's unpaired files matched with B's by one identity.
void pairBy(const std::vector<FibreFile>& filesA, const std::vector<FibreFile>& filesB,
            const KeyOf& keyOf, std::vector<std::optional<std::size_t>>& partnerOfA,
            std::vector<bool>& pairedB) {
  std::vector<bool> pairedA(filesA.size());
  for (std::size_t i = 0; i < filesA.size(); ++i) pairedA[i] = partnerOfA[i].has_value();
  const std::map<std::string, std::size_t> keysA = uniqueKeys(filesA, pairedA, keyOf);
  const std::map<std::string, std::size_t> keysB = uniqueKeys(filesB, pairedB, keyOf);
  for (const auto& [key, i] : keysA) {
    const auto b = keysB.find(key);
    if (b == keysB.end()) continue;
    partnerOfA[i] = b->second;
    pairedB[b->second] = true;
  }
}

}  // namespace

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

FilePairs pairByFibre(const std::vector<FibreFile>& filesA, const std::vector<FibreFile>& filesB) {
  std::vector<std::optional<std::size_t>> partnerOfA(filesA.size());
  std::vector<bool> pairedB(filesB.size(), false);
  for (const KeyOf& keyOf : {KeyOf(idAsWritten), KeyOf(numberInId), KeyOf(numberInName)})
    pairBy(filesA, filesB, keyOf, partnerOfA, pairedB);
  FilePairs result;
  for (std::size_t i = 0; i < filesA.size(); ++i) {
    if (partnerOfA[i]) {
      result.pairs.emplace_back(i, *partnerOfA[i]);
    } else {
      result.unpairedA.push_back(i);
    }
  }
  for (std::size_t j = 0; j < filesB.size(); ++j)
    if (!pairedB[j]) result.unpairedB.push_back(j);
  return result;
}

}  // namespace sift::twoway
