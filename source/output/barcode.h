// barcode.h: the bars of a barcode, encoded by libzint. Code 1 (and any unknown code) is Code 39
// extended, 2 to 4 EAN-128 with the character set A, B or C, 5 Code 39.
#pragma once

#include <string_view>
#include <vector>

namespace kavor::output {

// Widths in modules of alternating bars and spaces, starting with a bar (wide elements of
// Code 39 are two modules: a wide-to-narrow ratio of 2.0). Empty when the text cannot be encoded
// in that symbology. text is Windows-1252.
//
// EAN-128 takes the GS1 form "[01]..." or "(01)..."; a text without application identifiers is
// drawn as plain Code 128 (in set B for code 3) rather than not at all.
std::vector<int> BarcodeRuns(int code, std::string_view text);

} // namespace kavor::output
