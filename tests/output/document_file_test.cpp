#include "output_fixture.h"

#include "capped_child.h"
#include "ordinary_user.h"
#include "output/document_file.h"
#include "output/page_images.h"
#include "output/script_value.h"
#include "picture_samples.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace kavor;
using namespace kavor::output;
using namespace kavor::output::test;

namespace {

Stream ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& file, const Stream& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A document with two fonts, every section and three pages.
void Fill(OutputDocument& d)
{
    d.NewDocument("Monatsübersicht");
    d.SetSection(SectionHeader);
    d.SetFont("Arial", 14, "B", 0x000080);
    d.PutText("Kopf für Jürgen", 2, 0);
    d.SetSection(SectionHeader2);
    d.PutText("Folgeseite", 2, 0);
    d.SetSection(SectionFooter);
    d.SetFont("Arial", 8, "", 0);
    d.PutText("Seite \\PN von \\PC", 4, 180);
    d.SetSection(SectionBody);
    for (int i = 0; i < 200; ++i) {
        d.PutText("Zeile Größe", 1, 0);
        d.PutText("1.234,50", 3, 30);
        d.NewLine();
    }
    d.PutLine(LineHorizontal, 100);
    d.PutRectangle(0, 0, 10, 10);
    d.PutBarcode("4711", 1, 10, 0, 0);
    ASSERT_TRUE(d.PutPictureStream(JpegOf(20, 10), 20, 10));
}

std::vector<std::string> Drawn(const OutputDocument& d)
{
    std::vector<std::string> out;
    for (const tpage& page : d.Pages) {
        RecordingCanvas canvas;
        RenderSettings s;
        s.pixelsPerMm = 10;
        RenderPage(d, page, canvas, s);
        for (const auto& t : canvas.texts)
            out.push_back(std::to_string(t.x) + "," + std::to_string(t.y) + ","
                          + std::to_string(t.fontId) + " " + t.text);
        out.insert(out.end(), canvas.lines.begin(), canvas.lines.end());
        out.push_back("pictures " + std::to_string(canvas.pictures.size()) + " barcodes "
                      + std::to_string(canvas.barcodes.size()));
    }
    return out;
}

} // namespace

TEST(DocumentFile, AnEmptyDocumentByteForByte)
{
    kavor::test::TempDir dir;
    FixedDoc f;
    f.doc.NewDocument("Prüfung");
    ASSERT_TRUE(SaveDocument(f.doc, dir.Path() / "leer.qr2"));
    Stream expected;
    StreamWriter w(expected);
    w.Str("VADEROZ_V002");
    w.Int(101);
    w.Str("Pr\xFC"
          "fung");
    for (double v : {15.0, 20.0, 15.0, 20.0, 210.0, 297.0})
        w.Double(v);
    for (int v : {1, 1, 0, 0})
        w.Int(v);
    w.Int(102);
    w.Int(220), w.Int(1), w.Int(10), w.Str("Arial"), w.Str(""), w.Int(0);
    w.Int(310), w.Int(0), w.Int(311), w.Int(0), w.Int(312), w.Int(0), w.Int(313);
    w.Int(410), w.Int(1), w.Int(420), w.Int(0), w.Int(430);
    w.Int(999);
    EXPECT_EQ(ReadBytes(dir.Path() / "leer.qr2"), expected);
}

TEST(DocumentFile, ARoundTripKeepsFontsStreamsAndTheDrawnPages)
{
    kavor::test::TempDir dir;
    FixedDoc a;
    Fill(a.doc);
    a.doc.SetOrientation(true);
    ASSERT_EQ(a.doc.PageCount, 3);
    const auto file = dir.Path() / "liste.qr2";
    ASSERT_TRUE(SaveDocument(a.doc, file));

    FixedDoc b;
    ASSERT_TRUE(LoadDocument(b.doc, file));
    EXPECT_EQ(b.doc.DocName, "Monatsübersicht");
    EXPECT_EQ(b.doc.PageCount, 3);
    EXPECT_EQ(b.doc.FontCount, 3);
    EXPECT_EQ(b.doc.TextCount, a.doc.TextCount);
    EXPECT_TRUE(b.doc.Landscape) << "a landscape page size reloads as landscape";
    EXPECT_EQ(b.doc.PageWidth, 297);
    ASSERT_EQ(b.doc.Fonts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b.doc.Fonts[i].Id, a.doc.Fonts[i].Id);
        EXPECT_EQ(b.doc.Fonts[i].Name, a.doc.Fonts[i].Name);
        EXPECT_EQ(b.doc.Fonts[i].Style, a.doc.Fonts[i].Style);
        EXPECT_EQ(b.doc.Fonts[i].Color, a.doc.Fonts[i].Color);
    }
    EXPECT_EQ(b.doc.HeaderStream, a.doc.HeaderStream);
    EXPECT_EQ(b.doc.Header2Stream, a.doc.Header2Stream);
    EXPECT_EQ(b.doc.FooterStream, a.doc.FooterStream);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b.doc.Pages[i].Number, a.doc.Pages[i].Number);
        EXPECT_EQ(b.doc.Pages[i].Stream, a.doc.Pages[i].Stream);
    }
    EXPECT_EQ(Drawn(b.doc), Drawn(a.doc));
    const auto drawn = Drawn(b.doc);
    EXPECT_NE(
        std::find_if(drawn.begin(), drawn.end(),
                     [](const std::string& line) { return line.ends_with(",3 Seite 3 von 3"); }),
        drawn.end());

    // Saving what was loaded gives the same bytes.
    ASSERT_TRUE(SaveDocument(b.doc, dir.Path() / "wieder.qr2"));
    EXPECT_EQ(ReadBytes(dir.Path() / "wieder.qr2"), ReadBytes(file));
}

TEST(DocumentFile, AnOlderFileLoadsAndSavesInAFormThatReadsBack)
{
    kavor::test::TempDir dir;
    FixedDoc a;
    a.doc.LoadedV001 = true; // records as an older file holds them
    a.doc.PutText("fließt", 1, 0);
    a.doc.PutText("danach", 3, 30);
    a.doc.NewLine();
    a.doc.PutText("zweite Zeile", 2, 0);
    ASSERT_TRUE(SaveDocument(a.doc, dir.Path() / "alt.qr2"));
    const Stream bytes = ReadBytes(dir.Path() / "alt.qr2");
    ASSERT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 16), "VADEROZ_V001");

    FixedDoc b;
    ASSERT_TRUE(LoadDocument(b.doc, dir.Path() / "alt.qr2"));
    EXPECT_TRUE(b.doc.LoadedV001);
    ASSERT_EQ(Texts(b.doc.Pages[0].Stream, true).size(), 3u);
    b.doc.PutText("nach dem Laden", 2, 0); // recorded in the document's own form
    ASSERT_TRUE(SaveDocument(b.doc, dir.Path() / "neu.qr2"));

    FixedDoc c;
    ASSERT_TRUE(LoadDocument(c.doc, dir.Path() / "neu.qr2"));
    const auto texts = Texts(c.doc.Pages[0].Stream, c.doc.LoadedV001);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(FromStreamText(texts[3].text), "nach dem Laden");
}

TEST(DocumentFile, EveryMarkerFailureHasItsCode)
{
    kavor::test::TempDir dir;
    FixedDoc a;
    a.doc.NewDocument("x");
    a.doc.SetFont("Arial", 12, "", 0);
    a.doc.PutText("eins", 2, 0);
    a.doc.PageBreak(0);
    a.doc.PutText("zwei", 2, 0);
    const auto good = dir.Path() / "gut.qr2";
    ASSERT_TRUE(SaveDocument(a.doc, good));
    const Stream bytes = ReadBytes(good);

    // Offsets of the markers in this file.
    const std::size_t head = 4 + 12;                       // 101
    const std::size_t fonts = head + 4 + 5 + 48 + 16;      // 102
    const std::size_t font1 = fonts + 4;                   // 220
    const std::size_t font2 = font1 + 4 * 4 + 9 + 4;       // 220
    const std::size_t header = font2 + 4 * 4 + 9 + 4;      // 310
    const std::size_t page1 = header + 8 + 8 + 8 + 4;      // 410
    const std::size_t page1Stream = page1 + 8;             // 420
    const std::size_t page1End = page1Stream + 8 + 62 + 4; // 430
    const std::size_t end = bytes.size() - 4;              // 999

    struct Case
    {
        const char* name;
        std::size_t offset;
        std::int32_t value;
        const char* error;
    };
    const Case cases[] = {
        {"magic", 4, 0x44444444, "Lesefehler 1"},
        {"head", head, 100, "Lesefehler 2"},
        {"fonts", fonts, 103, "Lesefehler 102"},
        {"first font: the section check fails after it", font1, 221, "Lesefehler 310"},
        {"second font", font2, 0, "Lesefehler 310"},
        {"header", header, 0, "Lesefehler 310"},
        {"header 2", header + 8, 0, "Lesefehler 311"},
        {"footer", header + 16, 0, "Lesefehler 312"},
        {"pages", header + 24, 0, "Lesefehler 313"},
        {"page", page1, 0, "Lesefehler 411"},
        {"page stream", page1Stream, 0, "Lesefehler 421"},
        {"page end", page1End, 0, "Lesefehler 430"},
        {"end", end, 998, "Lesefehler 999"},
        {"2 GB stream length", page1Stream + 4, 0x7FFFFFFF, "Lesefehler 421"},
        {"header length past the end", header + 4, 1000000, "Lesefehler 310"},
        {"name length negative", head + 4, -1, "Lesefehler 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream damaged = bytes;
        ASSERT_LE(c.offset + 4, damaged.size());
        std::memcpy(damaged.data() + c.offset, &c.value, 4);
        const auto file = dir.Path() / "kaputt.qr2";
        WriteBytes(file, damaged);
        FixedDoc b;
        const auto loaded = LoadDocument(b.doc, file);
        EXPECT_EQ(loaded.Error(), c.error);
        EXPECT_GE(b.doc.Pages.size(), 1u);
        EXPECT_EQ(b.doc.PageCount, static_cast<int>(b.doc.Pages.size()));
        EXPECT_EQ(b.doc.FontCount, static_cast<int>(b.doc.Fonts.size()));
    }

    // The document keeps what was read before the failure.
    Stream damaged = bytes;
    const std::int32_t wrong = 0;
    std::memcpy(damaged.data() + end, &wrong, 4);
    WriteBytes(dir.Path() / "ende.qr2", damaged);
    FixedDoc b;
    EXPECT_FALSE(LoadDocument(b.doc, dir.Path() / "ende.qr2"));
    EXPECT_EQ(b.doc.Pages.size(), 2u);
    EXPECT_EQ(FromStreamText(Texts(b.doc.Pages[1].Stream).at(0).text), "zwei");
}

TEST(DocumentFile, TruncatedEmptyAndHostileFilesFailCleanly)
{
    kavor::test::TempDir dir;
    FixedDoc a;
    Fill(a.doc);
    const auto good = dir.Path() / "gut.qr2";
    ASSERT_TRUE(SaveDocument(a.doc, good));
    const Stream bytes = ReadBytes(good);
    const auto file = dir.Path() / "kurz.qr2";
    // Every cut gives a Lesefehler; step by a prime to keep the run short.
    for (std::size_t n = 0; n < bytes.size(); n += n < 400 ? 1 : 997) {
        WriteBytes(file, Stream(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
        FixedDoc b;
        const auto loaded = LoadDocument(b.doc, file);
        ASSERT_FALSE(loaded) << n;
        ASSERT_EQ(loaded.Error().rfind("Lesefehler ", 0), 0u) << n;
        ASSERT_GE(b.doc.Pages.size(), 1u);
    }

    // Counts that claim far more entries than the file holds, or fewer than none.
    for (std::int32_t count : {-7, 0x7FFFFFFF}) {
        SCOPED_TRACE(count);
        Stream hostile = bytes;
        const std::size_t counts = 4 + 12 + 4 + 4 + 15 + 48; // after "Monatsübersicht"
        std::memcpy(hostile.data() + counts, &count, 4);     // pages
        std::memcpy(hostile.data() + counts + 4, &count, 4); // fonts
        WriteBytes(file, hostile);
        FixedDoc b;
        EXPECT_FALSE(LoadDocument(b.doc, file));
        EXPECT_GE(b.doc.Pages.size(), 1u);
        EXPECT_GE(b.doc.Fonts.size(), 1u);
    }
}

TEST(DocumentFile, AFileThatCannotBeOpenedLeavesTheDocumentAlone)
{
    kavor::test::TempDir dir;
    FixedDoc f;
    f.doc.NewDocument("bleibt");
    f.doc.PutText("Text", 2, 0);
    const auto loaded = LoadDocument(f.doc, dir.Path() / "fehlt.qr2");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.Error().rfind("Datei kann nicht geöffnet werden", 0), 0u);
    EXPECT_EQ(f.doc.DocName, "bleibt");
    EXPECT_EQ(f.doc.TextCount, 1);
    EXPECT_FALSE(SaveDocument(f.doc, dir.Path() / "kein" / "ordner.qr2"));
}

// The memory faults of pictures, each as a user met it, in a child whose address space is
// capped: a picture file of a few hundred bytes that claims 10954 x 10954 pixels in a 10 x 10 mm
// box (1.08 GB), a PNG of 10900 x 10900 pixels in 116 KB (375 MB), and a document file of 752
// bytes that holds the first (730 MB when drawn). The JPEG is refused with "Bild ist zu groß"
// and nothing is recorded or drawn of it; the PNG is recorded with the pixels the box takes at
// 600 dpi, and drawn at 600 dpi as recorded.
TEST(DocumentFile, PicturesThatClaimHugeSizesStaySmall)
{
    if (kavor::test::InCappedChild()) {
        using kavor::test::Say;
        kavor::test::TempDir dir;
        const auto jpeg = kavor::test::JpegClaiming(10954, true);
        WriteBytes(dir.Path() / "x.jpg", jpeg);
        WriteBytes(dir.Path() / "x.png", kavor::test::GreyPng(10900, 10900));
        Say(DecodePicture(jpeg, FitForPrint(10, 10)).Error());

        FixedDoc a;
        a.doc.NewDocument("Bilder");
        a.doc.PutPictureFile(dir.Path() / "x.jpg", 10, 10);
        Say("recorded " + std::to_string(a.doc.PictureCount));
        a.doc.PutPictureFile(dir.Path() / "x.png", 10, 10);
        Say("recorded " + std::to_string(a.doc.PictureCount));

        // The document file: the picture as recorded, then with the JPEG's data directly after
        // the box (without the "JFIF" mark), as older files have it.
        FixedDoc b;
        b.doc.NewDocument("Bild");
        PictureRecord record;
        record.width = record.height = 10;
        record.jpeg = jpeg;
        WriteRecord(b.doc.Pages[0].Stream, record);
        StreamWriter w(b.doc.Pages[0].Stream);
        w.Int(21);
        for (int i = 0; i < 4; ++i)
            w.Double(10);
        w.Bytes(jpeg);
        const auto file = dir.Path() / "bild.qr2";
        EXPECT_TRUE(SaveDocument(b.doc, file));
        FixedDoc c;
        EXPECT_TRUE(LoadDocument(c.doc, file));

        for (const OutputDocument* d : {&a.doc, &c.doc}) {
            RenderSettings s;
            s.pixelsPerMm = 600 / 25.4;
            RecordingCanvas canvas;
            RenderPage(*d, d->Pages[0], canvas, s);
            std::string drawn = "drawn";
            for (const auto& p : canvas.pictures)
                drawn += " " + std::to_string(p.width) + "x" + std::to_string(p.height);
            Say(drawn);
            s.pixelsPerMm = 96 / 25.4;
            EXPECT_FALSE(RenderPageImage(*d, d->Pages[0], s, PageDevice::Preview).isNull());
        }
        kavor::test::SayPeakMemory();
        return;
    }
    const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_LT(run.seconds, kavor::test::HangGuardSeconds(60));
    const std::vector<std::string> said = {"Bild ist zu groß", "recorded 0", "recorded 1",
                                           "drawn 237x237", "drawn"};
    EXPECT_EQ(run.said, said);
    if (kavor::test::CapApplies()) {
        EXPECT_LT(run.peakKb, 300 * 1024);
    }
}

namespace {

// A document file of one empty page whose page stream is `length` bytes of zeros (records of no
// known kind, so it loads), written piece by piece: the test holds none of it in memory.
void WriteZeroPageFile(const std::filesystem::path& file, std::size_t length)
{
    FixedDoc f;
    f.doc.NewDocument("Nullen");
    ASSERT_TRUE(SaveDocument(f.doc, file));
    // The saved file ends with the page stream's length 0, the page's end and the file's end.
    Stream bytes = ReadBytes(file);
    bytes.resize(bytes.size() - 12);
    StreamWriter w(bytes);
    w.Int(static_cast<std::int32_t>(length));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    const std::string zeros(1 << 20, '\0');
    for (std::size_t left = length; left > 0;) {
        const std::size_t n = std::min(left, zeros.size());
        out.write(zeros.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    Stream tail;
    StreamWriter t(tail);
    t.Int(430), t.Int(999);
    out.write(reinterpret_cast<const char*>(tail.data()),
              static_cast<std::streamsize>(tail.size()));
}

// The document in the file layout as it is, whatever its size: a file made elsewhere, which the
// program's own SaveDocument would refuse.
void WriteAsItIs(const OutputDocument& d, const std::filesystem::path& file)
{
    Stream bytes;
    StreamWriter w(bytes);
    w.Str(DocumentMagicV2);
    w.Int(101);
    w.Str(ToStreamText(d.DocName));
    for (double v :
         {d.MarginLeft, d.MarginTop, d.MarginRight, d.MarginBottom, d.PageWidth, d.PageHeight})
        w.Double(v);
    for (std::size_t v : {d.Pages.size(), d.Fonts.size(), std::size_t{0}, std::size_t{0}})
        w.Int(static_cast<std::int32_t>(v));
    w.Int(102);
    for (const tfnt& font : d.Fonts) {
        w.Int(220), w.Int(font.Id), w.Int(font.Size), w.Str(ToStreamText(font.Name));
        w.Str(ToStreamText(font.Style)), w.Int(static_cast<std::int32_t>(font.Color));
    }
    const auto block = [&](std::int32_t marker, const Stream& stream) {
        w.Int(marker), w.Int(static_cast<std::int32_t>(stream.size())), w.Bytes(stream);
    };
    block(310, d.HeaderStream), block(311, d.Header2Stream), block(312, d.FooterStream);
    w.Int(313);
    for (const tpage& page : d.Pages) {
        w.Int(410), w.Int(page.Number);
        block(420, page.Stream);
        w.Int(430);
    }
    w.Int(999);
    WriteBytes(file, bytes);
}

} // namespace

// Files that are damaged or made to harm, in a child capped at 1 GB: each part is checked
// against the bounds of what the program records before anything is allocated for it, and a
// file that breaks one says which. A 1.5 GB file was read whole before anything was checked and
// ended the program.
TEST(DocumentFile, FilesBeyondTheProgramsBoundsAreRefusedNamingTheBound)
{
    if (kavor::test::InCappedChild()) {
        using kavor::test::Say;
        kavor::test::TempDir dir;
        const auto file = dir.Path() / "fremd.qr2";
        auto load = [&] {
            FixedDoc b;
            b.doc.NewDocument("vorher");
            const auto loaded = LoadDocument(b.doc, file);
            std::string said = loaded ? "geladen" : loaded.Error();
            const std::string name = file.string();
            if (const auto at = said.find(name); at != std::string::npos)
                said.replace(at, name.size(), "X");
            Say(said + " | " + b.doc.DocName + " " + std::to_string(b.doc.PageCount));
        };
        auto save = [&](FixedDoc& f) { WriteAsItIs(f.doc, file); };

        // A sparse file of 1.5 GB: its head, then nothing.
        {
            FixedDoc f;
            f.doc.NewDocument("Riese");
            save(f);
            std::filesystem::resize_file(file, std::uintmax_t{1536} << 20);
            load();
        }
        // Counts beyond the bounds, in an otherwise whole file.
        for (const std::int32_t pages : {MaxDocumentPages + 1, 7}) {
            FixedDoc f;
            f.doc.NewDocument("Zahlen");
            save(f);
            Stream bytes = ReadBytes(file);
            const std::size_t counts = 4 + 12 + 4 + 4 + 6 + 48;
            std::memcpy(bytes.data() + counts, &pages, 4);
            const std::int32_t fonts = pages == 7 ? MaxDocumentFonts + 1 : 1;
            std::memcpy(bytes.data() + counts + 4, &fonts, 4);
            WriteBytes(file, bytes);
            load();
        }
        // A text longer than a script's longest, in the name and in a page.
        {
            FixedDoc f;
            f.doc.NewDocument(std::string(MaxTextBytes + 1, 'N'));
            save(f);
            load();
            f.doc.NewDocument("Text");
            f.doc.PutText(std::string(MaxTextBytes + 1, 'T'), AlignLeft, 10);
            save(f);
            load();
        }
        // A barcode longer than its symbology holds; a page of more records than a run makes.
        {
            FixedDoc f;
            f.doc.NewDocument("Barcode");
            BarcodeRecord barcode;
            barcode.code = 2;
            barcode.text.assign(49, 'A');
            WriteRecord(f.doc.Pages[0].Stream, barcode);
            save(f);
            load();
            f.doc.NewDocument("Striche");
            LineRecord line;
            f.doc.Pages[0].Stream.reserve((MaxStreamRecords + 1) * 40);
            for (std::size_t i = 0; i <= MaxStreamRecords; ++i)
                WriteRecord(f.doc.Pages[0].Stream, line);
            save(f);
            load();
        }
        // A magic that claims gigabytes.
        {
            Stream bytes(64, 0);
            const std::int32_t claim = 0x7FFFFFFF;
            std::memcpy(bytes.data(), &claim, 4);
            WriteBytes(file, bytes);
            load();
        }
        // Within the bounds, a file of 200 MB is held once: read straight into its page.
        WriteZeroPageFile(file, std::size_t{200} << 20);
        kavor::test::SayPeakMemory();
        load();
        kavor::test::SayPeakMemory();
        return;
    }
    const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024);
    ASSERT_EQ(run.exitCode, 0);
    const std::string notADocument = "Die Datei X ist keine gültige Ausgabedatei. ";
    const std::vector<std::string> said = {
        notADocument + "Sie ist größer als 256 MB. | vorher 1",
        notADocument + "Sie hat mehr als 1.000.000 Seiten. | Zahlen 1",
        notADocument + "Sie hat mehr als 100.000 Schriften. | Zahlen 1",
        notADocument + "Ein Text ist länger als 16 MB. |  1",
        notADocument + "Ein Text ist länger als 16 MB. | Text 1",
        notADocument + "Der Barcode ist zu lang: höchstens 48 Zeichen. | Barcode 1",
        notADocument + "Eine Seite hat mehr als 2.000.000 Einträge. | Striche 1",
        "Lesefehler 1 |  1",
        "geladen | Nullen 1",
    };
    EXPECT_EQ(run.said, said);
    EXPECT_LT(run.seconds, kavor::test::AddressSanitized ? 120 : 30);
    if (kavor::test::CapApplies()) {
        EXPECT_LT(run.peakKb, 300 * 1024) << "the 200 MB file is held once";
    }
}

// What the program saves it loads again. A document of more fonts than a file may bring (a
// report that sets a colour per line records one font each) was saved, and the file then refused
// at its loading ("Sie hat mehr als 100.000 Schriften."): such a document, or one with a text
// longer than a file may hold, is refused at the save with the bound, and an older file stays.
TEST(DocumentFile, WhatIsSavedLoadsAgainOrIsRefusedNamingTheBound)
{
    kavor::test::TempDir dir;
    const auto file = dir.Path() / "liste.qr2";
    const std::string refused = "Datei kann nicht geschrieben werden: " + file.string() + " (";
    const std::string notLoadable = " Eine solche Ausgabedatei ließe sich nicht wieder laden.)";
    struct Case
    {
        const char* name;
        int fonts;            // fonts the document has in all
        std::size_t nameSize; // bytes of the document's name
        std::string refusal;  // empty: saved and loaded
    };
    const Case cases[] = {
        {"the most fonts", MaxDocumentFonts, 5, ""},
        {"one font more", MaxDocumentFonts + 1, 5, "Das Dokument hat mehr als 100.000 Schriften."},
        {"a name of the longest text", 1, MaxTextBytes, ""},
        {"a name longer", 1, MaxTextBytes + 1, "Ein Text ist länger als 16 MB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "ältere Datei";
        FixedDoc f;
        f.doc.NewDocument(std::string(c.nameSize, 'N'));
        for (int font = 1; font < c.fonts; ++font)
            f.doc.SetFont("Arial", 10, "", static_cast<Color>(font));
        f.doc.PutText("Zeile", AlignLeft, 0);
        ASSERT_EQ(f.doc.Fonts.size(), static_cast<std::size_t>(c.fonts));
        const auto saved = SaveDocument(f.doc, file);
        if (!c.refusal.empty()) {
            EXPECT_EQ(saved.Error(), refused + c.refusal + notLoadable);
            const Stream kept = ReadBytes(file);
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "ältere Datei");
            EXPECT_EQ(kavor::test::FolderNames(dir.Path()), std::vector<std::string>{"liste.qr2"});
            continue;
        }
        ASSERT_TRUE(saved) << saved.Error();
        FixedDoc b;
        ASSERT_TRUE(LoadDocument(b.doc, file));
        EXPECT_EQ(b.doc.FontCount, c.fonts);
        EXPECT_EQ(b.doc.DocName.size(), c.nameSize);
        EXPECT_EQ(Drawn(b.doc), Drawn(f.doc));
    }
}

// A write-protected document file is refused and stays; a writable one is replaced, and nothing
// is left beside it. Before, the protected file was replaced and the save reported done.
TEST(DocumentFile, AProtectedFileIsRefusedAndKept)
{
    const kavor::test::UserTempDir dir; // where the ordinary user reaches it
    if (dir.Path().empty())
        GTEST_SKIP() << dir.Reason();
    const auto file = dir.Path() / "liste.qr2";
    std::ofstream(file) << "ältere Datei";
    kavor::test::AsOrdinaryUser(dir.Path(), [&] {
        FixedDoc f;
        f.doc.NewDocument("neu");
        ::chmod(file.c_str(), 0444);
        EXPECT_EQ(SaveDocument(f.doc, file).Error(),
                  "Datei kann nicht geschrieben werden: " + file.string()
                      + " (Die Datei ist schreibgeschützt.)");
        const Stream kept = ReadBytes(file);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "ältere Datei");
        ::chmod(file.c_str(), 0644);
        ASSERT_TRUE(SaveDocument(f.doc, file));
        FixedDoc b;
        ASSERT_TRUE(LoadDocument(b.doc, file));
        EXPECT_EQ(b.doc.DocName, "neu");
        EXPECT_EQ(kavor::test::FolderNames(dir.Path()), std::vector<std::string>{"liste.qr2"});
    });
}
