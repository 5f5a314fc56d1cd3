/*
 * Loads one plan file (.prf) or processed file (.wpb) for a command, and also holds small string
 * helpers that other commands share. loadDocument first rejects a wrong extension, a bad
 * --average, a negative mounting depth or a reversed time window, each with exit status 2. Only
 * then does it build an application. A ViewSettingsHost gives the view settings to the one
 * document the command takes. An ExactChooser accepts only the file that was named, within the
 * time span. The host, chooser and application are handed back together in LoadedDocument, which
 * keeps them alive while the caller uses the document.
 */
#include "cli/document_load.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "cli/cli_util.h"
#include "app/averaging_text.h"
#include "app/cont_ts_proc_doc.h"
#include "files/system_time.h"

namespace cli {

// The cast to unsigned char keeps std::tolower defined for bytes above 127, which a plain char may
// hold as negative values.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// from_chars must use up the whole string, so "12" in [1, 100] gives 12. "12x", " 12", "+12", ""
// and any value too large for long long all give nullopt, as do values outside [lo, hi].
std::optional<long long> parseInt(const std::string& s, long long lo, long long hi) {
    long long v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (s.empty() || ec != std::errc() || p != end || v < lo || v > hi) return std::nullopt;
    return v;
}

// Empty fields are kept: "a::b" with ':' gives "a", "", "b"; "x:" gives "x", ""; an empty string
// gives one empty field.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    while (true) {
        const size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out;
}

bool applyAverage(const std::string& text, app::CViewSettings& vs) {
    return app::ParseAveragingText(text, vs);
}

// CLI11 keeps references to the fields of o, so o must still exist when the command line is
// parsed.
void addViewOptions(CLI::App* cmd, ViewOptions& o) {
    cmd->add_option("--average", o.average, "samples:N, hourly, daily or hms:H:M:S");
    cmd->add_flag("--gaps", o.gaps, "show data gaps instead of repeating the last ensemble");
    cmd->add_option("--from", o.from, "first time of the span (ISO 8601; default: first record)");
    cmd->add_option("--to", o.to, "last time of the span (ISO 8601; default: last record)");
    cmd->add_option("--compass-offset", o.compassOffset, "compass offset in degrees");
    cmd->add_option("--mounting-depth", o.mountingDepth, "mounting depth in metres");
    cmd->add_flag("--depth-axis", o.depthAxis, "cell positions as depth");
    cmd->add_flag("--down-looking", o.downLooking, "the instrument looks down");
}

namespace {

// Sets the view settings of the document the command takes, before it loads. The other one of
// the data set (the processed document of a plan file with a processed file beside it, or the
// other way round) is not created: the command would load it for nothing.
class ViewSettingsHost : public app::IApplicationHost {
public:
    ViewSettingsHost(app::CVeskerGUIApp& application, const app::CViewSettings& settings, std::optional<double> compass,
                     app::IPointSink* sink, bool processed)
        : app_(application), settings_(settings), compass_(compass), sink_(sink), processed_(processed) {}
    // The dynamic_cast tells a processed document from a raw one. A document of the kind the
    // command does not take gets false, and it is left uncreated. A document of the taken kind
    // gets a copy of the settings and the point sink, if one was given. It also gets the compass
    // offset, which is written into the workspace's processing parameters only when a workspace
    // exists.
    bool OnDocumentCreated(app::CContTSDoc& doc) override {
        if ((dynamic_cast<app::CContTSProcDoc*>(&doc) != nullptr) != processed_) return false;
        doc.ViewSettings() = settings_;
        if (sink_) doc.TimeSeries().SetPointSink(sink_);
        if (compass_ && app_.Workspace()) app_.Workspace()->ProcParam().compassOffset = *compass_;
        return true;
    }

private:
    app::CVeskerGUIApp& app_;
    app::CViewSettings settings_;
    std::optional<double> compass_;
    app::IPointSink* sink_;
    bool processed_;
};

// Absolute, lexically normal, lower-cased: "./x_A0.prf" and "x_A0.prf" name the same file.
std::string normalised(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return lower((ec ? std::filesystem::path(path) : abs).lexically_normal().string());
}

// Takes exactly the file named on the command line (a processed name stands for its plan file).
class ExactChooser : public app::ILoadChooser {
public:
    // The start and stop times are passed through to the wrapped PreselectLoadChooser.
    ExactChooser(const files::CSystemTime& start, const files::CSystemTime& stop) : inner_(start, stop) {}
    std::optional<app::LoadChoice> ChooseLoad(const files::CDataFileList& list, const std::string& preselect) override {
        auto choice = inner_.ChooseLoad(list, preselect);
        // The wrapped chooser may decline, or it may pick a file other than the preselected one.
        // Either way the load is refused and missed is set, so loadDocument can name that cause.
        if (!choice || normalised(choice->path) != normalised(preselect)) {
            missed = true;
            return std::nullopt;
        }
        return choice;
    }
    bool missed = false;

private:
    app::PreselectLoadChooser inner_;
};

} // namespace

int loadDocument(const char* command, const std::string& file, const ViewOptions& o, LoadedDocument& out,
                 app::IPointSink* sink) {
    // The extension is lower-cased before it is compared, so "DATA.PRF" is accepted as a plan
    // file.
    const std::string ext = lower(std::filesystem::path(file).extension().string());
    if (ext != ".prf" && ext != ".wpb") {
        std::fprintf(stderr, "tidalis %s: %s: expected a plan file (.prf) or a processed file (.wpb)\n", command,
                     file.c_str());
        return 2;
    }
    const bool processed = ext == ".wpb";

    app::CViewSettings vs;
    if (!o.average.empty() && !applyAverage(o.average, vs)) {
        std::fprintf(stderr, "tidalis %s: --average takes samples:N, hourly, daily or hms:H:M:S, got \"%s\"\n",
                     command, o.average.c_str());
        return 2;
    }
    // These flags are always written. Leaving out --gaps, for example, sets showDataGaps to 0
    // rather than keeping a default.
    vs.showDataGaps = o.gaps ? 1 : 0;
    vs.depthAxis = o.depthAxis ? 1 : 0;
    vs.downLooking = o.downLooking ? 1 : 0;
    if (o.mountingDepth) {
        // A depth of zero is accepted; only values below zero are a usage error.
        if (*o.mountingDepth < 0) {
            std::fprintf(stderr, "tidalis %s: --mounting-depth must not be negative\n", command);
            return 2;
        }
        vs.mountingDepth = *o.mountingDepth;
    }

    files::CSystemTime from, to;
    if (!parseTimeOption(o.from, command, "--from", from) || !parseTimeOption(o.to, command, "--to", to)) return 2;
    // The order check runs only when both times are set. Equal times are rejected too, because to
    // <= from covers that case.
    if (!from.IsNull() && !to.IsNull() && to <= from) {
        std::fprintf(stderr, "tidalis %s: --to must lie after --from\n", command);
        return 2;
    }

    // The host and chooser must be installed before OpenDataFile, which is the call that creates
    // the documents and picks the file.
    out.application = std::make_unique<app::CVeskerGUIApp>();
    out.host = std::make_unique<ViewSettingsHost>(*out.application, vs, o.compassOffset, sink, processed);
    auto chooser = std::make_unique<ExactChooser>(from, to);
    // A typed reference is taken before ownership moves into the ILoadChooser pointer, so that
    // missed can still be read after the load.
    ExactChooser& exact = *chooser;
    out.chooser = std::move(chooser);
    out.application->SetHost(out.host.get());
    out.application->SetLoadChooser(out.chooser.get());
    out.processed = processed;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    const auto result =
        out.application->OpenDataFile((ec ? std::filesystem::path(file) : absolute).lexically_normal().string());
    if (result != app::CVeskerGUIApp::OpenResult::Loaded) {
        // The extra message is printed only when the chooser turned the file down. Other failures
        // add nothing here, and all of them return 1.
        if (exact.missed)
            std::fprintf(stderr, "tidalis %s: %s: the plan file is not among the files of its data set\n", command,
                         file.c_str());
        return 1;
    }
    // ProcessedDocument is cast to the common base so that both kinds fit in out.doc.
    out.doc = processed ? static_cast<app::CContTSDoc*>(out.application->ProcessedDocument())
                        : out.application->RawDocument();
    // A load that leaves no document, or a document with no points, counts as a failure with exit
    // status 1.
    if (!out.doc || out.doc->PointCount() == 0) {
        std::fprintf(stderr, "tidalis %s: %s: no %s data loaded\n", command, file.c_str(),
                     processed ? "processed (matching .wpb)" : "plan-file");
        return 1;
    }
    return 0;
}

} // namespace cli
