/*
 * A default-constructed set reports 60 entries, with slot 0 empty.
 */
#include "MeasureWF.h"
#include "TestUtil.h"
#include <gtest/gtest.h>
TEST(Container, EmptySet) { MeasureWF m; EXPECT_EQ(m.GetEntries(), 60); EXPECT_EQ(m.GetHA(0), nullptr); }
