// Writes a few small document files into the folder given: seeds for fuzz_document, so that the
// fuzzer starts from files that pass the marker and reach every record kind.
#include "output/command_stream.h"
#include "output/document_file.h"
#include "output/output.h"

#include "picture_samples.h"

#include <cstdio>
#include <filesystem>

using namespace kavor::output;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "document_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    FixedWidthMeasurer measurer;
    auto now = [] { return 45357.5; };

    OutputDocument text(measurer, now);
    text.NewDocument("Text");
    text.SetSection(SectionHeader);
    text.SetFont("Arial", 14, "BIU", 0x000080);
    text.PutText("Kopf \\DA \\TI", 2, 0);
    text.SetSection(SectionFooter);
    text.PutText("Seite \\PN von \\PC \\CN", 4, 180);
    text.SetSection(SectionBody);
    text.PutText("Größe", 1, 0);
    text.PutText("1.234,50", 3, 30);
    text.NewLine();
    text.PageBreak(1000);
    text.PutText("zweite Seite", 1, 0);

    OutputDocument shapes(measurer, now);
    shapes.NewDocument("Formen");
    shapes.SetOrientation(true);
    shapes.SetFrame(true);
    shapes.PutText("Rahmen", 2, 40);
    shapes.PutLine(LineHorizontal, 100);
    shapes.PutLineXY(0, 0, 50, 60);
    shapes.PutRectangle(5, 5, 10, 10);
    shapes.PutBarcode("4711", 1, 10, 0.3, 90);
    shapes.AddAction(1, "datei.txt");

    // A picture of a few hundred bytes that claims 10954 x 10954 pixels, once as recorded and
    // once directly after the box (without the "JFIF" mark).
    OutputDocument huge(measurer, now);
    huge.NewDocument("Bild");
    PictureRecord picture;
    picture.width = picture.height = 10;
    picture.jpeg = kavor::test::JpegClaiming(10954, true);
    WriteRecord(huge.Pages[0].Stream, picture);
    StreamWriter unmarked(huge.Pages[0].Stream);
    unmarked.Int(21);
    for (int i = 0; i < 4; ++i)
        unmarked.Double(10);
    unmarked.Bytes(picture.jpeg);

    bool ok = true;
    ok = SaveDocument(huge, folder / "huge_picture.qr2").Ok() && ok;
    ok = SaveDocument(text, folder / "text.qr2").Ok() && ok;
    ok = SaveDocument(shapes, folder / "shapes.qr2").Ok() && ok;
    OutputDocument empty(measurer, now);
    empty.NewDocument("Leer");
    ok = SaveDocument(empty, folder / "empty.qr2").Ok() && ok;
    return ok ? 0 : 1;
}
