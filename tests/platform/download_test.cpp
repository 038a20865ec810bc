#include "temp_dir.h"

#include "download.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kavor;

TEST(DownloadFile, CopiesAFileUrlAndKeepsTheOldFileOnFailure)
{
    test::TempDir dir;
    const auto source = dir.Path() / "raz_history.htm";
    std::ofstream(source) << "<html>Historie</html>";
    const auto target = dir.Path() / "copy.htm";
    ASSERT_TRUE(DownloadFile("file://" + source.string(), target));
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "<html>Historie</html>");

    // fehlt.htm is never created, so this download must fail while copy.htm from the first call
    // already exists.
    const auto failed = DownloadFile("file://" + (dir.Path() / "fehlt.htm").string(), target);
    EXPECT_FALSE(failed);
    EXPECT_NE(failed.Error().find("nicht geladen"), std::string::npos);
    std::ifstream again(target);
    std::string kept((std::istreambuf_iterator<char>(again)), {});
    EXPECT_EQ(kept, "<html>Historie</html>"); // the old file stays whole
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "copy.htm.part"));
}
