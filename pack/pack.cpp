#include "pack/pack.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "formats/byte_reader.h"
#include "formats/file_io.h"
#include "formats/oc3_format.h"
#include "formats/platform.h"
#include "formats/program_info.h"
#include "formats/psin_path.h"
#include "formats/sor_format.h"
#include "formats/text.h"
#include "pack/help_text.h"
#include "pack/map_report.h"
#include "pack/oc3_writer.h"
#include "pack/sor_fields.h"
#include "pack/supplier.h"

namespace pack {

namespace {

using formats::line;

formats::RunOutcome refuse(formats::RunOutcome outcome, const std::string& message) {
  line(outcome.output, message);
  outcome.status = formats::refusedStatus;
  outcome.file.reset();
  return outcome;
}

void writePsin(formats::RunOutcome& outcome, std::vector<std::uint8_t> bytes) {
  const std::string psin = formats::psinPath();
  outcome.file = formats::FileOutput{psin, std::move(bytes),
                                     formats::printablePath(psin) + " : cannot write file\n"};
}

// True when `path` names the PSin file itself.
bool isPsin(const std::string& path) {
  std::error_code ec;
  return std::filesystem::equivalent(formats::platform::nativePath(path),
                                     formats::platform::nativePath(formats::psinPath()), ec) &&
         !ec;
}

// An input whose first byte is the OC3 marker is copied whole.
formats::RunOutcome copyOc3(formats::RunOutcome outcome, const std::string& path,
                            std::vector<std::uint8_t> data) {
  line(outcome.output,
       "OC3 file!      " + formats::printablePath(formats::psinPath()) + " is the output SOR file");
  line(outcome.output, "OC3 file!      " + formats::printablePath(path) + " is the input OC3 file");
  outcome.status = oc3CopiedStatus;
  // Copying PSin onto itself would change nothing: the file stays as it is.
  if (!isPsin(path)) writePsin(outcome, std::move(data));
  return outcome;
}

// A SOR file written by traceunpack: its OCParams block, at fixed offsets,
// holds the OC3 file it was made from.
formats::RunOutcome restoreEmbeddedOc3(formats::RunOutcome outcome, const std::string& path,
                                       const formats::ByteReader& file) {
  const auto blockSize = file.i32le(formats::ocParamsSizeOffset);
  if (!blockSize) {
    return refuse(std::move(outcome),
                  formats::printablePath(path) + " : file ends inside the Map block");
  }
  const std::int64_t length = static_cast<std::int64_t>(*blockSize) - formats::ocParamsIdSize;
  const std::int64_t available = std::max<std::int64_t>(0, file.size() - formats::embeddedOc3);
  if (length < 0 || available < length) {
    return refuse(std::move(outcome),
                  formats::printablePath(path) + " : embedded OC3 file incomplete");
  }
  std::vector<std::uint8_t> oc3;
  if (length > 0) {
    const auto bytes = file.span(formats::embeddedOc3, length);
    oc3.assign(bytes->begin(), bytes->end());
  }
  outcome.status = embeddedOc3Status;
  writePsin(outcome, std::move(oc3));
  return outcome;
}

// Any input that is not OC3: report it and convert it to OC3.
formats::RunOutcome convertSor(formats::RunOutcome outcome, const std::string& path,
                               const formats::ByteReader& file) {
  std::string& out = outcome.output;
  line(out, "OK to here");
  line(out, std::to_string(file.size()));

  const Supplier supplier = detectSupplier(file);
  if (supplier.code != noSupplier) line(out, std::string(supplier.message));
  if (supplier.code == ocpSupplier) return restoreEmbeddedOc3(std::move(outcome), path, file);

  const formats::MapWalk map = formats::walkMap(file);
  out += mapReport(map);
  if (map.failure) {
    return refuse(std::move(outcome),
                  formats::printablePath(path) + " : " + map.failure.describe());
  }

  const FieldsSource source{supplier.code, supplier.oldLayout, map.fxdParamsOffset,
                            map.dataPtsOffset};
  const FieldsRead fields = readSorFields(file, source);
  out += reportSorFields(fields);
  if (fields.failure.kind == formats::SorFailureKind::tooManyPoints) {
    outcome.status = tooManyPointsStatus;
    outcome.errorOutput = path + " : " + fields.failure.describe() + "\n";
    return outcome;
  }
  if (fields.failure) {
    return refuse(std::move(outcome),
                  formats::printablePath(path) + " : " + fields.failure.describe());
  }

  const Oc3Record record = makeOc3Record(fields.fields, supplier.code);
  out += derivedValuesReport(record, fields.fields);
  outcome.status = sorConvertedStatus;
  writePsin(outcome, oc3FileBytes(record));
  return outcome;
}

}  // namespace

formats::RunOutcome run(std::span<const std::string> args) {
  if (auto answer = formats::answerStandardOption(args, "tracepack", helpText())) return *answer;
  formats::RunOutcome outcome;
  std::string& out = outcome.output;
  out = formats::commandLineEcho(args);

  if (args.size() < 2) {
    return refuse(std::move(outcome), "usage: tracepack <trace file>");
  }
  formats::InputFile input = formats::readInputFile(args[1]);
  if (input.failure != formats::ReadFailure::none) {
    return refuse(std::move(outcome), formats::readFailureLine(args[1], input));
  }
  return runOnInput(std::move(outcome), args[1], std::move(input.bytes));
}

formats::RunOutcome runOnInput(formats::RunOutcome outcome, const std::string& path,
                               std::optional<std::vector<std::uint8_t>> data) {
  std::string& out = outcome.output;
  const std::string shown = formats::printablePath(path);
  if (!data) return refuse(std::move(outcome), shown + " : cannot open file");
  if (data->empty()) return refuse(std::move(outcome), shown + " : empty file");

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
