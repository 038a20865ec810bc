#include "number_text.h"

#include <cmath>

namespace kavor {

std::optional<double> ParseCNumber(std::string_view text)
{
    // from_chars reads no "+", which strtod did; a second sign stays unreadable.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, value, std::chars_format::general);
    if (error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string FormatCNumber(double value, std::chars_format format, int precision)
{
    // Enough for any double in fixed notation (309 digits before the point) and the precision.
    std::string out(static_cast<std::size_t>(330 + (precision > 0 ? precision : 0)), '\0');
    const auto [end, error] =
        std::to_chars(out.data(), out.data() + out.size(), value, format, precision);
    out.resize(error == std::errc() ? static_cast<std::size_t>(end - out.data()) : 0);
    return out;
}

} // namespace kavor
