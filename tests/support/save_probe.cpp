// save_probe: a file saved as the program saves it, by a process of its own, for the tests that
// make the system's writes fail in it (failing_writes preloaded):
//   save_probe <stream|byname|set> <bytes> <letter> <target>...
// saves that many bytes of that letter (in each target of a set, to the first otherwise) and
// says "gespeichert" or the failure's text.
#include "save_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    kavor::IgnoreFileSizeLimitSignal();
    const std::string way = argv[1];
    const std::string content(std::strtoull(argv[2], nullptr, 10), argv[3][0]);
    const std::vector<std::filesystem::path> targets(argv + 4, argv + argc);
    const std::filesystem::path& target = targets.front();
    kavor::Result<void> saved;
    if (way == "stream") {
        saved = kavor::SaveWholeFile(target, content);
    } else if (way == "set") {
        kavor::SaveFileSet set(targets);
        for (std::size_t i = 0; saved && i < targets.size(); ++i)
            saved = set.Write(i, content);
        if (saved)
            saved = set.Commit();
    } else {
        // As a library that writes by name does.
        kavor::SaveFileByName file(target);
        if (!file.IsOpen()) {
            saved = file.Failure();
        } else {
            std::FILE* out = std::fopen(file.ScratchPath().c_str(), "wb");
            errno = 0;
            const bool written =
                out && std::fwrite(content.data(), 1, content.size(), out) == content.size();
            const int error = errno;
            if (out && std::fclose(out) != 0 && written)
                saved = file.WriteFailed(errno);
            else if (!written)
                saved = file.WriteFailed(error);
            else
                saved = file.Commit();
        }
    }
    std::printf("%s\n", saved ? "gespeichert" : saved.Error().c_str());
    return 0;
}
