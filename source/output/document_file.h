// document_file.h: output documents in ".qr2" files. A file holds the name, page geometry, font
// table, section streams and page streams; the streams are the command-stream bytes unchanged.
#pragma once

#include "result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace kavor::output {

class OutputDocument;

inline constexpr const char* DocumentMagicV1 = "VADEROZ_V001";
inline constexpr const char* DocumentMagicV2 = "VADEROZ_V002";

// Writes the document, replacing an existing file once the new one is complete: a write that
// fails leaves the older file whole and no half file. A document read from an older file keeps
// that file's magic, because its text records have that version's form. What is saved loads
// again: a document beyond a bound of LoadDocument (more pages or fonts, a longer text, a page of
// more records, a larger file) is refused naming the bound, before anything is written.
Result<void> SaveDocument(const OutputDocument& doc, const std::filesystem::path& file);

// The longest page side a file may give, in mm: beyond the largest paper (A0, 1189 mm) with
// room for banner rolls.
inline constexpr double MaxPageSideMm = 1500;

// The bounds of what the program records, checked before a file's parts are allocated: a
// larger file, count or record is damaged or made to harm.
inline constexpr std::uint64_t MaxDocumentFileBytes = std::uint64_t{256} << 20;
inline constexpr std::int32_t MaxDocumentPages = 1'000'000;
inline constexpr std::int32_t MaxDocumentFonts = 100'000;
// Records of one stream: a report script records at most this many in all.
inline constexpr std::size_t MaxStreamRecords = 2'000'000;

// Reads a file into doc, each part straight from the file into its place. A file that cannot be
// opened, or is larger than MaxDocumentFileBytes, leaves doc unchanged. Otherwise doc is reset
// and keeps whatever was read; a wrong marker, or a file that ends or holds a length that runs
// past its end, gives "Lesefehler " and the code of the part being read (1 magic, 2 head, also
// a page side outside 0 to MaxPageSideMm or a margin beyond it, which is not taken over; 102,
// 221 font entry, 310 to 313 sections, 411, 421, 430 page entries, 999 end). A count, text,
// barcode or stream beyond the bounds above (or a text beyond a script's longest, MaxTextBytes)
// gives "Die Datei … ist keine gültige Ausgabedatei." and the bound it breaks. Landscape follows
// the page size read; the page and font counts are those of the entries actually read. Running
// out of memory gives OutOfMemoryText; the program goes on.
Result<void> LoadDocument(OutputDocument& doc, const std::filesystem::path& file);
// The same on the bytes of a file already read ("Die Daten sind keine gültige Ausgabedatei.").
Result<void> ReadDocument(OutputDocument& doc, std::span<const std::uint8_t> bytes);

} // namespace kavor::output
