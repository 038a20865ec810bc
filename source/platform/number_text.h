// number_text.h: numbers to and from text in the C form ("." as the decimal point), whatever the
// process locale says. Qt sets the C library's numeric locale from the desktop, so strtod, printf
// and streams would read and write "," on a German desktop; every number the program reads or
// writes goes through here (or through QLocale::c()). The program's German forms are built on
// top of these.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace kavor {

// "[+|-]digits[.digits][e[+|-]digits]" (also ".5", "5."), the whole text and nothing around it;
// infinities, NaN, hexadecimal and anything the text does not end with give nothing.
std::optional<double> ParseCNumber(std::string_view text);

// As printf "%.*f", "%.*e" or "%.*g" would write it in the C locale (e.g. fixed 4 gives
// "1.5000", scientific 17 "1.50000000000000000e+00", general 15 "1.5e+20").
std::string FormatCNumber(double value, std::chars_format format, int precision);

} // namespace kavor
