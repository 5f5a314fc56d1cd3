#include "app/vesker_gui_doc.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/prompter.h"
#include "processing/processed_record.h"

namespace app {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Non-empty regular files of the folder of `path` whose names are its stem + "." + anything
// (compared case-insensitively), in name order.
std::vector<fs::path> filesOfSet(const fs::path& path) {
    std::vector<fs::path> out;
    const std::string prefix = lower(path.stem().string()) + ".";
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = lower(it->path().filename().string());
        if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::error_code sec;
        if (!it->is_regular_file(sec) || sec) continue;
        const auto size = fs::file_size(it->path(), sec);
        if (sec || size == 0) continue;
        out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

bool IsAveragedName(const std::string& name) {
    const std::string l = lower(name);
    return contains(l, "_avgd.") || contains(l, "_avgd_");
}

CVeskerGUIDoc::CVeskerGUIDoc() { SetTitle(kDefaultTitle); }

bool CVeskerGUIDoc::AttachPlanFile(const std::string& path) {
    rawPresent_ = processedPresent_ = averaged_ = false;
    rawPath_.clear();
    processedPath_.clear();
    dataFilePath_ = path;
    if (path.empty()) return false;

    try {
        // Only the set's name ending in ".prf" is the plan file and only the one ending in ".wpb"
        // the processed file: backups, editor copies and compressed files beside them
        // ("x.prf.bak", "x.prf~", "x.prf.gz") never stand in. When case variants of a name
        // exist, the chosen file is the one attached.
        const fs::path chosen(path);
        const std::string base = lower(chosen.stem().string());
        bool rawIsChosen = false, processedIsChosen = false;
        for (const fs::path& p : filesOfSet(chosen)) {
            const std::string name = lower(p.filename().string());
            const bool isChosen = p.filename() == chosen.filename();
            if (name == base + ".prf") {
                if (rawIsChosen) continue;
                rawPath_ = p.string();
                rawPresent_ = true;
                rawIsChosen = isChosen;
            } else if (name == base + ".wpb") {
                if (processedIsChosen) continue;
                processedPath_ = p.string();
                processedPresent_ = true;
                processedIsChosen = isChosen;
            } else {
                continue;
            }
            if (IsAveragedName(name)) averaged_ = true;
        }
        if (!rawPresent_) return processedPresent_;

        // A processed file is paired with the plan file only when their leading configuration
        // bytes agree; otherwise the file the user chose wins.
        if (processedPresent_ && !processing::ProcessedFileMatches(rawPath_, processedPath_)) {
            if (contains(lower(path), ".prf")) {
                processedPresent_ = false;
                processedPath_.clear();
            } else {
                rawPresent_ = false;
                rawPath_.clear();
            }
        }
        if (rawPresent_ && !processedPresent_)
            processedPath_ = processing::ProcessedFilePath(fs::path(rawPath_)).string();
    } catch (const std::exception&) {
        // Paths that cannot be handled attach nothing.
        rawPresent_ = processedPresent_ = false;
        rawPath_.clear();
        processedPath_.clear();
        return false;
    }
    return rawPresent_ || processedPresent_;
}

bool CVeskerGUIDoc::serializeRecords(platform::CArchive& ar) {
    ar.exchange(dataFilePath_);
    ar.exchange(rawPath_);
    ar.exchange(processedPath_);
    return ar.ok();
}

bool CVeskerGUIDoc::Serialize(platform::CArchive& ar, IWorkspaceDocuments* documents) {
    if (ar.IsStoring()) {
        ar.writeInt32(kFormatNumber);
        serializeRecords(ar);
        rawInfo_.Serialize(ar);
        processedInfo_.Serialize(ar);
        procParam_.Serialize(ar);
        waveParam_.Serialize(ar);
        viewSettings_.Serialize(ar);
        if (documents) {
            if (!documents->SerializeDocumentLists(ar)) return false;
        } else {
            for (int i = 0; i < 5; ++i) ar.writeInt32(0);
        }
        if (ar.ok()) SetModifiedFlag(false);
        return ar.ok();
    }

    wrongFormat_ = false;
    const int32_t format = ar.readInt32();
    if (!ar.ok()) return false;
    if (format != kFormatNumber) {
        wrongFormat_ = true;
        platform::prompter().message(kInvalidWorkspaceText, platform::MessageIcon::Warning);
        return false;
    }
    if (!serializeRecords(ar)) return false;

    if (documents) documents->BeginWorkspaceLoading();
    bool ok = rawInfo_.Serialize(ar) && processedInfo_.Serialize(ar);
    if (ok) {
        procParam_.Serialize(ar);
        waveParam_.Serialize(ar);
        ok = ar.ok() && viewSettings_.Serialize(ar);
    }
    if (ok) {
        if (documents) {
            ok = documents->SerializeDocumentLists(ar) && ar.ok();
        } else {
            // Nothing here can rebuild document windows: only empty lists are accepted.
            for (int i = 0; i < 5 && ok; ++i) ok = ar.readInt32() == 0 && ar.ok();
        }
    }
    if (documents) documents->EndWorkspaceLoading();
    if (ok) SetModifiedFlag(false);
    return ok;
}

} // namespace app
