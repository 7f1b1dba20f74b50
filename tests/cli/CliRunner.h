// Runs a program as a user's shell would, collecting its exit status and both output streams.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TestSupport.h"

#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ombrix::test {

struct TRun {
    int Code = -1;  // the exit status, or 128 + the signal that ended the program
    std::string Out;
    std::string Err;
    std::vector<std::string> ErrLines() const
    {
        std::vector<std::string> lines;
        std::istringstream s(Err);
        for (std::string l; std::getline(s, l);)
            lines.push_back(l);
        return lines;
    }
    // Whether a line of stderr is one of the plain progress lines a pipe gets: "<phase>: <N>%".
    static bool IsProgressLine(const std::string& line)
    {
        const size_t colon = line.rfind(": ");
        if (colon == std::string::npos || line.size() < colon + 4 || line.back() != '%')
            return false;
        const std::string pct = line.substr(colon + 2, line.size() - colon - 3);
        return pct.find_first_not_of("0123456789") == std::string::npos;
    }
    // The messages on stderr: its lines without the progress lines.
    std::vector<std::string> MessageLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& l : ErrLines())
            if (!IsProgressLine(l))
                lines.push_back(l);
        return lines;
    }
    std::string LastErrLine() const
    {
        const auto lines = ErrLines();
        return lines.empty() ? "" : lines.back();
    }
};

inline std::string Slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs a program with the arguments; stdout and stderr go to files (never a terminal), stdin
// reads /dev/null. With maxFileBytes, no file the program writes may grow past it: a write
// beyond fails with "File too large" (EFBIG) instead of raising SIGXFSZ.
inline TRun Exec(const std::string& program, const std::vector<std::string>& args, int64_t maxFileBytes = -1)
{
    TTempDir io;
    const std::string out = (io / "out").string(), err = (io / "err").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        if (maxFileBytes >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(maxFileBytes), rlim_t(maxFileBytes)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    TRun r;
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.Out = Slurp(out);
    r.Err = Slurp(err);
    return r;
}

}  // namespace ombrix::test
