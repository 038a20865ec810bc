// single_instance.h: the mark that keeps one running program per workstation. The mark is a
// lock file in the system's temporary folder; it dies with the program however that ends.
#pragma once

#include <memory>
#include <string>

class QLockFile;

namespace kavor {

class SingleInstance
{
public:
    // Takes the mark named `name` ("Quillmarek") in `folder` (default: the system's temporary
    // folder).
    explicit SingleInstance(const std::string& name, const std::string& folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another running program holds the mark.
    bool First() const { return m_first; }

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_first = false;
};

} // namespace kavor
