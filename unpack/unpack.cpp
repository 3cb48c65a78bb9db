/*
 * Drives one traceunpack run: run parses the command line, echoes it, picks the SOR output name
 * and reads PSin, then hands the bytes to runOnPsin. runOnPsin checks the PSin length, decodes the
 * OC3 header, converts the trace area into SOR points and builds the SOR file with the whole PSin
 * embedded. Every refusal goes through refuse, which keeps the echo already in the output and adds
 * one line. The report lists block progress, sizes and headerLines; the file is written after that
 * report, and the checksum is printed only after the write.
 */
#include "unpack/unpack.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string_view>
#include <type_traits>

#include "runtime/file_io.h"
#include "runtime/file_list.h"
#include "formats/bytes/numeric.h"
#include "runtime/program_info.h"
#include "runtime/psin_path.h"
#include "formats/sor/sor_format.h"
#include "unpack/header_transfer.h"
#include "unpack/help_text.h"
#include "unpack/sor_record.h"
#include "unpack/sor_writer.h"
#include "unpack/trace_points.h"

namespace unpack {

namespace {

// The heap a conversion takes per byte of its PSin: the PSin, the unpacked
// samples, their magnitudes and points, and the SOR file bytes.
constexpr std::size_t heapBytesPerPsinByte = 5;

// The largest PSin whose OCParams size and file length still fit the SOR
// file's signed 32-bit sizes.
constexpr std::int64_t maxPsinLength =
    std::numeric_limits<std::int32_t>::max() - formats::embeddedOc3 - formats::cksumBlockSize;

// Fields held signed that the report prints as unsigned 32-bit values.
bool printedUnsigned(std::string_view name) {
  // A stored -1 in any of these fields prints as 4294967295.
  return name == "range" || name == "nav" || name == "soa" || name == "start_pt" ||
         name == "noise_avg";
}

// The status is refusedStatus, and the reason line always ends with a newline.
runtime::RunOutcome refuse(std::string output, std::string_view line) {
  runtime::RunOutcome outcome;
  outcome.status = runtime::refusedStatus;
  outcome.output = std::move(output);
  outcome.output += line;
  outcome.output += '\n';
  return outcome;
}

}  // namespace

std::string headerLines(const formats::Oc3Header& header) {
  std::ostringstream out;
  // The generic lambda is instantiated once per field type; position and byte-order arguments are
  // ignored because only names and values are printed.
  forEachOc3Field(
      header, [&out](std::string_view name, int, int, formats::Oc3ByteOrder, const auto& value) {
        using T = std::decay_t<decltype(value)>;
        out << name << ' ';
        // Floats go through formatNumber rather than the stream's default float formatting.
        if constexpr (std::is_same_v<T, float>) {
          out << formats::formatNumber(static_cast<double>(value));
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          if (printedUnsigned(name)) {
            out << static_cast<std::uint32_t>(value);
          } else {
            out << value;
          }
        } else {
          out << value;
        }
        out << '\n';
      });
  return out.str();
}

runtime::RunOutcome run(std::span<const std::string> args) {
  auto line = runtime::parseConverterCommandLine(args, "traceunpack", helpText());
  // A set answer, such as the help text, ends the run before any echo is built.
  if (line.answer) return std::move(*line.answer);
  std::string output = runtime::commandLineEcho(args);
  // Further operands are only echoed.
  if (line.operands.empty()) return refuse(std::move(output), "usage: traceunpack <output.sor>");
  const std::string& outputPath = line.operands.front();

  // PSin is read once: the same bytes are measured, parsed and embedded.
  const std::string psin = runtime::psinPath();
  // The SOR file never takes the place of the exchange file it is made from.
  if (runtime::sameFile(outputPath, psin)) {
    return refuse(std::move(output), runtime::printablePath(outputPath) +
                                         " : is PSin itself, the input; the SOR file needs another name");
  }
  // The per-byte heap factor is passed along with the path; any read failure is reported against
  // psin, not the output path.
  runtime::InputFile input = runtime::readInputFile(psin, heapBytesPerPsinByte);
  if (input.failure != runtime::ReadFailure::none) {
    return refuse(std::move(output), runtime::readFailureLine(psin, input));
  }
  return runOnPsin(std::move(output), outputPath, psin, std::move(input.bytes));
}

runtime::RunOutcome runOnPsin(std::string output, const std::string& outputPath,
                              const std::string& psin,
                              const std::optional<std::vector<std::uint8_t>>& oc3) {
  const std::string shownPsin = runtime::printablePath(psin);
  if (!oc3) return refuse(std::move(output), shownPsin + " : cannot open file");
  const auto length = static_cast<std::int64_t>(oc3->size());
  // A file exactly oc3HeaderSize bytes long passes and gets an empty trace area.
  if (length < formats::oc3HeaderSize) {
    return refuse(std::move(output), shownPsin + " : " + std::to_string(length) +
                                         " bytes, shorter than an OC3 header");
  }
  // The bound keeps the embedded PSin plus the checksum block within the SOR file's signed 32-bit
  // sizes.
  if (length > maxPsinLength) {
    return refuse(std::move(output),
                  shownPsin + " : " + std::to_string(length) + " bytes, too large for a SOR file");
  }

  const std::span<const std::uint8_t> bytes(*oc3);
  const formats::Oc3Header header = formats::decodeOc3Header(bytes.first<formats::oc3HeaderSize>());
  // The area is the bytes after the header, capped at traceAreaSize; if only 100 bytes follow the
  // header, the span is 100 bytes, and positions without a sample get magnitude 0.
  const auto traceArea = bytes.subspan(
      formats::oc3HeaderSize,
      static_cast<std::size_t>(std::min(length - formats::oc3HeaderSize, traceAreaSize)));
  SorRecord record;
  record.dataPts.points = convertTrace(header, traceArea);
  transferHeader(header, record);
  // All of the PSin bytes, header included, go to buildSorFile to be embedded.
  SorFile sor = buildSorFile(record, bytes);

  output += blockProgressLines(record, sor.blockSizes);
  output += sizeLines(sor.blockSizes, length);
  output += headerLines(header);
  runtime::RunOutcome outcome;
  outcome.status = completedStatus;
  outcome.output = std::move(output);
  // The file is not written here; the caller writes it and prints the carried error line if it
  // cannot be opened.
  outcome.file = runtime::FileOutput{outputPath, std::move(sor.bytes),
                                     runtime::printablePath(outputPath) + " : cannot open file\n"};
  // The checksum is printed only once the file has been written.
  outcome.outputAfterWrite = std::to_string(sor.checksum) + "\n";
  return outcome;
}

}  // namespace unpack
