// The settings file: the main window's position and the update-check choice, kept between runs
// in three "Key=Value" lines ended by CR LF. Read once while the window is created, written once
// when it closes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace ombrix {

// The main window as the settings see it. The window implements it over its widgets; tests over
// plain fields.
class TSetupWindow {
public:
    virtual ~TSetupWindow() = default;
    virtual int32_t Left() const = 0;
    virtual int32_t Top() const = 0;
    virtual void SetLeft(int32_t left) = 0;
    virtual void SetTop(int32_t top) = 0;
    virtual bool CheckForUpdates() const = 0;           // cbCheckForUpdates ticked
    virtual void SetCheckForUpdates(bool checked) = 0;
};

class TSetup {
public:
    // Empties the list and stores the path; nothing is read yet.
    void Create(std::filesystem::path fileName);
    // Applies the file to the window: position and check box (the window starts its automatic
    // update check when the box ends up ticked). A missing file gives left 400, top 100 and the box ticked. A file that
    // exists but cannot be read is reported on `err` and treated as missing.
    void Load(TSetupWindow& window, std::ostream& err);
    void Load(TSetupWindow& window);                    // reports on stderr
    // Replaces the file with the window's three lines, creating its folder when needed. The new
    // text goes to a temporary file renamed over the old one, so a failed write leaves the old
    // file whole. Returns false after one line on `err` naming the file and the reason.
    bool Save(const TSetupWindow& window, std::ostream& err);
    bool Save(const TSetupWindow& window);              // reports on stderr
    void Release();                                     // frees the list

    // Signed 32-bit value after the first "="; 0 without "=" or when the rest, leading blanks
    // skipped, is not exactly a decimal number.
    static int32_t ValueAsInteger(const std::string& line);
    // True when the text after the first "=", blanks around it removed, reads TRUE in any case.
    static bool ValueAsBoolean(const std::string& line);

    std::vector<std::string> Lines;                     // as last read or about to be written
    std::filesystem::path FileName;
};

// Where the settings live, given what the process knows about itself.
struct TSettingsPlaces {
    std::filesystem::path Program;      // the program's own file
    bool ProgramDirWritable = true;     // false for a system-wide installation
    std::string XdgConfigHome;          // $XDG_CONFIG_HOME, "" when unset
    std::string Home;                   // $HOME, "" when unknown
};

// Beside the program, its path with ".ini" for extension. Where the program's folder cannot be
// written, the same name in a folder named after the program under the per-user configuration
// directory ($XDG_CONFIG_HOME, or ~/.config when that is unset or not absolute): for
// /usr/bin/ombrix, ~/.config/ombrix/ombrix.ini.
std::filesystem::path SettingsFileName(const TSettingsPlaces& places);
// The same for this process: its executable, the folder's writability and the environment.
std::filesystem::path SettingsFileName();

}  // namespace ombrix
