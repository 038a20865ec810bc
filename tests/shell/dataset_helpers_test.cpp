/*
 * Tests the dataset helpers that open, append, edit, post and close a table while normalizing its
 * fields. On a post, a date holding 0 or 0.5 is stored empty and an empty logical field is stored
 * as false. A subscriber counts AfterPost events to show that each save posts exactly once.
 */
#include "test_database.h"

#include "db/table.h"
#include "shell/adsutils.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::TestDatabase;

TEST(PostNormalized, EmptyLogicalsBecomeFalseAndZeroDatesEmpty)
{
    auto db = TestDatabase::Create();
    db::Table t(db.Connection(), "prs_main.adt");
    int posts = 0;
    // Only AfterPost events add one to the count.
    t.Subscribe([&](db::Dataset&, db::DatasetEvent e, db::Field*) {
        posts += e == db::DatasetEvent::AfterPost;
    });
    EnsureOpen(t);
    AppendNormalized(t); // nothing to post yet: just a new row
    t.FieldByName("PersNr").SetAsInteger(1);
    t.FieldByName("Eintritt").SetAsFloat(0); // the zero date
    // Half a day past the zero date, and still stored empty.
    t.FieldByName("Geburtsdatum").SetAsFloat(0.5);
    PostNormalized(t);
    EXPECT_EQ(posts, 1) << "one save is one post: one change-log entry, one unit";
    EXPECT_TRUE(t.FieldByName("Eintritt").IsNull());
    EXPECT_TRUE(t.FieldByName("Geburtsdatum").IsNull());
    EXPECT_FALSE(t.FieldByName("Aktiv").IsNull());
    EXPECT_FALSE(t.FieldByName("Aktiv").AsBoolean());

    posts = 0;
    // Puts the open row into edit state for the change below.
    EnsureEdit(t);
    t.FieldByName("Name").SetAsString("Kühn");
    PostNormalized(t); // no zero date: one post
    EXPECT_EQ(posts, 1);
    PostNormalized(t); // browse: nothing
    EXPECT_EQ(posts, 1);

    EnsureEdit(t);
    t.FieldByName("Name").SetAsString("Arndt");
    // The pending edit is posted before the close, so the reopened table shows the new name.
    CloseNormalized(t);
    EXPECT_FALSE(t.Active());
    EnsureOpen(t);
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Arndt");
    CloseNormalized(t);
    CloseNormalized(t); // closed: left alone
}
