#include "shell/HTMLHelpAPI.h"
#include "shell/common.h"

#include <gtest/gtest.h>

using namespace kavor;

TEST(Rights, LevelsPerAreaWithBlanksAndAreasOutsideTheText)
{
    struct Case
    {
        const char* rights;
        int area;
        int level;
        bool edit;
        bool admin;
    };
    const Case cases[] = {
        {"0123", 1, 0, false, false},
        {"0123", 2, 1, false, false},
        {"0123", 3, 2, true, false},
        {"0123", 4, 3, true, true},
        {"0123", 5, 0, false, false}, // beyond the text
        {"0123", 10, 0, false, false},
        {"0123", 11, 0, false, false},
        {"0123", 0, 0, false, false},
        {"3 33", 2, 0, false, false},  // a blank counts as 0
        {"44", 1, 4, true, true},      // 4 administers too
        {"AZ", 1, 0, false, false},    // not a digit: no rights, not "above 2"
        {"3333333333", 10, 3, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rights) + " area " + std::to_string(c.area));
        EXPECT_EQ(PermissionLevel(c.rights, c.area), c.level);
        EXPECT_EQ(CanEdit(c.rights, c.area), c.edit);
        EXPECT_EQ(IsAdmin(c.rights, c.area), c.admin);
    }
}

TEST(Rights, LoggedInUserAndFormLock)
{
    Login().LoginRights = "0012";
    EXPECT_EQ(PermissionLevel(AreaStammdaten), 1);
    EXPECT_FALSE(CanEdit(AreaStammdaten));
    EXPECT_TRUE(CanEdit(AreaBewegungsdaten));
    EXPECT_TRUE(FormReadOnly(Login().LoginRights, AreaStammdaten, false));
    EXPECT_FALSE(FormReadOnly(Login().LoginRights, AreaBewegungsdaten, false));
    EXPECT_TRUE(FormReadOnly(Login().LoginRights, AreaBewegungsdaten, true));
    EXPECT_STREQ(AreaNames[4], "Übersicht");
    Login() = {};
}

TEST(Help, WithoutTheLibraryHelpDoesNothingAndWithAnEntryPointCallsItAtTheContext)
{
    FreeHtmlHelpLibrary();
    EXPECT_EQ(HtmlHelpContext(HelpPersonnel), 0);
    SetApplicationHelpFile("/opt/kavor/KAVOR.chm");
    SetHelpWindowHandle(42);
    std::vector<std::tuple<std::uintptr_t, std::string, unsigned, std::uintptr_t>> calls;
    SetHtmlHelpEntry([&](std::uintptr_t w, const std::string& f, unsigned c, std::uintptr_t d) {
        calls.emplace_back(w, f, c, d);
        return std::intptr_t {7};
    });
    ShowHelpContext(HelpMasterData);
    EXPECT_EQ(CallHtmlHelp(1, 0, "andere.chm"), 7);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_tuple(std::uintptr_t {42}, std::string("/opt/kavor/KAVOR.chm"),
                                        15u, std::uintptr_t {310}));
    EXPECT_EQ(std::get<1>(calls[1]), "andere.chm");
    FreeHtmlHelpLibrary();
    EXPECT_FALSE(HtmlHelpAvailable());
}
