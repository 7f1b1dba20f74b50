// Every file a job produces is written under a temporary name in its destination folder and
// renamed to its final name only once it was closed successfully. A failure, an abort or a
// killed process therefore never leaves a half-written file under a final name, and a file the
// user agreed to replace is replaced by the rename alone: until then the old one is intact.
//
// The temporary name is ".<final name>.<process id>-<sequence>.part" beside the final file: hidden,
// recognisably ours, and different for every writer, so two jobs writing one name end with one
// complete file (the last rename), never a mix of both.
#pragma once

#include <chrono>
#include <string>

namespace ombrix {

class TPartFile {
public:
    TPartFile() = default;
    explicit TPartFile(std::string finalPath);
    ~TPartFile() { Discard(); }

    TPartFile(TPartFile&& other) noexcept;
    TPartFile& operator=(TPartFile&& other) noexcept;
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;

    // Where the data goes while it is written, and where it ends.
    const std::string& TempPath() const noexcept { return temp_; }
    const std::string& FinalPath() const noexcept { return final_; }
    bool Pending() const noexcept { return !temp_.empty(); }

    // Renames the written file to its final name (replacing what was there). The caller closed
    // it and checked the close. False with the system's reason when the rename failed; the
    // temporary file is removed then.
    [[nodiscard]] bool Commit(std::string* reason = nullptr);

    // Removes the temporary file; the final name is untouched.
    void Discard() noexcept;

private:
    std::string final_;
    std::string temp_;
};

// The temporary name TPartFile uses for `finalPath`, with a fresh sequence number.
std::string PartNameFor(const std::string& finalPath);

// True when `fileName` (a name, no folder) is one of our temporary names.
bool IsPartName(const std::string& fileName);

// Removes temporary names of `finalPath` left by a run that was killed: only names of our
// pattern for exactly this final name, only regular files, only those untouched for `age`
// (a live writer keeps its file fresh). Returns how many were removed.
int RemoveStaleParts(const std::string& finalPath, std::chrono::seconds age = std::chrono::seconds(60));

}  // namespace ombrix
