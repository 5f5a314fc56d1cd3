/*
 * Supplies the fuzz targets with shared plumbing: a process-wide silent prompter, a per-process
 * scratch folder with a separate lock folder, and helpers that derive behaviour from the input.
 * ScratchDir creates both folders on first use, points XDG_RUNTIME_DIR at the lock folder and
 * registers their removal at exit. WriteInput calls ClearScratch before each write, so every input
 * starts from an empty folder. PrepareRecords, ViewSettingsOf and ExportSelectionOf all read the
 * input's last byte: bit 0 for the checksum repair, bits 1 to 7 for the settings and the
 * selection.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "export/header_text.h"
#include "files/record_checksum.h"

namespace fuzz {

namespace {

// A function-local static, so the path exists whenever it is first asked for; empty means the
// folder is not yet made.
std::filesystem::path& scratch() {
    static std::filesystem::path dir;
    return dir;
}

std::filesystem::path& lockDir() {
    static std::filesystem::path dir;
    return dir;
}

// Registered with atexit; each folder is removed only if it was made, and the error_code overload
// keeps a failed removal from throwing during exit.
void removeScratch() {
    std::error_code ec;
    if (!scratch().empty()) std::filesystem::remove_all(scratch(), ec);
    if (!lockDir().empty()) std::filesystem::remove_all(lockDir(), ec);
}

// mkdtemp rewrites the six X's in place and creates the folder. Without a scratch folder no target
// can run, so failure aborts.
std::filesystem::path makeTempDir(const std::filesystem::path& base, const char* prefix) {
    std::string tmpl = (base / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    return tmpl;
}

} // namespace

// The static flag makes every later call a no-op, so each target can call this at the start of
// every input.
void InstallSilentPrompter() {
    static SilentPrompter prompter;
    static bool installed = false;
    if (!installed) {
        platform::setPrompter(&prompter);
        installed = true;
    }
}

const std::filesystem::path& ScratchDir() {
    if (scratch().empty()) {
        // Memory-backed when the system has it: every run writes and removes its files.
        std::error_code ec;
        std::filesystem::path base = "/dev/shm";
        if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
            base = std::filesystem::temp_directory_path();
        // A non-empty environment setting overrides both defaults above.
        if (const char* dir = std::getenv("TIDALIS_FUZZ_SCRATCH"); dir && *dir) base = dir;
        scratch() = makeTempDir(base, "tidalis-fuzz-");
        // The locks of mapped files are shared by all programs of the user: in a folder of its
        // own, this process never waits for a test, the viewer or another fuzzer holding one.
        lockDir() = makeTempDir(base, "tidalis-fuzz-locks-");
        ::setenv("XDG_RUNTIME_DIR", lockDir().c_str(), 1);
        std::atexit(removeScratch);
    }
    return scratch();
}

// Example: last byte 0x02 is even, so the whole input comes back unchanged, that byte included.
// With 0x03 the byte is dropped and the records are repaired.
std::vector<uint8_t> PrepareRecords(const uint8_t* data, size_t size) {
    if (size == 0) return {};
    std::vector<uint8_t> b(data, data + size - 1);
    if ((data[size - 1] & 1) == 0) return std::vector<uint8_t>(data, data + size);
    // Sync byte, header size 10, id, family, data size, data checksum, header checksum.
    for (size_t i = 0; i + 10 <= b.size(); ++i) {
        if (b[i] != 0xA5 || b[i + 1] != 10) continue;
        const size_t n = b[i + 4] | (size_t(b[i + 5]) << 8);
        if (i + 10 + n > b.size()) continue;
        const uint16_t dataSum = files::RecordChecksum(&b[i + 10], n);
        b[i + 6] = uint8_t(dataSum);
        b[i + 7] = uint8_t(dataSum >> 8);
        const uint16_t headSum = files::RecordChecksum(&b[i], 8);
        b[i + 8] = uint8_t(headSum);
        b[i + 9] = uint8_t(headSum >> 8);
        i += 9 + n;
    }
    return b;
}

app::CViewSettings ViewSettingsOf(const uint8_t* data, size_t size) {
    app::CViewSettings v;
    // The shift drops bit 0, which belongs to PrepareRecords. An empty input gives bits = 0: no
    // gaps, one sample, no depth axis, up-looking, mounting depth -1.
    const unsigned bits = size ? data[size - 1] >> 1 : 0;
    v.showDataGaps = bits & 1;
    switch ((bits >> 1) & 3) {
    case 0: v.samples = 1; break;
    // Bit 3 chooses 2 or 5 samples here, and 3 or 10 seconds below.
    case 1: v.samples = 2 + 3 * ((bits >> 3) & 1); break;
    case 2: v.averagingMode = app::CViewSettings::Hourly; break;
    default:
        v.averagingMode = app::CViewSettings::AverageHms;
        v.minutes = 0;
        v.seconds = 3 + 7 * ((bits >> 3) & 1);
        break;
    }
    v.depthAxis = (bits >> 4) & 1;
    v.downLooking = (bits >> 5) & 1;
    v.mountingDepth = (bits >> 6) & 1 ? 12.5 : -1.0;
    return v;
}

uint32_t ExportSelectionOf(const uint8_t* data, size_t size) {
    using namespace exporting::selection;
    // Group i is added by bit i + 1 of the last byte; kHeader is always in.
    static constexpr uint32_t kGroups[7] = {kVelocity, kAmplitude | kCorrelation, kSensors | kDiagnostics,
                                            kRange | kWave, kProfile, kCsv, kNmea};
    const unsigned bits = size ? data[size - 1] >> 1 : 0;
    uint32_t selection = kHeader;
    for (int i = 0; i < 7; ++i)
        if (bits & (1u << i)) selection |= kGroups[i];
    return selection;
}

void ClearScratch() {
    std::error_code ec;
    // A failed iteration just ends the loop; leftovers are not reported.
    for (const auto& e : std::filesystem::directory_iterator(ScratchDir(), ec))
        std::filesystem::remove_all(e.path(), ec);
}

std::filesystem::path WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    ClearScratch();
    const std::filesystem::path path = ScratchDir() / name;
    // The input is checked only after close, so a failed flush also aborts rather than leaving a
    // short file for the target.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) std::abort();
    return path;
}

} // namespace fuzz
