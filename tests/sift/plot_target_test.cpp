// --plot and --trace never destroy an input or a file they did not write:
// each refusal leaves a real SOR input byte for byte as it was and writes
// nothing; with several inputs --plot draws one picture per input into a
// folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "sift/app/output_target.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// A real sample when present, else the bundled example (a complete SOR file).
fs::path realSor() {
  // Only the first real sample is used, so every test that calls this copies the same bytes.
  const auto samples = testsupport::sampleFiles();
  return samples.empty() ? fs::path(TRACE_EXAMPLES_DIR) / "demo.sor" : samples.front();
}

// One refused command line: name becomes the test's name, args are passed to the program run
// inside the fixture's folder, and error is the message expected after the "tracesift: " prefix.
struct Refusal {
  const char* name;
  std::vector<std::string> args;  // in a folder holding a.sor, b.sor, other.svg, other.csv
  std::string error;
};

// Lets googletest show a failing case by its name rather than by dumping the struct's fields.
void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

// Before each case, the fixture fills a fresh folder with two copies of a real SOR file and two
// small files the program did not write, so every refusal can be checked against four files whose
// bytes are known.
class PlotRefusals : public testing::TestWithParam<Refusal> {
 protected:
  void SetUp() override {
    sor_ = testsupport::readBytes(realSor());
    testsupport::writeBytes(dir_ / "a.sor", sor_);
    testsupport::writeBytes(dir_ / "b.sor", sor_);
    testsupport::writeBytes(dir_ / "other.svg", other_);
    testsupport::writeBytes(dir_ / "other.csv", other_);
  }
  testsupport::TempDir dir_;
  std::vector<std::uint8_t> sor_;
  // Short SVG text that the program must treat as a file it did not write. The ExistingFileNotOurs
  // and TraceOverAFileNotOurs cases expect that refusal for other.svg and other.csv.
  const std::vector<std::uint8_t> other_ = {'<', 's', 'v', 'g', '/', '>', '\n'};
};

TEST_P(PlotRefusals, WriteNothingAndLeaveTheInputsAlone) {
  // The folder is the working directory, so every relative name in args, such as a.sor or
  // pictures/, resolves against the four prepared files.
  const auto run = testsupport::runProgram(TRACESIFT_EXE, GetParam().args, dir_.path());
  // Every refusal ends with status 2, prints nothing on standard output and writes exactly one
  // error line.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errors, "tracesift: " + GetParam().error + "\n");
  EXPECT_EQ(testsupport::readBytes(dir_ / "a.sor"), sor_);
  EXPECT_EQ(testsupport::readBytes(dir_ / "b.sor"), sor_);
  EXPECT_EQ(testsupport::readBytes(dir_ / "other.svg"), other_);
  EXPECT_EQ(testsupport::readBytes(dir_ / "other.csv"), other_);
  // The folder must still hold exactly the four prepared files: nothing was created, not even the
  // pictures/ folder of TwoInputsOnePictureName, whose two inputs a.sor and ./a.sor both map to
  // pictures/a.svg.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 4);
}

// The name generator turns each case's name into the test's suffix, so each name must be unique
// and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Tracesift, PlotRefusals,
    testing::Values(
        Refusal{"SecondInputTakenForTheTarget",
                {"--plot", "a.sor", "b.sor"},
                "--plot a.sor: give a name ending in .svg; nothing written"},
        Refusal{"OtherFormatSuffix",
                {"--plot", "out.png", "a.sor"},
                "--plot out.png: give a name ending in .svg; nothing written"},
        Refusal{"NoSuffix", {"a.sor", "--plot=out"}, "--plot out: give a name ending in .svg; "
                                                     "nothing written"},
        Refusal{"ExistingFileNotOurs",
                {"--plot", "other.svg", "a.sor"},
                "--plot other.svg: an existing file that tracesift did not write; nothing written"},
        Refusal{"SeveralInputsOneFile",
                {"--plot", "new.svg", "a.sor", "b.sor"},
                "--plot with several files needs a folder (--plot DIR/)"},
        Refusal{"TwoInputsOnePictureName",
                {"--plot", "pictures/", "a.sor", "./a.sor"},
                "--plot pictures/a.svg: a.sor and ./a.sor would both be drawn there; "
                "nothing written"},
        Refusal{"TraceOverTheInput",
                {"--trace", "a.sor", "a.sor"},
                "a.sor : refused: the trace is written to a new .csv or .tsv file, never over "
                "the input"},
        Refusal{"TraceOverAFileNotOurs",
                {"a.sor", "--trace=other.csv"},
                "--trace other.csv: an existing file that tracesift did not write; nothing "
                "written"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The file trace.svg holds SOR bytes and is given both as the --plot target and as the input. Its
// .svg suffix must not make it a target; it is refused as an input, and its bytes stay unchanged.
TEST(PlotTarget, AnInputNamedLikeAPictureIsNeverTheTarget) {
  const testsupport::TempDir dir;
  const auto sor = testsupport::readBytes(realSor());
  testsupport::writeBytes(dir / "trace.svg", sor);
  const auto run = testsupport::runProgram(TRACESIFT_EXE, {"--plot", "trace.svg", "trace.svg"},
                                           dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "tracesift: --plot trace.svg: that is an input file; nothing written\n");
  EXPECT_EQ(testsupport::readBytes(dir / "trace.svg"), sor);
}

// The input is the folder "in" and the target "out/" is a folder that does not exist yet. Each
// picture takes its input's stem with .svg, so B.SOR gives B.svg.
TEST(PlotTarget, FolderGetsOnePicturePerInputAndReplacesOnlyItsOwn) {
  const testsupport::TempDir dir;
  const auto sor = testsupport::readBytes(realSor());
  fs::create_directory(dir / "in");
  testsupport::writeBytes(dir / "in" / "a.sor", sor);
  testsupport::writeBytes(dir / "in" / "B.SOR", sor);
  // On the second pass out/a.svg and out/B.svg already exist. They are recognised as the program's
  // own pictures, so they are replaced and the run still ends with status 0.
  for (int pass = 0; pass < 2; ++pass) {  // the second run replaces its own pictures
    const auto run = testsupport::runProgram(TRACESIFT_EXE, {"--plot", "out/", "in"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(sift::isOurPicture(testsupport::readBytes(dir / "out" / "a.svg")));
    EXPECT_TRUE(sift::isOurPicture(testsupport::readBytes(dir / "out" / "B.svg")));
  }
  // Exactly two files after both passes: the second run replaced the pictures rather than adding
  // new ones.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2);
  EXPECT_EQ(testsupport::readBytes(dir / "in" / "a.sor"), sor);
}

// isOurPicture must reject a SOR file, a plain SVG document the program did not write, and empty
// bytes.
TEST(PlotTarget, RecognisesOnlyItsOwnPictures) {
  const auto bytes = [](std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  EXPECT_FALSE(sift::isOurPicture(testsupport::readBytes(realSor())));
  EXPECT_FALSE(sift::isOurPicture(bytes("<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n")));
  EXPECT_FALSE(sift::isOurPicture(bytes("")));
}

}  // namespace
