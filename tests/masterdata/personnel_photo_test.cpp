// The photo of a person in the personnel window goes through the program's bounded decoder: a
// small JPEG of hundreds of refinement scans over 4000 x 3000 pixels, which a general decoder
// took half a minute to load and seconds to show each time, is refused at once with its reason
// when loaded and when shown, and the window shows the person meanwhile.
#include "masterdata/windows/PStamm.h"

#include "test_database.h"

#include "db/table.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/zugang.h"

#include "picture_samples.h"
#include "ui_test_support.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <fstream>
#include <memory>

using namespace kavor;
using namespace kavor::masterdata;
using kavor::test::At;

namespace {

// 401 scans over 187,500 blocks: beyond the scans a decode may go over, in 35 KB.
std::vector<std::uint8_t> ManyScanPhoto()
{
    return test::RefinementJpeg(4000, 3000, 40, 9);
}

std::vector<std::uint8_t> SmallPng()
{
    return test::GreyPng(40, 30);
}

// Hangs only: the refusals are at once, the decoder this replaced took 20 s and more.
constexpr qint64 GuardMs = 5000;

} // namespace

class PersonnelPhotoTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settings;

private slots:
    void initTestCase()
    {
        test::IsolateUserSettings(m_settings.path());
        Login().LoginPersNr = 7;
        Login().LoginRights = "3333333333";
    }

    void ALoadedPhotoBeyondTheBoundsIsRefusedAtOnceWithItsReason()
    {
        auto db = test::TestDatabase::Create();
        db.WithPerson(3, "Meier");
        dialogs::Recorder shown;
        TFormPStamm form(db.Connection(), [] { return At("2026-03-02 10:00"); });
        form.ApplyPersonnelFilter();
        QVERIFY(form.Table().FindKey({3}));

        QTemporaryDir dir;
        struct Case
        {
            const char* name;
            std::vector<std::uint8_t> bytes;
            std::string reason;
        };
        const auto photo = ManyScanPhoto();
        const Case cases[] = {
            {"photo.jpg", photo, "Bild ist zu groß"},
            {"cut.jpg", std::vector<std::uint8_t>(photo.begin(), photo.begin() + 40),
             "Bilddaten fehlerhaft oder Bildformat unbekannt"},
        };
        for (const Case& c : cases) {
            const QString file = dir.filePath(c.name);
            std::ofstream(file.toStdString(), std::ios::binary)
                .write(reinterpret_cast<const char*>(c.bytes.data()),
                       static_cast<std::streamsize>(c.bytes.size()));
            form.ChoosePictureFile = [&] { return file; };
            const std::size_t before = shown.Texts().size();
            QElapsedTimer clock;
            clock.start();
            form.ui.BtBildLaden->click();
            QVERIFY2(clock.elapsed() < GuardMs, c.name);
            QCOMPARE(shown.Texts().size(), before + 1);
            QCOMPARE(shown.Texts().back(),
                     "Die Datei " + file.toStdString() + " kann nicht geladen werden (" + c.reason
                         + ").");
            QVERIFY(form.Table().FieldByName("Bild").IsNull());
            QVERIFY(!form.Table().Editing());
        }

        // A folder chosen in place of a file is told as what it is.
        form.ChoosePictureFile = [&] { return dir.path(); };
        form.ui.BtBildLaden->click();
        QCOMPARE(shown.Texts().back(),
                 "Die Datei " + dir.path().toStdString()
                     + " kann nicht geladen werden (Der Name ist ein Ordner.).");
        QVERIFY(form.Table().FieldByName("Bild").IsNull());

        // A picture the decoder reads is stored and shown.
        const QString good = dir.filePath("gut.png");
        const auto png = SmallPng();
        std::ofstream(good.toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()),
                   static_cast<std::streamsize>(png.size()));
        form.ChoosePictureFile = [&] { return good; };
        const std::size_t before = shown.Texts().size();
        form.ui.BtBildLaden->click();
        QCOMPARE(shown.Texts().size(), before);
        QCOMPARE(form.Table().FieldByName("Bild").AsBytes(), png);
        QVERIFY(!form.ui.ImageBild->Decoding());
        QVERIFY(!form.ui.ImageBild->pixmap().isNull());
    }

    // A stored photo of many scans: the person is shown at once, the control says why there is
    // no picture; the next person's picture takes its place, and the refused one comes back
    // with its reason.
    void AStoredPhotoBeyondTheBoundsIsRefusedWhereItIsShown()
    {
        auto db = test::TestDatabase::Create();
        db.WithRow("prs_main.adt",
                   {{"PersNr", 3}, {"Name", "Meier"}, {"Aktiv", true}, {"Bild", ManyScanPhoto()}});
        db.WithRow("prs_main.adt",
                   {{"PersNr", 5}, {"Name", "Adler"}, {"Aktiv", true}, {"Bild", SmallPng()}});
        dialogs::Recorder shown;
        QElapsedTimer clock;
        clock.start();
        TFormPStamm form(db.Connection(), [] { return At("2026-03-02 10:00"); });
        form.ApplyPersonnelFilter();
        auto* photo = form.ui.ImageBild;
        for (int round = 0; round < 2; ++round) {
            QVERIFY(form.Table().FindKey({3}));
            QTRY_VERIFY_WITH_TIMEOUT(!photo->Decoding(), GuardMs);
            QCOMPARE(photo->Refused(), std::string("Bild ist zu groß"));
            QCOMPARE(photo->text(), QString("Bild ist zu groß"));
            QVERIFY(photo->pixmap().isNull());

            QVERIFY(form.Table().FindKey({5}));
            QTRY_VERIFY_WITH_TIMEOUT(!photo->Decoding(), GuardMs);
            QVERIFY(photo->Refused().empty());
            QVERIFY(!photo->pixmap().isNull());
        }
        QVERIFY(clock.elapsed() < GuardMs);
        QVERIFY(shown.Texts().empty()); // browsing asks nothing
    }

    // A photo within the bounds that takes its decoder a second: the window moves on without
    // waiting, the next person's picture is not replaced by the one no longer wanted, and the
    // window closes while a decode is under way.
    void ASlowPhotoNeverHoldsTheWindow()
    {
        auto db = test::TestDatabase::Create();
        // 341 scans over 187,500 blocks: just within the bound.
        db.WithRow("prs_main.adt",
                   {{"PersNr", 3},
                    {"Name", "Meier"},
                    {"Aktiv", true},
                    {"Bild", test::RefinementJpeg(4000, 3000, 34, 9)}});
        db.WithRow(
            "prs_main.adt",
            {{"PersNr", 5}, {"Name", "Adler"}, {"Aktiv", true}, {"Bild", test::GreyPng(80, 20)}});
        dialogs::Recorder shown;
        auto form =
            std::make_unique<TFormPStamm>(db.Connection(), [] { return At("2026-03-02 10:00"); });
        form->ApplyPersonnelFilter();
        auto* photo = form->ui.ImageBild;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(form->Table().FindKey({3}));
        QVERIFY(photo->Decoding());
        QVERIFY(form->Table().FindKey({5}));
        QVERIFY(clock.elapsed() < GuardMs);
        QTRY_VERIFY_WITH_TIMEOUT(!photo->Decoding(), GuardMs);
        // Whatever the decode no longer wanted hands back comes now.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(GuardMs));
        QCoreApplication::processEvents();
        QVERIFY(photo->Refused().empty());
        QCOMPARE(photo->pixmap().width(), 4 * photo->pixmap().height()); // 80 x 20, scaled

        QVERIFY(form->Table().FindKey({3}));
        QVERIFY(photo->Decoding());
        clock.restart();
        form.reset();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(GuardMs));
        QCoreApplication::processEvents(); // nothing left to reach the closed window
        QVERIFY(clock.elapsed() < GuardMs);
        QVERIFY(shown.Texts().empty());
    }
};

QTEST_MAIN(PersonnelPhotoTest)
#include "personnel_photo_test.moc"
