/*
 * Pins the text for ACCU_RET_OK to "OK", comparing characters, not pointers.
 */
#include "accu_internal.h"
#include <gtest/gtest.h>
TEST(Setup, Placeholder) {
  EXPECT_STREQ(accu_strerror(ACCU_RET_OK), "OK");
}
