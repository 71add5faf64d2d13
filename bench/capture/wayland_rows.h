#pragma once

#include <functional>
#include <string>
#include <vector>

namespace deskling::bench {

// One change case as the bench names it, with the share of the screen it redraws.
struct WaylandCase {
    const char* name;
    const char* key;
    double widthShare, heightShare;
};

// Figures of one Wayland backend for one case, all through the real stream and encoder.
struct WaylandRow {
    int width = 0, height = 0;  // the output's size
    int frameWidth = 0, frameHeight = 0;
    double cpuPerFrameMs = 0;   // median process CPU per frame, the painting client excluded
    double wallMs = 0;          // median from the client's commit to the finished JPEG
    double wallP95Ms = 0;       // its 95th percentile
    std::vector<double> walls;  // every change's, for pooling passes
    // The floor's alone: median from the commit to the time the desktop stamped on the buffer
    // (when it began recording it), 0 when it stamps none in that span.
    double stampedMs = 0;
    // The compositor's own CPU per change (ms), -1 when unknown.
    double desktopCpuPerChangeMs = -1;
    double desktopCpuPerSecond = -1;  // its CPU s/s while streaming
    std::vector<double> bursts;       // last change of a quick burst to its JPEG (ms)
    int burstsLost = 0;               // bursts whose last change never showed
    std::vector<double> stamps;
    double streamCpuPerSecond = 0;  // while another process redraws the area 30 times a second
    double framesPerSecond = 0;
    bool ok = false;
    std::string error;
};

// The compositors the test services started, as the environment names them: for each, its
// name ("wlroots", "mutter", "shell", "portal") and a function measuring one case on it, and
// for GNOME's, the floor: the same screen cast read by a bare PipeWire consumer (commit to
// buffer arrival, no copy, no encoding), measured in turns with ours. None when none runs.
// DESKLING_BENCH_DESKTOPS (e.g. "mutter,portal") keeps only those.
// `seconds` 0: the changes alone, no sustained figures.
struct WaylandTarget {
    std::string name;
    std::function<WaylandRow(const WaylandCase&, double seconds)> measure;
    std::function<WaylandRow(const WaylandCase&, double seconds)> floor;
};
std::vector<WaylandTarget> waylandTargets();

}  // namespace deskling::bench
