/*
 * Builds the properties-grid categories for a loaded file. fileCategories always makes the
 * statistics category from the file's path and profile info. Only for KELPA configurations does it
 * add system information and the deployment configuration of one plan, with burst or interleaved
 * files showing burst settings instead of average settings. PropertyGridCategories then appends
 * the deployment record read from the sidecar file beside the data file. Every numeric value is
 * turned into text through the printf-style fmt helper.
 */
#include "export/properties_grid.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include "deployment/deployment.h"
#include "export/text_format.h"

namespace exporting {
namespace {

// Formats into a fixed 512-byte buffer, and vsnprintf cuts longer text short, so a value never
// exceeds 511 characters.
std::string fmt(const char* f, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

const char* yesNo(bool b) { return b ? "YES" : "NO"; }

// "1500 m/s" for a sound speed of 1500.9; any value the configuration text holds.
std::string wholeMetresPerSecond(double v) {
    std::string s;
    appendWholePart(s, v);
    return s + " m/s";
}
// Any code other than 0 or 1 shows as BEAM, so 2 and an out-of-range 7 read the same.
const char* coordName(int c) { return c == 0 ? "ENU" : c == 1 ? "XYZ" : "BEAM"; }

// The file's own categories.
std::vector<PropertyCategory> fileCategories(const files::CFileInfo& info) {
    std::vector<PropertyCategory> cats;
    const std::filesystem::path path(info.path);
    const files::CDataInfo& s = info.profileInfo;

    PropertyCategory stats{kStatisticsCategory, {}};
    stats.rows.push_back({"Name", path.filename().string(), {}});
    // Drive and directory: the folder with its separator, as a folder is written.
    std::string folder = path.parent_path().string();
    // For "/data/run.wpb" the folder is "/data" and becomes "/data/"; a bare file name has an
    // empty parent, which stays empty with no separator added.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    stats.rows.push_back({"Path", folder, {}});
    stats.rows.push_back({"Start", s.fileFirstTime.Format(), {}});
    stats.rows.push_back({"Stop", s.fileLastTime.Format(), {}});
    // The group's own value repeats the valid-measurement count that its first child row shows.
    PropertyRow group{"Profile Data", fmt("%d samples", s.validMeasurements), {}};
    group.children.push_back({"# Valid meas", fmt("%d", s.validMeasurements), {}});
    group.children.push_back({"# Checksum errors", fmt("%d", s.checksumErrors), {}});
    group.children.push_back({"# Sync errors", fmt("%d", s.syncErrors), {}});
    group.children.push_back({"# Time gaps", fmt("%d", s.timeGaps), {}});
    stats.rows.push_back(std::move(group));
    cats.push_back(std::move(stats));
    // Files that are not KELPA stop here with the statistics category alone.
    if (!info.conf.IsKelpa()) return cats;

    const files::CKelpaConfig& k = info.kelpa;
    PropertyCategory sys{kSystemCategory, {}};
    // Frequencies are divided by 1000 in integer arithmetic, so 1999999 shows as "1999 kHz".
    sys.rows = {{"Instrument name", k.InstrumentName(), {}},
                {"Serial number", fmt("%d", k.serialNumber), {}},
                {"Head frequency", fmt("%d kHz", k.headFrequency / 1000), {}},
                {"Firmware version", fmt("%d.%d_%d", k.fpgaVersion, k.firmwareVersion, k.firmwareMinor), {}},
                {"Pressure sensor", yesNo(k.pressureSensor), {}},
                {"Compass", yesNo(k.compass), {}},
                {"Tilt sensor", yesNo(k.tiltSensor), {}},
                {"Temperature sensor", yesNo(k.temperatureSensor), {}},
                {"Number of beams", fmt("%d", k.headBeams), {}}};
    cats.push_back(std::move(sys));

    // Selects the entry of the plan, average and burst arrays: 1 for the alternate plan, 0
    // otherwise.
    const int p = info.conf.IsAlternatePlan() ? 1 : 0;
    // Interleaved files take the burst branch below, the same as burst files.
    const bool burst = info.conf.IsBurstFile() || info.conf.IsInterleavedFile();
    const files::PlanSchedule& plan = k.plan[p];
    PropertyCategory dep{kDeploymentCategory, {}};
    // Exactly zero stands for a measured sound speed; any other value is shown as whole metres per
    // second.
    dep.rows.push_back({"Sound speed",
                        plan.soundSpeed == 0.0 ? std::string("MEASURED") : wholeMetresPerSecond(plan.soundSpeed),
                        {}});
    dep.rows.push_back({"Salinity", fmt("%.1lf ppt", plan.salinity), {}});
    dep.rows.push_back({"Frequency", fmt("%d kHz", plan.frequency / 1000), {}});
    if (!burst) {
        const files::AverageSettings& a = k.average[p];
        dep.rows.push_back({"Number of beams",
                            fmt("%d %s (%d)", k.AverageBeamCount(p), k.AverageUsesVerticalBeam(p) ? "+ vertical" : "",
                                a.beamSelection),
                            {}});
        dep.rows.push_back({"Blanking distance", fmt("%.2lf m", a.blanking), {}});
        dep.rows.push_back({"Number of cells", fmt("%d", a.cells), {}});
        dep.rows.push_back({"Cell size", fmt("%.2lf m", a.cellSize), {}});
        dep.rows.push_back({"Multiplexing", a.multiplexing ? "ON" : "OFF", {}});
        // The flag is shown inverted: broadband true reads as long range OFF.
        dep.rows.push_back({"Long range mode", a.broadband ? "OFF" : "ON", {}});
        dep.rows.push_back({"Power level", fmt("%d dB", a.powerLevel), {}});
        dep.rows.push_back({"Number of pings", fmt("%d", a.pings), {}});
        // The interval comes from the plan, not the average settings; the burst branch uses the
        // plan's burst interval instead.
        dep.rows.push_back({"Measurement interval", fmt("%d sec", plan.measurementInterval), {}});
        dep.rows.push_back({"Average interval", fmt("%d sec", a.averageInterval), {}});
        dep.rows.push_back({"Coordinate system", coordName(a.coordSystem), {}});
        dep.rows.push_back({"Velocity range", fmt("%.2lf m/s", a.velocityRange), {}});
    } else {
        const files::BurstSettings& b = k.burst[p];
        dep.rows.push_back({"Number of beams",
                            fmt("%d %s (%d)", k.BurstBeamCount(p), k.BurstUsesVerticalBeam(p) ? "+ vertical" : "",
                                b.beamSelection),
                            {}});
        dep.rows.push_back({"Blanking distance", fmt("%.2lf m", b.blanking), {}});
        dep.rows.push_back({"Number of cells", fmt("%d", b.cells), {}});
        dep.rows.push_back({"Cell size", fmt("%.2lf m", b.cellSize), {}});
        dep.rows.push_back({"Power level", fmt("%d dB", b.powerLevel), {}});
        dep.rows.push_back({"Number of pings", fmt("%d", b.pings), {}});
        dep.rows.push_back({"Measurement interval", fmt("%d sec", plan.burstInterval), {}});
        dep.rows.push_back({"Sampling rate", fmt("%d Hz", b.samplingRate), {}});
        dep.rows.push_back({"Number of samples", fmt("%d", b.samples), {}});
        dep.rows.push_back({"Coordinate system", coordName(b.coordSystem), {}});
        dep.rows.push_back({"Velocity range", fmt("%.2lf m/s", b.velocityRange), {}});
    }
    cats.push_back(std::move(dep));
    return cats;
}

} // namespace

std::vector<PropertyCategory> PropertyGridCategories(const files::CFileInfo& info) {
    std::vector<PropertyCategory> cats = fileCategories(info);
    // With no path there is no sidecar to look for, so only the file's own categories are
    // returned.
    if (info.path.empty()) return cats;
    // The data set's deployment record, when it has one.
    const std::filesystem::path sidecar = deployment::SidecarPath(info.path);
    deployment::Record record;
    const std::string error = deployment::LoadFile(sidecar, record);
    // The category is left out only when the load succeeded and the record is empty. A failed load
    // still adds it, even with no rows.
    if (error.empty() && record.Empty()) return cats;
    PropertyCategory d{kDeploymentRecordCategory, {}};
    // The error text comes first, under "Not read", ahead of the record's own rows.
    if (!error.empty()) d.rows.push_back({"Not read", error, {}});
    for (auto& [label, value] : deployment::DisplayRows(record)) d.rows.push_back({label, value, {}});
    // The sidecar's file name is always the category's last row.
    d.rows.push_back({"File", sidecar.filename().string(), {}});
    cats.push_back(std::move(d));
    return cats;
}

} // namespace exporting
