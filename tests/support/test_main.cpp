// The logic tests' main: the C library's locale comes from the environment, as Qt sets it in the
// program, so a run under LANG=de_DE.UTF-8 reads and writes numbers as a German desktop would.
#include <clocale>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
