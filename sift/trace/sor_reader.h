// The analyser's SOR trace reader.
//
// Recognises the instrument supplier from a three-letter tag near the start of
// the file, walks the Map to the FxdParams and DataPts blocks, takes the few
// acquisition parameters the analysis needs and turns the DataPts samples into
// a trace in dB relative to its highest level. Input the reader cannot use is
// refused with its failure and that failure's line; the reader itself never
// prints or exits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/bytes/byte_reader.h"
#include "formats/sor/sor_blocks.h"
#include "formats/sor/sor_file.h"
#include "sift/trace/load_failure.h"
#include "sift/trace/trace.h"

namespace sift {

// The supplier tags this reader knows, in scan order; a tag's code is its
// position in this table plus one.
inline constexpr std::string_view supplierTags[] = {"OCP", "Exf", "Yok", "Noy",
                                                    "GNN", "Kin", "vel"};
inline constexpr std::int32_t yokogawaCode = 3;    // "Yok"
inline constexpr std::int32_t noyesCode = 4;       // "Noy": 1995 layout
inline constexpr std::int32_t netTestCode = 5;     // "GNN": 1995 layout
inline constexpr std::int32_t kingfisherCode = 6;  // "Kin"

struct SupplierTag {
  std::int32_t supplierCode = 0;  // 0: no tag found
  bool oldLayout = false;         // FxdParams / DataPts in the 1995 layout ("Noy", "GNN")
};

// The first supplier tag starting at byte 0 .. 996 of the file.
[[nodiscard]] SupplierTag findSupplierTag(const formats::ByteReader& file);

enum class LoadStatus {
  ok,
  refused,        // unreadable or truncated input; `message` says why
  tooManyPoints,  // more than 512000 points; nothing was appended; `message` says so
};

struct LoadResult {
  LoadStatus status = LoadStatus::ok;
  LoadFailure failure;  // unless ok: why
  std::string message;  // unless ok: loadFailureLine of `failure`
  // Working values of the read, kept for inspection.
  SupplierTag supplier;
  bool version200Map = false;
  std::int32_t fxdParamsOffset = 0;
  std::int32_t dataPtsOffset = 0;
};

// Reads one SOR file into its eight TraceInfo members and a sample sequence.
class ripSor {
 public:
  // `name` only labels the messages. Converted samples are appended to
  // `samples`, which is left untouched when the read is refused.
  LoadResult readSor(std::string_view name, const formats::SorFile& file, TraceSamples& samples);

  std::int32_t numPts = 0;
  std::int32_t rangeKm = 0;
  std::int32_t distanceUnit = 1;
  std::uint16_t pulsewidth = 0;
  std::uint16_t wavelength = 0;
  float resolution = 0.0F;
  float backscatter = 0.0F;
  float ior = 0.0F;

 private:
  // The acquisition values the analysis uses, from the stored fields.
  void takeAcquisition(const formats::FxdParams& fxd, std::int32_t supplierCode);
};

// Reads the SOR file `path` into `info` and `samples`.
[[nodiscard]] LoadResult loadTrace(const std::string& path, TraceInfo& info, TraceSamples& samples);

// The same for a file already parsed; `name` labels the messages.
[[nodiscard]] LoadResult loadTrace(std::string_view name, const formats::SorFile& file,
                                   TraceInfo& info, TraceSamples& samples);

// The same for a file in memory, not parsed yet.
[[nodiscard]] LoadResult loadTrace(std::string_view name, std::span<const std::uint8_t> file,
                                   TraceInfo& info, TraceSamples& samples);

}  // namespace sift
