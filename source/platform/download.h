// download.h: fetching one file from a server (FTP in passive mode, or HTTP) into a local file.
#pragma once

#include "result.h"

#include <filesystem>
#include <string>

namespace kavor {

// Downloads `url` into `target`, replacing it; the old file stays whole until the new one is
// complete. A German failure text names the server's or the network's error.
Result<void> DownloadFile(const std::string& url, const std::filesystem::path& target);

} // namespace kavor
