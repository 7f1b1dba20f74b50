// The update check over libcurl, and the reading of the server's answer.
#include "update/CheckVersionTh.h"

#include "engine/Handles.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>
#include <vector>

#include <pthread.h>

namespace ombrix {

namespace {

// A version answer is a few bytes; anything past this is not one.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

// curl_global_init is not safe to race with other threads starting transfers: run it once, on
// the window's thread, before the first check starts.
void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TBody {
    std::string Text;
    bool TooLong = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) noexcept
{
    auto* body = static_cast<TBody*>(user);
    const size_t bytes = size * count;
    if (body->Text.size() + bytes > kMaxAnswerBytes) {
        body->TooLong = true;
        return 0;                       // ends the transfer with CURLE_WRITE_ERROR
    }
    body->Text.append(data, bytes);
    return bytes;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The numbers of a version without their leading zeros ("010" is 10).
std::vector<std::string> VersionNumbers(const std::string& v)
{
    std::vector<std::string> numbers;
    size_t i = 0;
    for (;;) {
        const size_t dot = v.find('.', i);
        std::string n = v.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        n.erase(0, std::min(n.find_first_not_of('0'), n.size()));
        numbers.push_back(n);
        if (dot == std::string::npos)
            return numbers;
        i = dot + 1;
    }
}

// Removes the transfer from the multi handle before either is cleaned up.
struct TAttached {
    CURLM* Multi;
    CURL* Easy;
    ~TAttached() { curl_multi_remove_handle(Multi, Easy); }
};

// An HTTPS GET of the url, refusing anything less; the body is collected, errors described in
// curlError (CURL_ERROR_SIZE bytes).
void SetRequestOptions(CURL* c, const TUpdateServer& server, const std::string& url, TBody& body, char* curlError)
{
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, UpdateUserAgent);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");   // never downgraded to http
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!server.CaFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, server.CaFile.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);            // only the given anchors
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(server.ConnectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(server.TotalTimeout.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A stopped check must not wait for a name lookup hanging on an unreachable DNS server.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);
}

// Runs the request to its end or until stop is set; empty when it ended (result: how), else why
// not.
std::string Transfer(CURLM* multi, CURL* c, const std::atomic<bool>& stop, CURLcode& result)
{
    // The multi interface lets the destructor cut a request short with curl_multi_wakeup.
    if (curl_multi_add_handle(multi, c) != CURLM_OK)
        return "cannot start the request";
    TAttached attached{multi, c};
    int running = 1;
    CURLMcode mc = CURLM_OK;
    while (!stop.load(std::memory_order_acquire)) {
        mc = curl_multi_perform(multi, &running);
        if (mc == CURLM_OK && running != 0)
            mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (mc != CURLM_OK || running == 0)
            break;
    }
    if (mc != CURLM_OK)
        return curl_multi_strerror(mc);
    if (running != 0)
        return "stopped";
    result = CURLE_FAILED_INIT;
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &queued))
        if (m->msg == CURLMSG_DONE && m->easy_handle == c)
            result = m->data.result;
    return "";
}

}  // namespace

bool IsVersion(const std::string& text)
{
    bool digit = false;         // the current number has a digit
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && digit) {
            digit = false;
        } else {
            return false;
        }
    }
    return digit;
}

int CompareVersions(const std::string& a, const std::string& b)
{
    const std::vector<std::string> x = VersionNumbers(a), y = VersionNumbers(b);
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const std::string& p = i < x.size() ? x[i] : std::string();
        const std::string& q = i < y.size() ? y[i] : std::string();
        if (p.size() != q.size())
            return p.size() < q.size() ? -1 : 1;
        if (const int c = p.compare(q); c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

bool ReadVersionAnswer(const std::string& body, const std::string& currVersion, std::string& answer,
                       bool& newVersion, std::string& error)
{
    newVersion = false;
    answer.clear();
    std::string line = body.substr(0, body.find_first_of("\r\n"));
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        line.erase(0, 3);
    size_t first = 0, last = line.size();
    while (first < last && IsBlank(line[first]))
        ++first;
    while (last > first && IsBlank(line[last - 1]))
        --last;
    line = line.substr(first, last - first);
    if (!IsVersion(line)) {
        error = line.empty() ? "empty answer" : "the answer is not a version";
        return false;
    }
    answer = line;
    newVersion = IsVersion(currVersion) && CompareVersions(line, currVersion) > 0;
    return true;
}

struct TCheckVersion::TCurlMulti {
    TCurlMultiPtr Handle{curl_multi_init()};
};

std::string AnonymousCheckId()
{
    std::random_device rd;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(rd()));
        id += part;
    }
    return id;
}

TCheckVersion::TCheckVersion(TUpdateServer server, std::string id)
    : server_(std::move(server)), id_(std::move(id))
{
    InitCurlOnce();
    multi_ = std::make_unique<TCurlMulti>();
}

TCheckVersion::~TCheckVersion()
{
    stop_.store(true, std::memory_order_release);
    if (multi_->Handle)
        curl_multi_wakeup(multi_->Handle.get());   // safe from any thread
    if (thread_.joinable())
        thread_.join();
}

void TCheckVersion::Start()
{
    if (thread_.joinable() || finished_.load(std::memory_order_acquire))
        return;                         // one thread per check
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        error_ = "cannot start a thread";
        finished_.store(true, std::memory_order_release);
    }
}

void TCheckVersion::Run() noexcept
{
    pthread_setname_np(pthread_self(), "CheckVersionTh");
    Execute();
    finished_.store(true, std::memory_order_release);     // publishes the results
}

void TCheckVersion::Execute() noexcept
{
    newVersion_ = false;
    answer_.clear();
    error_.clear();
    try {
        CURLM* multi = multi_->Handle.get();
        TCurlPtr curl(curl_easy_init());
        if (!multi || !curl) {
            error_ = "cannot create an HTTPS client";
            return;
        }
        CURL* c = curl.get();
        TCurlTextPtr id(curl_easy_escape(c, id_.c_str(), int(id_.size())));
        std::string url = server_.Address;
        if (url.empty() || url.back() != '/')
            url += '/';
        url += std::string("version.php?") + UpdateSoftwareQuery + (id ? id.get() : "");

        TBody body;
        char curlError[CURL_ERROR_SIZE] = {};
        SetRequestOptions(c, server_, url, body, curlError);
        CURLcode result = CURLE_FAILED_INIT;
        error_ = Transfer(multi, c, stop_, result);
        if (!error_.empty())
            return;
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK) {
            error_ = body.TooLong ? "answer too long" : (*curlError ? curlError : curl_easy_strerror(result));
            return;
        }
        if (status < 200 || status > 299) {
            error_ = "HTTP status " + std::to_string(status);
            return;
        }
        ReadVersionAnswer(body.Text, CurrVersion, answer_, newVersion_, error_);
    } catch (const std::exception& e) {     // nothing may leave the thread
        newVersion_ = false;
        error_ = e.what();
    }
}

}  // namespace ombrix
