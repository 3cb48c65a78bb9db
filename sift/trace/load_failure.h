// Why a file gives no trace to analyse: one kind with its facts, and the one
// place that turns it into the line a user reads (the file name first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/sor/sor_format.h"
#include "runtime/file_io.h"

namespace sift {

enum class LoadFailureKind {
  none,
  // The file's bytes could not be had.
  cannotOpen,
  isFolder,
  cannotRead,
  tooLarge,  // sizeFound: the file's size when known
  // The bytes are no SOR trace the reader can use.
  notSor,  // no Map of either layout at the start
  mapHeader,
  mapBlockId,  // number: the Map entry, from 1
  mapEntry,    // number: the Map entry, from 1
  fxdParams,
  dataPtsCount,
  dataPtsPoints,          // number: the point count
  countIsText,            // the point count field holds the block's name
  tooManyPoints,          // number: the point count
  // The trace was read but cannot be analysed.
  tooShort,    // number: the samples read
  badSpacing,  // the sample spacing is 0 or not finite
};

struct LoadFailure {
  LoadFailure() = default;
  LoadFailure(LoadFailureKind failureKind, std::int64_t count = 0,
              std::optional<std::uint64_t> size = std::nullopt)
      : kind(failureKind), number(count), sizeFound(size) {}

  LoadFailureKind kind = LoadFailureKind::none;
  std::int64_t number = 0;
  std::optional<std::uint64_t> sizeFound;

  [[nodiscard]] explicit operator bool() const { return kind != LoadFailureKind::none; }
};

// The failure of a read of the file's bytes.
[[nodiscard]] LoadFailure readLoadFailure(runtime::ReadFailure failure,
                                          std::optional<std::uint64_t> sizeFound);

// The failure of the SOR layout's reader.
[[nodiscard]] LoadFailure sorLoadFailure(const formats::SorFailure& failure);

// The line (no newline) naming the file `name` and why it gives no trace.
[[nodiscard]] std::string loadFailureLine(std::string_view name, const LoadFailure& failure);

}  // namespace sift
