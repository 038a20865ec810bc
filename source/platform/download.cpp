#include "download.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <system_error>

namespace kavor {

namespace {

struct CurlDeleter
{
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct FileDeleter
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

size_t WriteToFile(char* data, size_t size, size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

} // namespace

Result<void> DownloadFile(const std::string& url, const std::filesystem::path& target)
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return Failure {"Die Netzwerkbibliothek konnte nicht gestartet werden."};
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return Failure {"Die Netzwerkbibliothek konnte nicht gestartet werden."};

    const auto partial = std::filesystem::path(target.string() + ".part");
    CURLcode rc;
    {
        std::unique_ptr<std::FILE, FileDeleter> file(std::fopen(partial.string().c_str(), "wb"));
        if (!file)
            return Failure {"Die Datei " + partial.string() + " kann nicht angelegt werden."};
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, file.get());
        curl_easy_setopt(curl.get(), CURLOPT_FTP_USE_EPSV, 1L); // passive mode
        curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
        rc = curl_easy_perform(curl.get());
    }
    std::error_code ec;
    if (rc != CURLE_OK) {
        std::filesystem::remove(partial, ec);
        return Failure {std::string("Die Datei konnte nicht geladen werden: ") + curl_easy_strerror(rc)};
    }
    std::filesystem::rename(partial, target, ec);
    if (ec) {
        std::filesystem::remove(partial, ec);
        return Failure {"Die Datei " + target.string() + " kann nicht geschrieben werden."};
    }
    return {};
}

} // namespace kavor
