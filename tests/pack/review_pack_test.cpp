// Conversion edge cases of tracepack found in review.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/byte_reader.h"
#include "formats/sor_format.h"
#include "pack/pack.h"
#include "tests/support/synthetic_sor.h"
#include "tests/support/test_files.h"

namespace {

// A trace of 0 points reads nothing after its point count, so a file that
// ends right after the count is converted (header only), in both layouts.
TEST(PackReview, ZeroPointsNeedNothingAfterTheCount) {
  testsupport::TempDir dir;
  testsupport::ScopedPsinPath psin(dir / "PSin");
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "1995" : "2.00");
    testsupport::SorSpec s;
    s.supplier = old ? "GNN" : "Exfo";
    s.oldLayout = old;
    s.mapHeader200 = !old;
    auto file = testsupport::buildSor(s);
    const auto walk = formats::walkMap(formats::ByteReader(file));
    ASSERT_EQ(walk.failure.kind, formats::SorFailureKind::none);
    file.resize(static_cast<std::size_t>(walk.dataPtsOffset) + (old ? 4U : 12U));

    const auto input = dir / "zero.sor";
    testsupport::writeBytes(input, file);
    const std::vector<std::string> args = {"tracepack", input.string()};
    const auto outcome = pack::run(args);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    ASSERT_TRUE(outcome.file);
    EXPECT_EQ(outcome.file->bytes.size(), 111U);
    EXPECT_TRUE(
        outcome.output.ends_with("\nnumPts 0\nIOR FINAL  1.4682\nRESOLUTION 489738\n"
                                 "start_pt 0\nnoiseFloor 0\n"))
        << outcome.output;
  }
}

}  // namespace
