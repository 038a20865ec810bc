/*
 * Downloads a URL with libcurl straight into a SaveFile for the target, and commits that file only
 * after a transfer that ended without error. The write callback streams each block into the file's
 * stream. A failing stream makes curl stop with CURLE_WRITE_ERROR, which is reported through the
 * file's own failure text. Any other curl error becomes a German message carrying curl's
 * description.
 */
#include "download.h"

#include "save_file.h"

#include <curl/curl.h>

#include <memory>
#include <ostream>

namespace kavor {

namespace {

struct CurlDeleter
{
    // Frees the handle on every return path, including the early ones after SaveFile fails.
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
size_t WriteToFile(char* data, size_t size, size_t count, void* out)
{
    auto& stream = *static_cast<std::ostream*>(out);
    stream.write(data, static_cast<std::streamsize>(size * count));
    // Returning anything other than size * count makes curl abort the transfer with
    // CURLE_WRITE_ERROR.
    return stream ? size * count : 0;
}

} // namespace

Result<void> DownloadFile(const std::string& url, const std::filesystem::path& target)
{
    // A function-local static, so global init runs once, on the first call; a failed init is
    // remembered and never retried.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return Failure{"Die Netzwerkbibliothek konnte nicht gestartet werden."};
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return Failure{"Die Netzwerkbibliothek konnte nicht gestartet werden."};

    SaveFile file(target);
    if (!file.IsOpen())
        return file.Failure();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &file.Out());
    curl_easy_setopt(curl.get(), CURLOPT_FTP_USE_EPSV, 1L); // passive mode
    // Makes an HTTP status of 400 or above a failure, so an error page is not saved as the file.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    // Limits only the connection phase to 20 seconds, not the whole transfer.
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
    const CURLcode rc = curl_easy_perform(curl.get());
    // A failed write stops the transfer (CURLE_WRITE_ERROR); the older page stays.
    if (rc == CURLE_WRITE_ERROR)
        return file.Failure();
    if (rc != CURLE_OK)
        return Failure{std::string("Die Datei konnte nicht geladen werden: ")
                       + curl_easy_strerror(rc)};
    // Only reached with CURLE_OK; every earlier return leaves the file uncommitted.
    return file.Commit();
}

} // namespace kavor
