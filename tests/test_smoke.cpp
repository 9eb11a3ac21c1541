/*
 * Starts the program with no arguments, expecting exit status 0 and output beginning with the
 * version banner.
 */
#include <gtest/gtest.h>

#include "support/run.h"
#include "support/dbf_builder.h"

TEST(Smoke, UsageWithoutArguments) {
    TempDir d;
    RunResult r = run_quiltab({}, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("QUIL Command Line utility. Version 1.20\n", 0), 0u);
}
