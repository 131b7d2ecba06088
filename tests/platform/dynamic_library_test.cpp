/*
 * Opens the C math library by name, calls cos through a looked-up pointer, and checks that a
 * lookup gives null for an unknown name, after Close and after a failed Open.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(DynamicLibrary, FindsAndCallsASymbol) {
  DynamicLibrary math;
  ASSERT_TRUE(math.Open("libm.so.6")) << math.Error();
  EXPECT_TRUE(math.IsOpen());
  EXPECT_TRUE(math.Error().empty());
  using CosFunction = double (*)(double);
  // Symbol returns an untyped address, so the cast must match the real signature of cos.
  const auto cosine = reinterpret_cast<CosFunction>(math.Symbol("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(math.Symbol("no_such_symbol_here"), nullptr);
  // From here on cosine must not be called, as its library may be unmapped.
  math.Close();
  EXPECT_FALSE(math.IsOpen());
  EXPECT_EQ(math.Symbol("cos"), nullptr);
}

TEST(DynamicLibrary, MissingLibraryFailsWithAReasonNamingIt) {
  DynamicLibrary missing;
  EXPECT_FALSE(missing.Open("libbrt_missing_for_test.so"));
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_NE(missing.Error().find("libbrt_missing_for_test.so"), std::string::npos)
      << missing.Error();
  EXPECT_EQ(missing.Symbol("cos"), nullptr);
  // A later success clears the old reason.
  ASSERT_TRUE(missing.Open("libm.so.6"));
  EXPECT_TRUE(missing.Error().empty());
}

}  // namespace
}  // namespace platform
