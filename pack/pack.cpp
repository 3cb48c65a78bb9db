/*
 * Runs one tracepack conversion. run parses and echoes the command line, reads the named file and
 * passes its bytes to runOnInput, which picks a path by the first byte: an OC3 marker goes to
 * copyOc3, anything else to convertSor. convertSor either restores the OC3 file embedded after an
 * OCP tag, or walks the Map block, reads and reports the SOR fields and builds the OC3 record.
 * Every step takes one RunOutcome by value, appends its report lines to the output and, on
 * success, attaches the PSin bytes through writePsin as the last step.
 */
#include "pack/pack.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "formats/bytes/byte_reader.h"
#include "runtime/file_io.h"
#include "runtime/file_list.h"
#include "formats/oc3/oc3_format.h"
#include "runtime/program_info.h"
#include "runtime/psin_path.h"
#include "formats/sor/sor_format.h"
#include "formats/bytes/text.h"
#include "pack/help_text.h"
#include "pack/map_report.h"
#include "pack/oc3_writer.h"
#include "pack/sor_fields.h"
#include "pack/supplier.h"

namespace pack {

namespace {

// The heap a conversion takes per byte of its SOR file: the file, its raw
// samples, the encoded points and the OC3 bytes.
constexpr std::size_t heapBytesPerInputByte = 6;

using formats::line;

// Resetting the file means a refused outcome never carries bytes to write, whatever was attached
// before.
runtime::RunOutcome refuse(runtime::RunOutcome outcome, const std::string& message) {
  line(outcome.output, message);
  outcome.status = runtime::refusedStatus;
  outcome.file.reset();
  return outcome;
}

// Only attaches the bytes, the target path and the line to print if the write fails; nothing is
// written here.
void writePsin(runtime::RunOutcome& outcome, std::vector<std::uint8_t> bytes) {
  const std::string psin = runtime::psinPath();
  // The viewer's folder may allow writing its PSin but no new file beside it.
  outcome.file = runtime::FileOutput{psin, std::move(bytes),
                                     runtime::printablePath(psin) + " : cannot write file\n", true};
}

// True when `path` names the PSin file itself.
bool isPsin(const std::string& path) { return runtime::sameFile(path, runtime::psinPath()); }

// An input whose first byte is the OC3 marker is copied whole.
runtime::RunOutcome copyOc3(runtime::RunOutcome outcome, const std::string& path,
                            std::vector<std::uint8_t> data) {
  line(outcome.output,
       "OC3 file!      " + runtime::printablePath(runtime::psinPath()) + " is the output SOR file");
  line(outcome.output, "OC3 file!      " + runtime::printablePath(path) + " is the input OC3 file");
  // The status is set before the PSin check, so an input that is PSin itself still ends with
  // status 4, but with no file attached.
  outcome.status = oc3CopiedStatus;
  // Copying PSin onto itself would change nothing: the file stays as it is.
  if (!isPsin(path)) writePsin(outcome, std::move(data));
  return outcome;
}

// A SOR file written by traceunpack: its OCParams block, at fixed offsets,
// holds the OC3 file it was made from.
runtime::RunOutcome restoreEmbeddedOc3(runtime::RunOutcome outcome, const std::string& path,
                                       const formats::ByteReader& file) {
  // The block size is read at a fixed offset, not through the Map block; an empty result means the
  // file ends before that field.
  const auto blockSize = file.i32le(formats::ocParamsSizeOffset);
  if (!blockSize) {
    return refuse(std::move(outcome),
                  runtime::printablePath(path) + " : file ends inside the Map block");
  }
  // The stored size counts the block id, so the embedded file is the size minus the id. Both
  // values are 64-bit, so a negative or huge stored size cannot wrap, and available is 0 when the
  // file ends before the embedded data.
  const std::int64_t length = static_cast<std::int64_t>(*blockSize) - formats::ocParamsIdSize;
  const std::int64_t available = std::max<std::int64_t>(0, file.size() - formats::embeddedOc3);
  if (length < 0 || available < length) {
    return refuse(std::move(outcome),
                  runtime::printablePath(path) + " : embedded OC3 file incomplete");
  }
  std::vector<std::uint8_t> oc3;
  // A length of 0 gives an empty PSin. The check above keeps the span inside the file, so its
  // result is used without a test.
  if (length > 0) {
    const auto bytes = file.span(formats::embeddedOc3, length);
    oc3.assign(bytes->begin(), bytes->end());
  }
  outcome.status = embeddedOc3Status;
  writePsin(outcome, std::move(oc3));
  return outcome;
}

// Any input that is not OC3: report it and convert it to OC3.
runtime::RunOutcome convertSor(runtime::RunOutcome outcome, const std::string& path,
                               const formats::ByteReader& file) {
  std::string& out = outcome.output;
  // These two lines come before any SOR parsing, so even a refused SOR input shows them.
  line(out, "OK to here");
  line(out, std::to_string(file.size()));

  const Supplier supplier = detectSupplier(file);
  if (supplier.code != noSupplier) line(out, std::string(supplier.message));
  // An OCP tag skips the Map walk: the embedded file sits at fixed offsets.
  if (supplier.code == ocpSupplier) return restoreEmbeddedOc3(std::move(outcome), path, file);

  const formats::MapWalk map = formats::walkMap(file);
  // The Map lines are added before the failure check, so a refusal still shows the part of the
  // block that was read.
  out += mapReport(map);
  if (map.failure) {
    return refuse(std::move(outcome),
                  runtime::printablePath(path) + " : " + map.failure.describe());
  }

  // The supplier decides the layout and the supplier-specific scaling; the Map walk gives where
  // the two blocks start.
  const FieldsSource source{supplier.code, supplier.oldLayout, map.fxdParamsOffset,
                            map.dataPtsOffset};
  const FieldsRead fields = readSorFields(file, source);
  out += reportSorFields(fields);
  // Too many points is checked before the other failures. It gets its own status, its message goes
  // to errorOutput with the raw path rather than the printable one, and no refusal line is added.
  if (fields.failure.kind == formats::SorFailureKind::tooManyPoints) {
    outcome.status = tooManyPointsStatus;
    outcome.errorOutput = path + " : " + fields.failure.describe() + "\n";
    return outcome;
  }
  if (fields.failure) {
    return refuse(std::move(outcome),
                  runtime::printablePath(path) + " : " + fields.failure.describe());
  }

  const Oc3Record record = makeOc3Record(fields.fields, supplier.code);
  out += derivedValuesReport(record, fields.fields);
  outcome.status = sorConvertedStatus;
  writePsin(outcome, oc3FileBytes(record));
  return outcome;
}

}  // namespace

runtime::RunOutcome run(std::span<const std::string> args) {
  auto line = runtime::parseConverterCommandLine(args, "tracepack", helpText());
  // A parser answer is a complete outcome and is returned without the command-line echo.
  if (line.answer) return std::move(*line.answer);
  runtime::RunOutcome outcome;
  std::string& out = outcome.output;
  out = runtime::commandLineEcho(args);

  // Further operands are only echoed.
  if (line.operands.empty()) {
    return refuse(std::move(outcome), "usage: tracepack <trace file>");
  }
  const std::string& path = line.operands.front();
  runtime::InputFile input = runtime::readInputFile(path, heapBytesPerInputByte);
  if (input.failure != runtime::ReadFailure::none) {
    return refuse(std::move(outcome), runtime::readFailureLine(path, input));
  }
  return runOnInput(std::move(outcome), path, std::move(input.bytes));
}

runtime::RunOutcome runOnInput(runtime::RunOutcome outcome, const std::string& path,
                               std::optional<std::vector<std::uint8_t>> data) {
  std::string& out = outcome.output;
  const std::string shown = runtime::printablePath(path);
  // An unreadable file and an empty one get different messages; only a non-empty file reaches the
  // marker test.
  if (!data) return refuse(std::move(outcome), shown + " : cannot open file");
  if (data->empty()) return refuse(std::move(outcome), shown + " : empty file");

  // The first byte is read as a signed 8-bit value, printed that way (byte 0xFF prints -1), and
  // compared with the OC3 format code cast the same way.
  const auto marker = static_cast<std::int8_t>((*data)[0]);
  line(out, std::to_string(marker));
  if (marker == static_cast<std::int8_t>(formats::oc3FileFormat)) {
    return copyOc3(std::move(outcome), path, std::move(*data));
  }
  line(out, "Not an OC3 file, must be a SOR file");
  const formats::ByteReader file(*data);
  return convertSor(std::move(outcome), path, file);
}

}  // namespace pack
