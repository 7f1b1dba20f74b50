// Owners of the C libraries' handles: each handle is released by its library's own function when
// its owner goes out of scope, on every path.
//
// Release never reports: a step that can fail (fclose's last write, TIFFFlush) is called and
// checked explicitly before the owner lets go. libjpeg and libpng structs are owned inside the
// codec unit (image/ImageCodecs.cpp), next to the error managers they cannot live without.
#pragma once

#include <curl/curl.h>
#include <tiffio.h>
#include <zip.h>

#include <cstdio>
#include <memory>

namespace ombrix {

template <auto Release>
struct TRelease {
    template <class T>
    void operator()(T* p) const noexcept
    {
        if (p)
            Release(p);
    }
};

inline void CloseFile(std::FILE* f) noexcept { std::fclose(f); }

using TFilePtr = std::unique_ptr<std::FILE, TRelease<CloseFile>>;
using TTiffPtr = std::unique_ptr<TIFF, TRelease<TIFFClose>>;
using TZipPtr = std::unique_ptr<zip_t, TRelease<zip_discard>>;  // read-only: never writes back
using TZipFilePtr = std::unique_ptr<zip_file_t, TRelease<zip_fclose>>;
using TCurlPtr = std::unique_ptr<CURL, TRelease<curl_easy_cleanup>>;
using TCurlMultiPtr = std::unique_ptr<CURLM, TRelease<curl_multi_cleanup>>;
using TCurlTextPtr = std::unique_ptr<char, TRelease<curl_free>>;

}  // namespace ombrix
