#include "barcode.h"

#include <memory>

#include <zint.h>

namespace kavor::output {

namespace {

struct SymbolDeleter
{
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using SymbolPtr = std::unique_ptr<zint_symbol, SymbolDeleter>;

std::vector<int> Encode(int symbology, int inputMode, std::string_view text)
{
    if (text.empty())
        return {};
    SymbolPtr symbol(ZBarcode_Create());
    if (!symbol)
        return {};
    symbol->symbology = symbology;
    symbol->input_mode = inputMode;
    const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
    if (rc >= ZINT_ERROR || symbol->rows < 1 || symbol->width < 1)
        return {};
    std::vector<int> runs;
    int previous = 1, run = 0;
    for (int x = 0; x < symbol->width; ++x) {
        const int bit = (symbol->encoded_data[0][x >> 3] >> (x & 7)) & 1;
        if (bit == previous) {
            ++run;
            continue;
        }
        runs.push_back(run);
        previous = bit;
        run = 1;
    }
    runs.push_back(run);
    return runs;
}

} // namespace

std::vector<int> BarcodeRuns(int code, std::string_view text)
{
    switch (code) {
    case 2:
    case 3:
    case 4: {
        const bool parens = !text.empty() && text.front() == '(';
        auto runs = Encode(BARCODE_GS1_128, GS1_MODE | (parens ? GS1PARENS_MODE : 0), text);
        if (!runs.empty())
            return runs;
        return Encode(code == 3 ? BARCODE_CODE128B : BARCODE_CODE128, DATA_MODE, text);
    }
    case 5:
        return Encode(BARCODE_CODE39, DATA_MODE, text);
    default:
        return Encode(BARCODE_EXCODE39, DATA_MODE, text);
    }
}

} // namespace kavor::output
