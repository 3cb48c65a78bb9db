#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/demo_trace.h"
#include "tests/support/test_files.h"

namespace {

// examples/demo.sor is committed for the quick start; it must stay what the
// builder makes (regenerate with make_example_sor when the builder changes).
TEST(ExampleFile, IsWhatTheSyntheticBuilderMakes) {
  const auto path = std::filesystem::path(TRACE_EXAMPLES_DIR) / "demo.sor";
  EXPECT_EQ(testsupport::readBytes(path), testsupport::demoSor());
}

}  // namespace
