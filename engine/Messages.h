// The engine's user-visible texts. They are part of the interface (tests compare them exactly),
// so they live here, once; typos included where users have always seen them.
#pragma once

namespace ombrix::msg {

// Probing
inline constexpr const char* KroHeaderError = "KRO Header error";
inline constexpr const char* Bits8or16 = "The image must be 8 or 16 bits";
inline constexpr const char* Channels4 = "The number of color channels must be 4";
inline constexpr const char* Channels3or4 = "The number of color channels must be 3 or 4";
inline constexpr const char* HeightOrWidth0 = "Height or Width = 0";
inline constexpr const char* InvalidRaw = "Invalid width, height or bits";
inline constexpr const char* TooLarge = "Image dimensions exceed the internal limits of this version";
inline constexpr const char* NotATiff = "The file is not a TIFF image the TIFF library can read";
inline constexpr const char* TiffSampleFormat = "Only TIFF images with unsigned integer samples are supported";
inline constexpr const char* TiffPhotometric = "Only RGB TIFF images are supported";
inline constexpr const char* TiffCompression = "The compression of this TIFF image is not supported";
inline constexpr const char* GreyChannels = "The number of color channels of a greyscale image must be 1 or 2";
inline constexpr const char* PaletteChannels = "A palette image must have 1 channel";
// "TIFF images with the orientation 6 (right-top) are not supported: only top-left"
inline constexpr const char* TiffOrientation = "TIFF images with the orientation ";
inline constexpr const char* OrientationTail = " are not supported: only top-left";
inline constexpr const char* NotAJpeg = "The file is not a JPEG image the JPEG library can read";
inline constexpr const char* JpegColour = "The colour space of this JPEG image is not supported";
// "JPEG images with the EXIF orientation 6 (right-top) are not supported: only top-left"
inline constexpr const char* JpegOrientation = "JPEG images with the EXIF orientation ";
inline constexpr const char* NotAPng = "The file is not a PNG image the PNG library can read";
// "This progressive JPEG must be decoded whole: it needs 1,536 MB, more than the 1,024 MB allowed"
inline constexpr const char* WholeProgressiveJpeg = "This progressive JPEG must be decoded whole: it needs ";
inline constexpr const char* WholeInterlacedPng = "This interlaced PNG must be decoded whole: it needs ";
inline constexpr const char* WholeNeedTail = " MB, more than the ";
inline constexpr const char* WholeAllowedTail = " MB allowed";
// An input that exists but is no file to read, followed by its path.
inline constexpr const char* InputIsDirectory = "This is a folder, not an image file: ";
inline constexpr const char* InputIsFifo = "This is a named pipe (FIFO), not an image file: ";
inline constexpr const char* InputIsDevice = "This is a device, not an image file: ";
inline constexpr const char* InputIsSpecial = "This is not a regular file: ";
// A RAW whose name carries a size its length does not hold: "… 1000 x 700 … 2,100,001 bytes …".
inline constexpr const char* RawNameSizeMismatch1 = "The size in the name of this RAW file, ";
inline constexpr const char* RawNameSizeMismatch2 = ", does not match its length of ";
inline constexpr const char* RawNameSizeMismatch3 = " bytes (8 or 16 bits per sample)";

// Streams and output creation
inline constexpr const char* OpenInNoMemory = "Ombrix.OpenInFile : Not enough memory";
inline constexpr const char* CannotOverwriteInput = "Cannot overwrite input file";
inline constexpr const char* OutputExists = "Output file exists. Do you want to overwrite it?";
inline constexpr const char* OldFileRemovedFirst =
    "There is not enough free space for the old and the new file together: the old file is removed before the new one is written.";
inline constexpr const char* NoSpace = "There is not enough space on the destination directory";
inline constexpr const char* NoMemory = "Not enough memory";
inline constexpr const char* WriteError = "Write to file error";
// "A JPEG image can be at most 65,535 pixels wide and high: this one would be 70,000 x 900"
inline constexpr const char* JpegTooLarge = "A JPEG image can be at most 65,535 pixels wide and high: this one would be ";

// Convert and crop
inline constexpr const char* FileNotFound = "File not found";
inline constexpr const char* ErrorOpeningInput = "Error opening input file";
inline constexpr const char* ReadError = "Read file error";
inline constexpr const char* SkippingLines = "Skipping lines... (";
inline constexpr const char* SavingLines = "Saving lines... (";

// Split and merge
inline constexpr const char* FileNotFoundOrBad = "File not found or bad file!";
inline constexpr const char* CantCreateFile = "Cant't create file ";
inline constexpr const char* InputReadError = "Input file read error";
inline constexpr const char* ProcessingRow = "Processing row ";
inline constexpr const char* TileDimensionsError = "Found error in tile dimensions";
inline constexpr const char* CannotCreateTheFile = "Cannot create the file ";
// "Tile X=3 Y=2 is not valid", "Tile X=3 Y=2 read error"
inline constexpr const char* TileX = "Tile X=";
inline constexpr const char* TileY = " Y=";
inline constexpr const char* TileNotValid = " is not valid";
inline constexpr const char* TileReadError = " read error";
// Tiles of two splits, or of two depths, would make one mixed image: "… merged: A and B".
inline constexpr const char* TilesOfTwoImages = "Tiles of different images cannot be merged: ";
inline constexpr const char* TilesOfTwoDepths = "Tiles of different bit depths cannot be merged: ";
// Not one tile file can be opened beside the input: the open-file limit is all used.
inline constexpr const char* NoRoomForTileFiles =
    "Too many files are open to write or read tiles: raise the limit of open files (ulimit -n)";
inline constexpr const char* And = " and ";

// Outcome of a job
inline constexpr const char* OperationAborted = "Operation aborted";
inline constexpr const char* OperationCompleted = "Operation completed successfully";

}  // namespace ombrix::msg
