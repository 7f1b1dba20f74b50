// The update check against a real HTTPS server on 127.0.0.1 (tests/settings/update_server.py)
// with certificates made for the run, and the About panel's timer logic driven tick by tick.
#include "update/CheckVersionTh.h"
#include "settings/SettingsMessages.h"
#include "update/UpdateMessages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using test::TTempDir;
namespace fs = std::filesystem;

// The test server in its own process, killed with the fixture.
class TUpdateServerProcess {
public:
    explicit TUpdateServerProcess(const fs::path& workDir) : dir_(workDir)
    {
        const std::string script = (fs::path(__FILE__).parent_path() / "settings" / "update_server.py").string();
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string dir = workDir.string();
        char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                        const_cast<char*>(dir.c_str()), nullptr};
        const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start python3");
        }
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buf[256];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, size_t(n));
        }
        ::close(out[0]);
        std::istringstream in(line);
        std::string ready;
        in >> ready >> Port >> WrongNamePort >> PlainPort >> Tls11Port;
        std::getline(in >> std::ws, Tls11Status);
        if (ready != "READY" || Port == 0)
            throw std::runtime_error("the update test server did not start: " + line);
    }
    ~TUpdateServerProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    TUpdateServerProcess(const TUpdateServerProcess&) = delete;
    TUpdateServerProcess& operator=(const TUpdateServerProcess&) = delete;

    std::string Url(int port, const std::string& folder) const
    {
        return "https://127.0.0.1:" + std::to_string(port) + "/" + folder + "/";
    }
    // "PATH<TAB>USER-AGENT" per request received, oldest first.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "requests.log");
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    std::string CaFile() const { return (dir_ / "ca.pem").string(); }
    std::string OtherCaFile() const { return (dir_ / "elsewhere.example.pem").string(); }

    int Port = 0, WrongNamePort = 0, PlainPort = 0, Tls11Port = 0;
    std::string Tls11Status;

private:
    fs::path dir_;
    pid_t pid_ = -1;
};

// A loopback port nobody listens on: bound once by the system's choice, then released.
int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ::close(fd);
    return ntohs(a.sin_port);
}

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("no_proxy", "127.0.0.1", 1);      // a proxy of the machine must not see these
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        server_ = std::make_unique<TUpdateServerProcess>(dir_.Path());
    }
    TUpdateServer At(const std::string& folder, std::chrono::milliseconds limit = 10s) const
    {
        TUpdateServer s;
        s.Address = server_->Url(server_->Port, folder);
        s.CaFile = server_->CaFile();
        s.ConnectTimeout = limit;
        s.TotalTimeout = limit;
        return s;
    }
    // Ticks the timer, as the window's 500 ms timer would, until it stops.
    static void RunTimer(TUpdateCheck& u)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (u.TimerEnabled() && std::chrono::steady_clock::now() < deadline) {
            u.CheckForUpdatesTimerTimer();
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_FALSE(u.TimerEnabled()) << "the check never ended";
    }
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

TEST_F(UpdateCheck, FirstLineOfTheAnswerAgainstTheCurrentVersion)
{
    enum TWhere { Main, WrongName, WrongAnchor, NoServer };
    struct TCase {
        const char* folder;
        TWhere where;
        const char* current;
        bool newVersion;
        const char* answer;         // "": no answer, an error is given
    };
    const TCase cases[] = {
        {"same", Main, "2.6.1", false, "2.6.1"},
        {"newer", Main, "2.6.1", true, "2.6.2"},
        {"older", Main, "2.6.1", true, "2.5.0"},           // different, not newer, still reported
        {"blank", Main, "2.6.1", true, "2.6.1 "},          // blanks count
        {"crlf", Main, "2.6.1", false, "2.6.1"},
        {"rc", Main, "2.6.1-RC", false, "2.6.1-rc"},       // case does not count
        {"lines-same", Main, "2.6.1", false, "2.6.1"},
        {"lines-newer", Main, "2.6.1", true, "2.6.2"},
        {"first-empty", Main, "2.6.1", false, ""},
        {"empty", Main, "2.6.1", false, ""},
        {"missing", Main, "2.6.1", false, ""},             // 404 whose body reads 2.6.2
        {"broken", Main, "2.6.1", false, ""},              // 500 whose body reads 2.6.2
        {"moved", Main, "2.6.1", true, "2.6.2"},           // redirect to /newer/
        {"loop", Main, "2.6.1", false, ""},
        {"downgrade", Main, "2.6.1", false, ""},           // redirect to plain http serving 2.6.2
        {"huge", Main, "2.6.1", false, ""},                // 2.6.2 followed by a megabyte
        {"newer", WrongName, "2.6.1", false, ""},          // trusted certificate, other host name
        {"newer", WrongAnchor, "2.6.1", false, ""},        // certificate not from the trust anchor
        {"newer", NoServer, "2.6.1", false, ""},           // connection refused
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " where " + std::to_string(c.where));
        TUpdateServer s = At(c.folder);
        if (c.where == WrongName) {
            s.Address = server_->Url(server_->WrongNamePort, c.folder);
            s.CaFile = server_->OtherCaFile();
        } else if (c.where == WrongAnchor) {
            s.CaFile = server_->OtherCaFile();
        } else if (c.where == NoServer) {
            s.Address = server_->Url(ClosedPort(), c.folder);
        }
        TCheckVersion check(s, "id");
        check.CurrVersion = c.current;
        check.Execute();
        EXPECT_EQ(check.NewVersion(), c.newVersion);
        EXPECT_EQ(check.Answer(), c.answer);
        EXPECT_EQ(check.Error().empty(), *c.answer != '\0') << check.Error();
    }
}

TEST_F(UpdateCheck, RequestCarriesQueryIdentifierAndUserAgent)
{
    TCheckVersion check(At("same"), "a b&c/é");
    check.CurrVersion = "2.6.1";
    check.Execute();
    ASSERT_EQ(check.Answer(), "2.6.1") << check.Error();
    const auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::string("/same/version.php?software=OmbrixTools2&id=a%20b%26c%2F%C3%A9\t") +
                               "Mozilla/5.0 (Windows; U; Windows NT 6.0; it;rv:1.8.1.12");

    const std::regex hex32("[0-9a-f]{32}");
    const std::string id1 = AnonymousCheckId(), id2 = AnonymousCheckId();
    EXPECT_TRUE(std::regex_match(id1, hex32)) << id1;
    EXPECT_NE(id1, id2);
}

TEST_F(UpdateCheck, SilentServerEndsAtTheTimeLimit)
{
    TCheckVersion check(At("silent", 1000ms), "id");
    check.CurrVersion = "2.6.1";
    check.Start();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!check.Finished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(check.Finished()) << "no time limit";
    EXPECT_FALSE(check.NewVersion());
    EXPECT_NE(check.Error().find("imed out"), std::string::npos) << check.Error();
    EXPECT_EQ(server_->Requests().size(), 1u);
}

TEST_F(UpdateCheck, ClosingWithACheckRunningStopsIt)
{
    // A limit far beyond the test's own timeout: only the stop can end this request in time.
    auto u = std::make_unique<TUpdateCheck>(At("silent", 1h), "id");
    u->EnableTimer();
    u->CheckForUpdatesTimerTimer();
    ASSERT_TRUE(u->Checking());
    ASSERT_TRUE(WaitForRequests(1));               // the thread is inside the transfer
    const auto before = std::chrono::steady_clock::now();
    u.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
}

TEST_F(UpdateCheck, Tls11ServerIsRefused)
{
    if (server_->Tls11Port == 0)
        GTEST_SKIP() << "this machine's TLS library offers no TLS 1.1 server (" << server_->Tls11Status
                     << "), so there is nothing to refuse";
    // The server's own probe fetched 2.6.2 over TLS 1.1; the check must not.
    const size_t probes = server_->Requests().size();
    TUpdateServer s = At("newer");
    s.Address = server_->Url(server_->Tls11Port, "newer");
    TCheckVersion check(s, "id");
    check.CurrVersion = "2.6.1";
    check.Execute();
    EXPECT_FALSE(check.NewVersion());
    EXPECT_EQ(check.Answer(), "");
    EXPECT_NE(check.Error(), "");
    EXPECT_EQ(server_->Requests().size(), probes) << "a request went out over TLS 1.1";
}

TEST_F(UpdateCheck, AutomaticCheckShowsOnlyItsResult)
{
    TUpdateCheck u(At("newer"), "id");
    u.CurrVersion = "2.6.1";
    EXPECT_FALSE(u.Label().Visible);
    EXPECT_FALSE(u.TimerEnabled());
    u.EnableTimer();                                // Load with the box ticked
    u.CheckForUpdatesTimerTimer();
    EXPECT_TRUE(u.Checking());
    EXPECT_FALSE(u.Label().Visible);                // no status line while it runs
    RunTimer(u);
    EXPECT_FALSE(u.Checking());
    EXPECT_TRUE(u.Label().Visible);
    EXPECT_EQ(u.Label().Caption, msg::NewVersionAvailable);
    EXPECT_EQ(u.Label().Colour, TLabelColour::Red);
}

TEST_F(UpdateCheck, ButtonTwiceStartsOneCheckAndAgainAfterTheResult)
{
    TUpdateCheck u(At("slow"), "id");              // answers 2.6.2 after half a second
    u.CurrVersion = "2.6.2";
    u.Button1Click();
    EXPECT_EQ(u.Label().Caption, msg::CheckingForUpdates);
    EXPECT_EQ(u.Label().Colour, TLabelColour::Black);
    EXPECT_TRUE(u.Label().Visible);
    EXPECT_TRUE(u.TimerEnabled());
    u.CheckForUpdatesTimerTimer();
    ASSERT_TRUE(WaitForRequests(1));               // the first check is running at the server
    u.Button1Click();
    u.CheckForUpdatesTimerTimer();
    u.Button1Click();
    EXPECT_EQ(u.Label().Caption, msg::CheckingForUpdates);
    RunTimer(u);
    EXPECT_EQ(server_->Requests().size(), 1u);
    EXPECT_EQ(u.Label().Caption, msg::NoNewUpdates);
    EXPECT_EQ(u.Label().Colour, TLabelColour::Black);
    EXPECT_TRUE(u.Label().Visible);
    u.CheckForUpdatesTimerTimer();                  // a stray tick after the timer stopped
    EXPECT_FALSE(u.Checking());

    u.Button1Click();                               // after the result: a fresh check
    EXPECT_EQ(u.Label().Caption, msg::CheckingForUpdates);
    RunTimer(u);
    EXPECT_EQ(server_->Requests().size(), 2u);
    EXPECT_EQ(u.Label().Caption, msg::NoNewUpdates);
}

TEST_F(UpdateCheck, FailureShowsNoNewUpdates)
{
    TUpdateCheck u(At("missing"), "id");
    u.CurrVersion = "2.6.1";
    u.Button1Click();
    RunTimer(u);
    EXPECT_EQ(u.Label().Caption, msg::NoNewUpdates);
    EXPECT_EQ(u.Label().Colour, TLabelColour::Black);
    EXPECT_EQ(server_->Requests().size(), 1u);
}

}  // namespace
}  // namespace ombrix
