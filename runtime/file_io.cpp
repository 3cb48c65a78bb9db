#include "runtime/file_io.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <span>

#include "runtime/platform.h"
#include "runtime/process_memory.h"

namespace runtime {

namespace {

constexpr std::size_t firstChunk = std::size_t{1} << 16;
constexpr auto maxKept = static_cast<std::size_t>(inputSizeLimit) + 1;
// Control characters (below the space, and DEL) are escaped in printed paths.
constexpr unsigned char firstPrintable = 0x20;
constexpr unsigned char deleteCode = 0x7F;

// Reads until the end or until more than inputSizeLimit bytes have arrived,
// straight into `data`, which grows geometrically but never beyond one byte
// past the limit. Room reserved up front costs no memory until it is used.
template <class Bytes>
ReadFailure readUpToLimit(const platform::ReadHandle& in, Bytes& data) {
  std::size_t have = 0;
  for (;;) {
    if (have == data.size()) {
      if (have == maxKept) {
        data.clear();
        return ReadFailure::tooLarge;
      }
      data.resize(std::min(std::max(2 * have, firstChunk), maxKept));
    }
    const std::int64_t n = in.read(std::span(data).subspan(have));
    if (n < 0) return ReadFailure::cannotRead;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  data.resize(have);
  return have > inputSizeLimit ? ReadFailure::tooLarge : ReadFailure::none;
}

// readInputFile into any byte container; `announce` is called with the size
// of a regular file before its bytes are placed.
template <class Bytes, class Announce>
BasicInputFile<Bytes> readInto(const std::string& path, const Announce& announce) {
  BasicInputFile<Bytes> file;
  const platform::ReadHandle in(path);
  const auto kind = in.isOpen() ? in.kind() : std::nullopt;
  if (!kind || kind->directory) {
    // Windows opens no folder for reading; it is recognised by its name.
    std::error_code ec;
    const bool folder = kind ? kind->directory
                             : std::filesystem::is_directory(platform::nativePath(path), ec);
    file.failure = folder ? ReadFailure::isFolder : ReadFailure::cannotOpen;
    return file;
  }
  if (kind->regular) {
    if (kind->size > inputSizeLimit) {
      file.failure = ReadFailure::tooLarge;
      file.sizeFound = kind->size;
      return file;
    }
    announce(static_cast<std::size_t>(kind->size));
    // One byte more than the size, so the end is seen without growing.
    file.bytes.resize(static_cast<std::size_t>(kind->size) + 1);
  } else {
    file.bytes.reserve(maxKept);
  }
  file.failure = readUpToLimit(in, file.bytes);
  if (file.failure != ReadFailure::none) file.bytes = {};
  return file;
}

}  // namespace

InputFile readInputFile(const std::string& path, std::size_t heapPerByte) {
  return readInto<std::vector<std::uint8_t>>(path, [heapPerByte](std::size_t size) {
    if (heapPerByte > 0) expectHeapUse(size * heapPerByte);
  });
}

BulkInputFile readBulkInputFile(const std::string& path, std::size_t bulkPerByte) {
  return readInto<BulkVector<std::uint8_t>>(
      path, [bulkPerByte](std::size_t size) { expectBulkUse(size * bulkPerByte); });
}

std::string readFailureLine(std::string_view path, ReadFailure failure,
                            std::optional<std::uint64_t> sizeFound) {
  std::string line = printablePath(path) + " : ";
  switch (failure) {
    case ReadFailure::tooLarge: {
      const std::string limit = std::to_string(inputSizeLimit) + " bytes";
      line += "file too large (";
      line += sizeFound ? std::to_string(*sizeFound) + " bytes" : "more than " + limit;
      line += ", the limit is " + limit + ")";
      return line;
    }
    case ReadFailure::cannotRead:
      return line + "cannot read file";
    case ReadFailure::isFolder:
      return line + "is a folder, not a file";
    default:
      return line + "cannot open file";
  }
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path) {
  InputFile file = readInputFile(path);
  if (file.failure != ReadFailure::none) return std::nullopt;
  return std::move(file.bytes);
}

std::string printablePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= firstPrintable && byte != deleteCode) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      std::array<char, sizeof("\\xFF")> hex{};
      std::snprintf(hex.data(), hex.size(), "\\x%02X", byte);
      out += hex.data();
    }
  }
  return out;
}

PlacedWrite replaceOrOverwriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  const WriteResult replaced = replaceFile(path, bytes);
  if (replaced != WriteResult::cannotCreate) return {replaced, false};
  const WriteResult overwritten = overwriteFile(path, bytes);
  if (overwritten == WriteResult::cannotCreate) return {WriteResult::cannotCreate, false};
  return {overwritten, true};
}

bool writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  return replaceFile(path, bytes) == WriteResult::written;
}

WriteResult replaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  return platform::replaceFile(path, bytes);
}

WriteResult overwriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  return platform::overwriteFile(path, bytes);
}

}  // namespace runtime
