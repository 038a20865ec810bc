// Tools.h: opening and printing files through the shell, and the scrambling of stored passwords.
#pragma once

#include <string>
#include <string_view>

namespace kavor {

// Opens the file (or folder) with its associated program. On failure shows ShellErrorText of
// the shell's code with ShowInfo and returns false. Paths of any length pass whole.
bool ShellOpen(const std::string& file);
// Prints the file with its associated program; failures as ShellOpen.
bool ShellPrint(const std::string& file);
// Starts the file with its default action, parameters and working folder; no message.
bool ShellExecuteFile(const std::string& file, const std::string& parameters,
                      const std::string& folder);
// The German text of a shell failure code; empty for codes above 32 (success).
std::string ShellErrorText(int code);

// Self-inverse: Scramble(Scramble(t)) == t. Characters below 128 are XORed with a key that runs
// down along the text; all others (umlauts) pass unchanged.
std::string Scramble(std::string_view text);

} // namespace kavor
