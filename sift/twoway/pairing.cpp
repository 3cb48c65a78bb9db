#include "sift/twoway/pairing.h"

#include <cctype>
#include <map>

namespace sift::twoway {

namespace {

bool isDigit(char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; }

// Identity -> index, for identities only one name of the list holds.
std::map<std::string, std::size_t> uniqueKeys(const std::vector<std::string>& names) {
  std::map<std::string, std::size_t> keys;
  std::map<std::string, int> counts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (const auto key = fibreKeyOfName(names[i])) {
      keys[*key] = i;
      ++counts[*key];
    }
  }
  for (const auto& [key, count] : counts)
    if (count > 1) keys.erase(key);
  return keys;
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
  std::string key = name.substr(significant, last - significant) + '|' + name.substr(last);
  for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return key;
}

FilePairs pairByFibre(const std::vector<std::string>& namesA,
                      const std::vector<std::string>& namesB) {
  const std::map<std::string, std::size_t> keysA = uniqueKeys(namesA);
  const std::map<std::string, std::size_t> keysB = uniqueKeys(namesB);
  FilePairs result;
  std::vector<bool> pairedB(namesB.size(), false);
  for (std::size_t i = 0; i < namesA.size(); ++i) {
    const auto key = fibreKeyOfName(namesA[i]);
    const auto a = key ? keysA.find(*key) : keysA.end();
    const auto b = key ? keysB.find(*key) : keysB.end();
    if (a == keysA.end() || a->second != i || b == keysB.end()) {
      result.unpairedA.push_back(i);
      continue;
    }
    result.pairs.emplace_back(i, b->second);
    pairedB[b->second] = true;
  }
  for (std::size_t j = 0; j < namesB.size(); ++j)
    if (!pairedB[j]) result.unpairedB.push_back(j);
  return result;
}

}  // namespace sift::twoway
