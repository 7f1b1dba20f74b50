// ombrix-cli started in the background, as a shell starts a job: in a process group of its own,
// stdout and stderr going to files, stdin reading /dev/null. A test watches its progress lines as
// they come and signals it, or changes its input, while it runs.
#pragma once

#include "CliRunner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ombrix::test {

class TCliChild {
public:
    explicit TCliChild(const std::vector<std::string>& args, const std::string& program = OMBRIX_CLI_PATH)
        : out_((io_ / "out").string()), err_((io_ / "err").string())
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            const int devNull = ::open("/dev/null", O_RDONLY);
            ::dup2(devNull, 0);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);  // the child does the same: whichever runs first
    }
    ~TCliChild()
    {
        if (!ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
    }
    TCliChild(const TCliChild&) = delete;
    TCliChild& operator=(const TCliChild&) = delete;

    pid_t Pid() const { return pid_; }

    // Waits until a line of stderr satisfies `wanted`; false when the program ended first, or
    // nothing came within `limit`.
    bool WaitForErrLine(const std::function<bool(const std::string&)>& wanted,
                        std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            for (const std::string& line : NewErrLines())
                if (wanted(line))
                    return true;
            if (Reaped())
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return false;
    }

    // Waits for the end: the exit status (128 + the signal that ended it) and both streams.
    TRun Wait()
    {
        if (!ended_) {
            ::waitpid(pid_, &status_, 0);
            ended_ = true;
        }
        TRun r;
        r.Code = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
        r.Out = Slurp(out_);
        r.Err = Slurp(err_);
        return r;
    }

private:
    bool Reaped()
    {
        if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return ended_;
    }

    // The whole lines of stderr written since the last call.
    std::vector<std::string> NewErrLines()
    {
        std::vector<std::string> lines;
        const std::string all = Slurp(err_);
        size_t end;
        while ((end = all.find('\n', seen_)) != std::string::npos) {
            lines.push_back(all.substr(seen_, end - seen_));
            seen_ = end + 1;
        }
        return lines;
    }

    TTempDir io_;
    std::string out_, err_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
    size_t seen_ = 0;
};

// A --progress json line of a phase under way: some of its steps done.
inline bool IsProgressUnderWay(const std::string& line)
{
    const size_t done = line.find("\"done\":");
    return line.rfind("{\"job\"", 0) == 0 && done != std::string::npos && line[done + 7] != '0';
}

}  // namespace ombrix::test
