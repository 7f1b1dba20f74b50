// The update-check test server (update_server.py beside this file) in a process of its own, for
// the tests of the check and of the window's label. Loopback only.
#pragma once

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace ombrix::test {

// The test server in its own process, killed with the fixture.
namespace fs = std::filesystem;

// Owns one running copy of the test server. The constructor blocks until the server prints its
// first line, then fills the public ports and Tls11Status from it. The destructor sends SIGKILL
// and reaps the child with waitpid, so no zombie is left behind. Copying is deleted because two
// copies would kill the same pid.
class TUpdateServerProcess {
public:
    // `testsDir` is the tests' source folder, which holds settings/update_server.py.
    TUpdateServerProcess(const fs::path& testsDir, const fs::path& workDir) : dir_(workDir)
    {
        const std::string script = (testsDir / "settings" / "update_server.py").string();
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the pipe's write end, and the child's copy of the read end is
        // closed. The only reader is then the parent.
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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Reads until the first newline arrives or 30 seconds pass. The 200 ms poll timeout lets
        // the deadline be rechecked. A read of 0 or an error ends the wait early with whatever
        // text has arrived.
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
        // The expected line is "READY", four port numbers, then free text. For example, "READY
        // 40001 40002 40003 40004 refused" gives Port 40001 and Tls11Port 40004, with "refused"
        // kept whole in Tls11Status. A failed or missing number leaves Port at 0, which the check
        // below rejects.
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
        // The log lives in the work folder. A missing or empty file gives an empty vector.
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
inline int ClosedPort()
{
    // Binding port 0 lets the system pick a free loopback port, and getsockname reads it back.
    // After close nothing listens there, so a connection to it should be refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot find a closed port");
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace ombrix::test
