/*
 * Turns a barcode's text into alternating bar and space widths. Codes 2 and 4 are built here by
 * hand: ForcedSetData strips the GS1 brackets, ForcedSetValues turns the characters into Code 128
 * symbol values framed by start, FNC1, check and stop, and BarcodeRuns expands each value through
 * Code128Pattern. The other codes go to libzint through Encode, which reads the symbol's first row
 * and counts runs of equal modules. BarcodeRuns calls BarcodeLengthError before any encoding, so a
 * text beyond its bound is refused without being encoded.
 */
#include "barcode.h"

#include <memory>
#include <string>

#include <zint.h>

namespace kavor::output {

namespace {

// Lets a unique_ptr free the zint symbol with ZBarcode_Delete on every return path of Encode.
struct SymbolDeleter
{
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using SymbolPtr = std::unique_ptr<zint_symbol, SymbolDeleter>;

// Empty on empty text, a failed ZBarcode_Create, a zint result of ZINT_ERROR or above (lower
// warning codes pass), or a symbol without rows or width.
std::vector<int> Encode(int symbology, int inputMode, std::string_view text)
{
    if (text.empty())
        return {};
    SymbolPtr symbol(ZBarcode_Create());
    if (!symbol)
        return {};
    symbol->symbology = symbology;
    symbol->input_mode = inputMode;
    const int rc =
        ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
    if (rc >= ZINT_ERROR || symbol->rows < 1 || symbol->width < 1)
        return {};
    std::vector<int> runs;
    // previous starts at 1 so that the first run is always a bar: bits 1,1,0,1 give runs 2,1,1,
    // while a row starting with 0 would first record a bar of width 0.
    int previous = 1, run = 0;
    for (int x = 0; x < symbol->width; ++x) {
        // Module x of row 0 sits in byte x/8 at bit x%8, lowest bit first.
        const int bit = (symbol->encoded_data[0][x >> 3] >> (x & 7)) & 1;
        if (bit == previous) {
            ++run;
            continue;
        }
        runs.push_back(run);
        previous = bit;
        run = 1;
    }
    // The loop pushes a run only when the bit changes, so the last run is pushed here.
    runs.push_back(run);
    return runs;
}

// Code 128's symbols, six element widths each (the stop symbol seven).
// clang-format off
constexpr const char* Code128Patterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};
// clang-format on

constexpr int StartA = 103;
// Start B (104) is not needed, because set B goes through libzint.
constexpr int StartC = 105;
constexpr int Stop = 106;
constexpr int Fnc1 = 102;

// The characters an EAN-128 text of code 2 or 4 encodes: a GS1 text loses its brackets.
std::string ForcedSetData(std::string_view text)
{
    std::string data;
    // A text counts as GS1 only when its first character is a bracket; then every bracket anywhere
    // is dropped, so "(01)123" gives "01123", while "01(2)" keeps its brackets and later fails in
    // either set.
    const bool gs1 = !text.empty() && (text.front() == '[' || text.front() == '(');
    for (char c : text) {
        if (gs1 && (c == '[' || c == ']' || c == '(' || c == ')'))
            continue;
        data += c;
    }
    return data;
}

// The symbol values of an EAN-128 text kept in set A (code 2) or set C (code 4) throughout;
// empty when the set cannot hold the text.
std::vector<int> ForcedSetValues(int code, std::string_view text)
{
    const std::string data = ForcedSetData(text);
    // The bound is checked on the stripped data, the same count BarcodeLengthError allows for
    // these codes.
    if (data.empty() || data.size() > MaxBarcodeLength(code))
        return {};
    std::vector<int> values = {code == 2 ? StartA : StartC, Fnc1};
    if (code == 2) {
        for (char c : data) {
            const auto u = static_cast<unsigned char>(c);
            // Any byte from 96 up, which includes lower case and the upper half of Windows-1252,
            // refuses the whole text.
            if (u >= 96)
                return {};
            // Printable 32 to 95 become values 0 to 63, and control characters 0 to 31 become 64
            // to 95: 'A' (65) gives 33, a tab (9) gives 73.
            values.push_back(u >= 32 ? u - 32 : u + 64);
        }
    } else {
        // Set C packs two digits per value: "0123" gives 1 and 23, and "012" fails.
        if (data.size() % 2 != 0)
            return {};
        for (std::size_t i = 0; i < data.size(); i += 2) {
            if (data[i] < '0' || data[i] > '9' || data[i + 1] < '0' || data[i + 1] > '9')
                return {};
            values.push_back((data[i] - '0') * 10 + (data[i + 1] - '0'));
        }
    }
    // The start value has weight 1 and each later value is weighted by its position: StartC 105,
    // FNC1 102 and 12 give 105 + 102·1 + 12·2 = 231, and 231 % 103 = 25.
    int check = values[0];
    for (std::size_t i = 1; i < values.size(); ++i)
        check += values[i] * static_cast<int>(i);
    values.push_back(check % 103);
    values.push_back(Stop);
    return values;
}

} // namespace

std::vector<int> Code128Pattern(int value)
{
    // The values 0 to 106 are exactly the table's entries, so any index this check lets through is
    // valid.
    if (value < 0 || value > Stop)
        return {};
    std::vector<int> widths;
    // Each digit of the entry becomes one width, six for most symbols and seven for the stop.
    for (const char* p = Code128Patterns[value]; *p; ++p)
        widths.push_back(*p - '0');
    return widths;
}

std::size_t MaxBarcodeLength(int code)
{
    switch (code) {
    case 2:
    case 4:
        return 48;
    case 3:
        return 60;
    default:
        return 85;
    }
}

std::optional<std::string> BarcodeLengthError(int code, std::string_view text)
{
    // Codes 2 and 4 count their data characters; the brackets of a long text are dropped only
    // once it is short enough for that to matter.
    const std::size_t most = MaxBarcodeLength(code);
    if (text.size() <= most)
        return std::nullopt;
    // The twice-the-bound limit keeps ForcedSetData away from huge texts: with code 2, a text of
    // 60 characters with 14 brackets strips to 46 and passes.
    if ((code == 2 || code == 4) && text.size() <= 2 * most && ForcedSetData(text).size() <= most)
        return std::nullopt;
    return "Der Barcode ist zu lang: höchstens " + std::to_string(most) + " Zeichen.";
}

std::vector<int> BarcodeRuns(int code, std::string_view text)
{
    // A damaged or hostile text of megabytes must not be encoded symbol by symbol.
    if (BarcodeLengthError(code, text))
        return {};
    switch (code) {
    case 2:
    case 4: {
        std::vector<int> runs;
        // An unencodable text gives no values, so the result stays empty.
        for (int value : ForcedSetValues(code, text)) {
            const auto widths = Code128Pattern(value);
            runs.insert(runs.end(), widths.begin(), widths.end());
        }
        return runs;
    }
    case 3: {
        // Parentheses mode is set only when the text opens with '('; a text in square brackets
        // uses zint's default GS1 form.
        const bool parens = !text.empty() && text.front() == '(';
        auto runs = Encode(BARCODE_GS1_128, GS1_MODE | (parens ? GS1PARENS_MODE : 0), text);
        if (!runs.empty())
            return runs;
        // Reached when GS1 encoding fails, for example on a text without application identifiers.
        return Encode(BARCODE_CODE128B, DATA_MODE, text);
    }
    case 5:
        return Encode(BARCODE_CODE39, DATA_MODE, text);
    default:
        return Encode(BARCODE_EXCODE39, DATA_MODE, text);
    }
}

} // namespace kavor::output
