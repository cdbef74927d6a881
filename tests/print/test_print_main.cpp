// The printing tests as one program: the private spooler is started once, before any test
// (and so before libcups first reads where its server is), when a test that needs it runs.
#include <gtest/gtest.h>

#include "print_fixture.h"

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    use_private_cups({"Spooler", "PrintFaults"});
    return RUN_ALL_TESTS();
}
