// The window's own user-visible texts (the engine's are in engine/Messages.h).
#pragma once

namespace ombrix::msg {

inline constexpr const char* OutputDirMissing = "Output directory doesn't exists";
inline constexpr const char* AbortQuestion = "Are you sure you want to abort the current operation?";
inline constexpr const char* NotAvailable = " is not available in this build";

// Input selection
inline constexpr const char* SelectTwoOrMore = "You must select 2 or more files";
inline constexpr const char* InvalidFileType = "Then file type is invalid";
inline constexpr const char* TwoFileTypes = "You can't select two different type of files";
inline constexpr const char* CantMerge = "Can't merge the selected files";
inline constexpr const char* SelectedCountMustBe = "The number of selected files must be : ";
inline constexpr const char* FilesSelected = " files selected";
inline constexpr const char* ZeroDimension = "Image dimension can't be = 0";
inline constexpr const char* ImageIsValid = "Image is valid";
inline constexpr const char* ProcessingInputList = "Processing input files list (";

// The input chooser
inline constexpr const char* InputChooserTitle = "Ombrix Tools - input file";

}  // namespace ombrix::msg
