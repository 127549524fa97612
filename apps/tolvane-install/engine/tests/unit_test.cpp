#include <gtest/gtest.h>

#include "engine.h"

TEST(Placeholder, Builds) { SUCCEED(); }
