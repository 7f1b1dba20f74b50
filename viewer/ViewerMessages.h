// The viewer job's user-visible texts. They are part of the interface: tests compare them exactly.
#pragma once

namespace ombrix::msg {

// Progress captions and status texts of the phases.
inline constexpr const char* CreatingTiles = "Creating tiles";
inline constexpr const char* TilesConversion = "Tiles conversion";
inline constexpr const char* ConvertingTilesInto = "Converting tiles into ";
inline constexpr const char* LayersCreation = "Layers creation";
inline constexpr const char* CreatingLayer = "Creating layer ";

// Failures: a tile that cannot be encoded or written ends the job.
inline constexpr const char* CannotWriteTile = "Cannot write the tile ";
inline constexpr const char* CannotOpenFile = "Cannot open file ";
inline constexpr const char* CannotOpenArchive = "Cannot open the viewer archive ";
inline constexpr const char* DamagedArchiveEntry = "Damaged entry in the viewer archive: ";
inline constexpr const char* UnsafeArchiveEntry = "Viewer archive entry outside the output folder: ";
inline constexpr const char* CannotWriteFile = "Cannot write file ";

}  // namespace ombrix::msg
