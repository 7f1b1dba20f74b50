// The update check over libcurl, and the timer logic of the About panel.
#include "update/CheckVersionTh.h"

#include "engine/Handles.h"
#include "engine/OmbrixUtils.h"
#include "update/UpdateMessages.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <random>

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

bool SameIgnoringCase(const std::string& a, const std::string& b) { return UpperCase(a) == UpperCase(b); }

// Removes the transfer from the multi handle before either is cleaned up.
struct TAttached {
    CURLM* Multi;
    CURL* Easy;
    ~TAttached() { curl_multi_remove_handle(Multi, Easy); }
};

}  // namespace

bool ReadVersionAnswer(const std::string& body, const std::string& currVersion, std::string& answer,
                       bool& newVersion, std::string& error)
{
    newVersion = false;
    answer = body.substr(0, body.find_first_of("\r\n"));
    if (answer.empty()) {
        error = "empty answer";
        return false;
    }
    newVersion = !SameIgnoringCase(answer, currVersion);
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
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_USERAGENT, UpdateUserAgent);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");   // never downgraded to http
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!server_.CaFile.empty()) {
            curl_easy_setopt(c, CURLOPT_CAINFO, server_.CaFile.c_str());
            curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);            // only the given anchors
        }
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(server_.ConnectTimeout.count()));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(server_.TotalTimeout.count()));
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
        // A stopped check must not wait for a name lookup hanging on an unreachable DNS server.
        curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
#endif
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);

        // The multi interface lets the destructor cut a request short with curl_multi_wakeup.
        if (curl_multi_add_handle(multi, c) != CURLM_OK) {
            error_ = "cannot start the request";
            return;
        }
        TAttached attached{multi, c};
        int running = 1;
        CURLMcode mc = CURLM_OK;
        while (!stop_.load(std::memory_order_acquire)) {
            mc = curl_multi_perform(multi, &running);
            if (mc == CURLM_OK && running != 0)
                mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            if (mc != CURLM_OK || running == 0)
                break;
        }
        if (mc != CURLM_OK) {
            error_ = curl_multi_strerror(mc);
            return;
        }
        if (running != 0) {
            error_ = "stopped";
            return;
        }
        CURLcode result = CURLE_FAILED_INIT;
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &queued))
            if (m->msg == CURLMSG_DONE && m->easy_handle == c)
                result = m->data.result;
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

TUpdateCheck::TUpdateCheck(TUpdateServer server, std::string id) : server_(std::move(server)), id_(std::move(id))
{
    label_ = {msg::NewVersionAvailable, TLabelColour::Red, false};   // as designed, hidden
}

void TUpdateCheck::Button1Click()
{
    // A check already running (the automatic one) is not doubled: the next tick finds it.
    label_ = {msg::CheckingForUpdates, TLabelColour::Black, true};
    timerEnabled_ = true;
}

void TUpdateCheck::CheckForUpdatesTimerTimer()
{
    if (!timerEnabled_)
        return;                         // a tick queued before the timer stopped
    if (!CheckVersionThread) {
        CheckVersionThread = std::make_unique<TCheckVersion>(server_, id_);
        CheckVersionThread->CurrVersion = CurrVersion;
        CheckVersionThread->Start();
        return;
    }
    if (!CheckVersionThread->Finished())
        return;
    timerEnabled_ = false;
    if (CheckVersionThread->NewVersion())
        label_ = {msg::NewVersionAvailable, TLabelColour::Red, true};
    else
        label_ = {msg::NoNewUpdates, TLabelColour::Black, true};
    CheckVersionThread.reset();
}

}  // namespace ombrix
