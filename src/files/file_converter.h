#pragma once
// Plan extraction: splits a raw instrument file into plan files, one per segment, plan and
// kind of measurement; finds and lists plan files that already exist.
#include <filesystem>
#include <optional>
#include <string>

#include "files/data_file.h"
#include "files/kelpa_config.h"
#include "files/plan_header_builder.h"
#include "platform/progress.h"

namespace files {

class CFileConverter {
public:
    CFileConverter() = default;
    virtual ~CFileConverter() = default;

    // The lower-cased path ends with ".kelpa".
    static bool IsRawFile(const std::string& path);

    // True when the raw file's folder holds a non-empty plan file of its first segment
    // (stem + "_??.*" with one of the nine plan endings, not a ".wpb").
    static bool PlanFilesExist(const std::string& rawPath);

    // Appends an entry for every such plan file, with the header values of the files that open.
    static void CollectPlanFiles(const std::string& rawPath, CDataFileList& list);

    // Walks the raw file once and writes its plan files; appends their entries. False (after a
    // message) when the raw file cannot be opened or an output file fails.
    bool ExtractPlanFiles(const std::string& rawPath, CDataFileList& list, const platform::ProgressFn& progress);

    // stem [+ segment] + "_A"/"_B"/"_I" + plan digit ("A" for plan -1) + ".prf" (".wpr" for the
    // wave form of a burst file).
    static std::string PlanFileName(const std::string& rawPath, int segment, int plan, int kind,
                                    bool waveForm = false);

    // The three configuration records of a plan file of this plan and kind; false when the
    // plan's averaging (kind 0) or bursts (kinds 1 and 2) are disabled.
    bool BuildPlanHeader(const CKelpaConfig& config, int plan, int kind, PlanHeader& out) const;

    // The deployment time written into user configurations; the local time of the start of
    // the extraction unless set here.
    void SetDeploymentTime(const DeploymentTime& t) { deployment_ = t; }

    // Kind (0..2) and plan (0, 1, or -1 for merged) of one of the nine plan endings at the end
    // of the lower-cased `ending` ("_a0.prf"...); false when none matches.
    static bool ParsePlanEnding(const std::string& name, int& kind, int& plan);

private:
    std::optional<DeploymentTime> deployment_;
};

} // namespace files
