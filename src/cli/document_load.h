#pragma once
// Loading a plan or processed file into its profile document as the program does, with the
// view settings and time window given on the command line (series, export-netcdf).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/application.h"
#include "app/view_settings.h"

namespace cli {

std::string lower(std::string s);
// An integer in [lo, hi] spelled with nothing else around it.
std::optional<long long> parseInt(const std::string& s, long long lo, long long hi);
std::vector<std::string> split(const std::string& s, char sep);

// Sets the averaging of the view settings from samples:N, hourly, daily or hms:H:M:S; false
// on a malformed value.
bool applyAverage(const std::string& text, app::CViewSettings& vs);

// View settings and time window of a load.
struct ViewOptions {
    std::string average;
    bool gaps = false;
    std::string from, to;
    std::optional<double> compassOffset;
    std::optional<double> mountingDepth;
    bool depthAxis = false;
    bool downLooking = false;
};
void addViewOptions(CLI::App* cmd, ViewOptions& o);

// A loaded data set; the application owns the documents.
struct LoadedDocument {
    // The host and chooser outlive the application, which talks to the host while it closes.
    std::unique_ptr<app::IApplicationHost> host;
    std::unique_ptr<app::ILoadChooser> chooser;
    std::unique_ptr<app::CVeskerGUIApp> application;
    app::CContTSDoc* doc = nullptr;   // the processed document for a .wpb, else the raw one
    bool processed = false;
};

// Checks the file name and the options, then loads `file` (.prf or .wpb) with them. Returns 0
// with `out` filled, or the exit status after a message prefixed "tidalis COMMAND: " (2 for a
// usage error, 1 when the file does not load; the document shows its own message first).
// With `sink`, the document the command takes hands its points to it instead of keeping them
// (see CGraphData::SetPointSink).
int loadDocument(const char* command, const std::string& file, const ViewOptions& o, LoadedDocument& out,
                 app::IPointSink* sink = nullptr);

} // namespace cli
