/*
 * Creates a uniquely named folder under the system temporary directory, trying new names until one
 * is created, and removes it with everything in it on destruction, ignoring errors there.
 */
#include "temp_dir.h"

#include <atomic>
#include <random>
#include <string>
#include <unistd.h>

namespace kavor::test {

TempDir::TempDir()
{
    static std::atomic<int> counter {0};
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base
            / ("kavor-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-"
               + std::to_string(rd() % 100000));
        // create_directory returns false when the name already exists, so the loop tries again
        // with the next counter value.
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

} // namespace kavor::test
