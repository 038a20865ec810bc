// barcode.h: the bars of a barcode, encoded by libzint. Code 1 (and any unknown code) is Code 39
// extended, 2 to 4 EAN-128 with the character set A, B or C, 5 Code 39.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavor::output {

// Widths in modules of alternating bars and spaces, starting with a bar (wide elements of
// Code 39 are two modules: a wide-to-narrow ratio of 2.0). Empty when the text cannot be encoded
// in that symbology. text is Windows-1252.
//
// Code 3 (set B) takes the GS1 form "[01]..." or "(01)..."; a text without application
// identifiers is drawn as plain Code 128 in set B rather than not at all.
// Codes 2 and 4 stay in their set from start to end: start A or C, FNC1, the data, the check
// symbol, stop. Set A holds the characters 0 to 95 (no lower case); set C holds digit pairs, so
// an odd count of digits or any other character gives no bars. The brackets of a GS1 text
// ("[01]...", "(01)...") are dropped, the identifiers' digits stay.
// A text longer than its code's bound (MaxBarcodeLength) gives no bars, without being looked at.
std::vector<int> BarcodeRuns(int code, std::string_view text);

// The most characters a barcode of that code holds: Code 39 (codes 1 and 5) 85; EAN-128 in set
// A or C (codes 2 and 4) 48 data characters, the brackets of a GS1 text not counted; code 3 60,
// the most of Code 128 in set B that it falls back to.
std::size_t MaxBarcodeLength(int code);
// The German refusal of a text beyond that bound, naming it; empty when the length fits (a text
// that fits may still hold a character its set lacks, and then draws no bars).
std::optional<std::string> BarcodeLengthError(int code, std::string_view text);

// The bar and space widths of Code 128 symbol value 0 to 106 (103 to 105 start A, B and C; 106
// stop, seven elements); empty beyond.
std::vector<int> Code128Pattern(int value);

} // namespace kavor::output
