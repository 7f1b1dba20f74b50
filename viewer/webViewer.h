// The web viewer generator: a tile pyramid and a page for OpenSeadragon or PanoJS.
#pragma once

#include "engine/OmbrixManager.h"

#include <cstdint>
#include <string>

namespace ombrix {

struct TViewerParams {
    int32_t TileSize = 256;          // 128 .. 2048; 256 for PanoJS
    bool Jpg = true;                 // set by the front end; the job decides by Png alone
    uint8_t JpgQuality = 100;        // 10 .. 100, base layer only
    bool Png = false;                // PNG tiles (OpenSeadragon only)
    uint8_t PngCompression = 4;      // 0 .. 9, base layer only
    bool ScaleMethodFast = false;    // nearest neighbour for the smaller layers
    bool PanoJs = false;
    bool OpenSeadragon = true;
    std::string OutputDir;           // ends with '/'
};

// The viewer job's settings; the front end writes them before each job.
extern TViewerParams ViewerParams;

// Runs the PanoJS job when ViewerParams.PanoJs is set, then the OpenSeadragon job when
// ViewerParams.OpenSeadragon is set. The outcome is in om.Aborted. Errors that end the job
// outside the engine's slots (a missing or broken asset archive) are thrown as std::exception.
void CreateWebViewer(TOmbrix& om);
bool CreateOpenSeadragonViewer(TOmbrix& om);
bool CreatePanoJsViewer(TOmbrix& om);

// The folder holding "OpenSeadragon.zip" and "PanoJS.zip": the program's folder + "Viewer/" by
// default; programs and tests may set another.
void SetViewerAssetDir(const std::string& dir);
std::string ViewerAssetDir();

}  // namespace ombrix
