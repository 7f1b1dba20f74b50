// The update check against a real HTTPS server on 127.0.0.1 (tests/settings/update_server.py)
// with certificates made for the run, and the reading of its answer.
#include "update/CheckVersionTh.h"
#include "settings/UpdateServerProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::ClosedPort;
using test::TTempDir;
using test::TUpdateServerProcess;
namespace fs = std::filesystem;

// Each case feeds a body to ReadVersionAnswer against the current version "2.6.1". It checks the
// accepted answer, whether that answer counts as newer, and that an error text is given exactly
// when the body is refused.
TEST(VersionAnswer, IsAVersionOnlyWhenItsFirstLineIsDottedNumbers)
{
    struct TCase {
        const char* body;
        const char* answer;         // "": not a version
        // Every refused body expects false here, so a refused read must clear the flag the caller
        // passed in.
        bool newVersion;
    };
    const TCase cases[] = {
        {"2.6.1", "2.6.1", false},
        {"2.6.2", "2.6.2", true},
        {"2.5.0", "2.5.0", false},                  // older is not new
        {"2.6.10", "2.6.10", true},                 // number by number, not as text
        {"2.6.1 ", "2.6.1", false},                 // white space around it is not part of it
        {"\xEF\xBB\xBF" "2.6.1\r\n", "2.6.1", false},   // nor a byte-order mark
        {"\t 3\r\n2.6.1", "3", true},               // only the first line counts
        {"2.6.1.1", "2.6.1.1", true},
        {"2.6", "2.6", false},                      // 2.6 is 2.6.0
        {"2.6.01", "2.6.01", false},                // leading zeros change nothing
        {"2.6.1000000000000000000000", "2.6.1000000000000000000000", true},
        {"", "", false},
        {"\n2.6.2", "", false},
        {"<!DOCTYPE html>\n<html><body>2.6.2</body></html>", "", false},
        {"2.6.1-rc", "", false},
        {"v2.6.2", "", false},
        {"2..6", "", false},
        {".2.6", "", false},
        {"2.6.", "", false},
        {"2 .6", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.body);
        // The outputs start as "stale" and true so the test proves the call overwrites both,
        // emptying answer on refusal. A call that left them alone would fail every refused case.
        std::string answer = "stale", error;
        bool newVersion = true;
        const bool ok = ReadVersionAnswer(c.body, "2.6.1", answer, newVersion, error);
        // Success is expected exactly when the case's answer is non-empty, so the answer column
        // doubles as the success column.
        EXPECT_EQ(ok, *c.answer != '\0');
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(newVersion, c.newVersion);
        EXPECT_EQ(error.empty(), ok) << error;
    }
    // CompareVersions gives a negative, zero or positive sign. 2.6.2 is below 2.6.10 because 2 <
    // 10 as numbers, 10.0 wins on its first part, and missing parts count as zero, so 1.0.0 equals
    // 1.
    EXPECT_LT(CompareVersions("2.6.2", "2.6.10"), 0);
    EXPECT_GT(CompareVersions("10.0", "9.99.99"), 0);
    EXPECT_EQ(CompareVersions("1.0.0", "1"), 0);
}

// dir_ is declared before server_, so the temporary folder exists when SetUp hands its path to the
// server and is destroyed only after server_.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("no_proxy", "127.0.0.1", 1);      // a proxy of the machine must not see these
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        server_ = std::make_unique<TUpdateServerProcess>(fs::path(__FILE__).parent_path(), dir_.Path());
    }
    // Describes one folder on the main port, trusting the run's own CA file, with one limit for
    // both connecting and the whole transfer. The failure cases then replace Address or CaFile.
    TUpdateServer At(const std::string& folder, std::chrono::milliseconds limit = 10s) const
    {
        TUpdateServer s;
        s.Address = server_->Url(server_->Port, folder);
        s.CaFile = server_->CaFile();
        s.ConnectTimeout = limit;
        s.TotalTimeout = limit;
        return s;
    }
    // Polls every 10 ms for up to 30 s until the server has logged at least count requests. The
    // closing re-check makes a timeout return false instead of hanging.
    bool WaitForRequests(size_t count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (server_->Requests().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return server_->Requests().size() >= count;
    }

    TTempDir dir_;
    std::unique_ptr<TUpdateServerProcess> server_;
};

// Expected answers are empty exactly when the result is Failed, and NewVersion() must agree with
// the result in every case.
TEST_F(UpdateCheck, FirstLineOfTheAnswerAgainstTheCurrentVersion)
{
    // Main is the trusted main port. The others give a host-name mismatch, a foreign trust anchor,
    // or a port with nothing listening.
    enum TWhere { Main, WrongName, WrongAnchor, NoServer };
    struct TCase {
        const char* folder;
        TWhere where;
        TCheckResult result;
        const char* answer;         // "": no answer, an error is given
    };
    const TCase cases[] = {
        {"same", Main, TCheckResult::UpToDate, "2.6.1"},
        {"newer", Main, TCheckResult::NewVersion, "2.6.2"},
        {"older", Main, TCheckResult::UpToDate, "2.5.0"},
        {"newer10", Main, TCheckResult::NewVersion, "2.6.10"},
        {"blank", Main, TCheckResult::UpToDate, "2.6.1"},
        {"bom", Main, TCheckResult::UpToDate, "2.6.1"},
        {"crlf", Main, TCheckResult::UpToDate, "2.6.1"},
        {"rc", Main, TCheckResult::Failed, ""},
        {"lines-same", Main, TCheckResult::UpToDate, "2.6.1"},
        {"lines-newer", Main, TCheckResult::NewVersion, "2.6.2"},
        {"first-empty", Main, TCheckResult::Failed, ""},
        {"empty", Main, TCheckResult::Failed, ""},
        {"html", Main, TCheckResult::Failed, ""},          // a page with status 200
        {"missing", Main, TCheckResult::Failed, ""},       // 404 whose body reads 2.6.2
        {"broken", Main, TCheckResult::Failed, ""},        // 500 whose body reads 2.6.2
        {"moved", Main, TCheckResult::NewVersion, "2.6.2"},  // redirect to /newer/
        {"loop", Main, TCheckResult::Failed, ""},
        {"downgrade", Main, TCheckResult::Failed, ""},     // redirect to plain http serving 2.6.2
        {"huge", Main, TCheckResult::Failed, ""},          // 2.6.2 followed by a megabyte
        {"newer", WrongName, TCheckResult::Failed, ""},    // trusted certificate, other host name
        {"newer", WrongAnchor, TCheckResult::Failed, ""},  // certificate not from the trust anchor
        {"newer", NoServer, TCheckResult::Failed, ""},     // connection refused
    };
    for (const TCase& c : cases) {
        // The enum prints as its number, so WrongName shows as 1.
        SCOPED_TRACE(std::string(c.folder) + " where " + std::to_string(c.where));
        TUpdateServer s = At(c.folder);
        // The other anchor trusts this port's certificate, so only the host name can make the
        // check fail.
        if (c.where == WrongName) {
            s.Address = server_->Url(server_->WrongNamePort, c.folder);
            s.CaFile = server_->OtherCaFile();
        } else if (c.where == WrongAnchor) {
            // Same port and certificate as Main, but trusting another anchor, so chain
            // verification is what fails.
            s.CaFile = server_->OtherCaFile();
        } else if (c.where == NoServer) {
            s.Address = server_->Url(ClosedPort(), c.folder);
        }
        // Execute returns with the result ready, unlike Start in the later tests, which needs
        // polling of Finished.
        TCheckVersion check(s, "id");
        check.CurrVersion = "2.6.1";
        check.Execute();
        EXPECT_EQ(check.Result(), c.result) << check.Error();
        EXPECT_EQ(check.NewVersion(), c.result == TCheckResult::NewVersion);
        EXPECT_EQ(check.Answer(), c.answer);
        EXPECT_EQ(check.Error().empty(), *c.answer != '\0') << check.Error();
    }
}

TEST_F(UpdateCheck, RequestCarriesQueryIdentifierAndUserAgent)
{
    // The identifier holds a space, '&', '/' and a non-ASCII letter, each of which must be
    // percent-encoded; é becomes its two UTF-8 bytes %C3%A9.
    TCheckVersion check(At("same"), "a b&c/é");
    check.CurrVersion = "2.6.1";
    check.Execute();
    ASSERT_EQ(check.Answer(), "2.6.1") << check.Error();
    const auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The server logs each request as path and query, a tab, then the User-Agent header.
    EXPECT_EQ(requests[0], std::string("/same/version.php?software=OmbrixTools2&id=a%20b%26c%2F%C3%A9\t") +
                               "Mozilla/5.0 (Windows; U; Windows NT 6.0; it;rv:1.8.1.12");

    // AnonymousCheckId must give 32 lowercase hex digits and differ between two calls.
    const std::regex hex32("[0-9a-f]{32}");
    const std::string id1 = AnonymousCheckId(), id2 = AnonymousCheckId();
    EXPECT_TRUE(std::regex_match(id1, hex32)) << id1;
    EXPECT_NE(id1, id2);
}

TEST_F(UpdateCheck, SilentServerEndsAtTheTimeLimit)
{
    // A 1 s limit against a folder that never answers. Start runs the check in the background, and
    // the loop waits up to 60 s for it to finish.
    TCheckVersion check(At("silent", 1000ms), "id");
    check.CurrVersion = "2.6.1";
    check.Start();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!check.Finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(check.Finished()) << "no time limit";
    EXPECT_FALSE(check.NewVersion());
    EXPECT_EQ(check.Result(), TCheckResult::Failed);
    // "imed out" matches both "Timed out" and "timed out".
    EXPECT_NE(check.Error().find("imed out"), std::string::npos) << check.Error();
    // Exactly one request reached the server, so the time limit did not lead to a retry.
    EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_F(UpdateCheck, DestroyingARunningCheckStopsIt)
{
    // A limit far beyond the test's own timeout: only the stop can end this request in time.
    auto check = std::make_unique<TCheckVersion>(At("silent", 1h), "id");
    check->CurrVersion = "2.6.1";
    check->Start();
    // Waiting until the server has logged the request makes the destruction happen during the
    // transfer rather than before it connects.
    ASSERT_TRUE(WaitForRequests(1));               // the thread is inside the transfer
    const auto before = std::chrono::steady_clock::now();
    // The destructor must stop the background transfer and return well inside 30 s, despite the
    // one-hour limit.
    check.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
}

TEST_F(UpdateCheck, Tls11ServerIsRefused)
{
    // A zero port means the server could not open a TLS 1.1 listener; Tls11Status holds why.
    if (server_->Tls11Port == 0)
        GTEST_SKIP() << "this machine's TLS library offers no TLS 1.1 server (" << server_->Tls11Status
                     << "), so there is nothing to refuse";
    // The server's own probe fetched 2.6.2 over TLS 1.1; the check must not.
    const size_t probes = server_->Requests().size();
    // The run's CA file is kept, so the protocol version is the only difference from the Main
    // "newer" case, which succeeds.
    TUpdateServer s = At("newer");
    s.Address = server_->Url(server_->Tls11Port, "newer");
    TCheckVersion check(s, "id");
    check.CurrVersion = "2.6.1";
    check.Execute();
    EXPECT_FALSE(check.NewVersion());
    EXPECT_EQ(check.Result(), TCheckResult::Failed);
    EXPECT_EQ(check.Answer(), "");
    EXPECT_NE(check.Error(), "");
    // The probe's requests were counted before the check, so any increase means the check finished
    // a TLS 1.1 handshake and sent its request.
    EXPECT_EQ(server_->Requests().size(), probes) << "a request went out over TLS 1.1";
}

}  // namespace
}  // namespace ombrix
