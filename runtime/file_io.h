// Bounded whole-file reads and all-or-nothing file writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bulk_memory.h"
#include "runtime/write_result.h"

namespace runtime {

// No input is read beyond this size: far above any trace file (the largest
// real one is under 1 MB, a 512000-point trace about 1 MB), low enough that
// a device or a huge file is refused in well under a second.
inline constexpr std::uint64_t inputSizeLimit = std::uint64_t{64} * 1024 * 1024;

enum class ReadFailure { none, cannotOpen, isFolder, cannotRead, tooLarge };

template <class Bytes>
struct BasicInputFile {
  Bytes bytes;
  ReadFailure failure = ReadFailure::none;
  // For tooLarge: the file's size, or nullopt when it is no regular file and
  // only "more than the limit" is known.
  std::optional<std::uint64_t> sizeFound;
};
using InputFile = BasicInputFile<std::vector<std::uint8_t>>;
// A file read into bulk memory (bulk_memory.h).
using BulkInputFile = BasicInputFile<BulkVector<std::uint8_t>>;

// The whole content of a file of at most inputSizeLimit bytes. A regular
// file's size is checked before anything is read; any other file is read in
// chunks until it ends or passes the limit. With `heapPerByte`, about that
// many bytes of heap blocks per byte of a regular file are announced before
// it is read (expectHeapUse), the file's own bytes included.
[[nodiscard]] InputFile readInputFile(const std::string& path, std::size_t heapPerByte = 0);

// readInputFile into bulk memory; before reading, about `bulkPerByte` bytes
// of bulk arrays per byte of a regular file are announced (expectBulkUse),
// the file's own bytes included.
[[nodiscard]] BulkInputFile readBulkInputFile(const std::string& path, std::size_t bulkPerByte);

// The one-line refusal for a failed read: the file's name and why, e.g.
// "x.sor : file too large (3221225472 bytes, the limit is 67108864 bytes)".
[[nodiscard]] std::string readFailureLine(std::string_view path, ReadFailure failure,
                                          std::optional<std::uint64_t> sizeFound);
template <class Bytes>
[[nodiscard]] std::string readFailureLine(std::string_view path, const BasicInputFile<Bytes>& file) {
  return readFailureLine(path, file.failure, file.sizeFound);
}

// readInputFile's bytes, or nullopt on any failure.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path);

// A file name fit for a one-line message: control characters are written as
// \n, \r, \t or \xHH; everything else is kept.
[[nodiscard]] std::string printablePath(std::string_view path);

// Writes `bytes` to a temporary file in the target's folder and moves it over
// `path` only once every byte is on disk. On any failure the previous file
// (if any) is untouched and no temporary file is left. When `path` is a
// symbolic link, the link stays and the file it points to is replaced.
[[nodiscard]] WriteResult replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes `bytes` over the existing regular file `path` itself: truncated,
// written and flushed, as a program that owns the file writes it. Not
// all-or-nothing: a failure part-way leaves the file short. cannotCreate when
// the file does not exist or cannot be opened for writing.
[[nodiscard]] WriteResult overwriteFile(const std::string& path,
                                        std::span<const std::uint8_t> bytes);

struct PlacedWrite {
  WriteResult result = WriteResult::cannotCreate;
  bool inPlace = false;  // written over the file itself, not through a temporary file
};

// replaceFile; only when no temporary file can be created in the target's
// folder (a folder the user may not create files in, such as the viewer's
// own folder under Program Files) while the target itself exists and may be
// written, the target is overwritten in place (overwriteFile).
[[nodiscard]] PlacedWrite replaceOrOverwriteFile(const std::string& path,
                                                 std::span<const std::uint8_t> bytes);

// replaceFile(...) == WriteResult::written.
[[nodiscard]] bool writeFileAtomically(const std::string& path,
                                       std::span<const std::uint8_t> bytes);

}  // namespace runtime
