// codepage.h: UTF-8 characters inside the program, Windows-1252 in the files that use the
// single-byte code page (payroll export, script text files, message list files).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavor {

// The character starting at text[pos]; pos moves past it. A byte that starts no valid UTF-8
// sequence (overlong forms and surrogates included) counts as one character of its own and reads
// as U+FFFD, so that broken text is still walked to its end one byte at a time.
// pos must be below text.size().
char32_t NextUtf8(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of c; a value that is no character (surrogate, above U+10FFFF)
// appends U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

// Number of characters (code points, as NextUtf8 counts them).
std::size_t Utf8Length(std::string_view text);

// Byte offset of the character with the 0-based index `chars`; text.size() when the text is
// shorter.
std::size_t Utf8Offset(std::string_view text, std::size_t chars);

// UTF-8 to Windows-1252: characters the code page cannot hold, and bytes that are no valid UTF-8,
// become "?".
std::string Utf8ToCp1252(std::string_view text);

// Windows-1252 to UTF-8. The five codes the code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) become the control characters of the same number, so that every byte survives a round trip.
std::string Cp1252ToUtf8(std::string_view bytes);

} // namespace kavor
