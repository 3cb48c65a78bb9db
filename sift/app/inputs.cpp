#include "sift/app/inputs.h"

namespace sift {

namespace {

// Adds `path`, or the SOR files below it when it is a folder; false when the
// folder was refused (the reason in `list.error`).
bool addPath(const std::string& path, runtime::PathList& list) {
  if (!runtime::isFolder(path)) {
    list.paths.push_back(path);
    return true;
  }
  runtime::PathList below = runtime::filesBelow(path, sorSuffix);
  if (!below.error.empty()) {
    list.error = std::move(below.error);
    return false;
  }
  list.paths.insert(list.paths.end(), below.paths.begin(), below.paths.end());
  list.skipped.insert(list.skipped.end(), below.skipped.begin(), below.skipped.end());
  return true;
}

}  // namespace

runtime::PathList expandInputs(const std::vector<std::string>& args,
                               runtime::ListSeparator separator) {
  runtime::PathList list;
  for (const std::string& arg : args) {
    if (arg != standardInputName) {
      if (!addPath(arg, list)) return list;
      continue;
    }
    runtime::PathList entries = runtime::standardInputList(separator);
    if (!entries.error.empty()) return entries;
    for (const std::string& entry : entries.paths) {
      if (!addPath(entry, list)) return list;
    }
  }
  if (list.paths.empty()) list.error = "no SOR file found";
  return list;
}

}  // namespace sift
