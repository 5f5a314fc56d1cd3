#pragma once
// Shared plumbing of the fuzz targets: a prompter that answers every question with no and
// keeps nothing, and a scratch folder per process where inputs are written as files.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/view_settings.h"
#include "platform/prompter.h"

namespace fuzz {

class SilentPrompter : public platform::IPrompter {
public:
    void message(const std::string&, platform::MessageIcon) override {}
    bool askYesNo(const std::string&, platform::MessageIcon) override { return false; }
};

// Installs the silent prompter once for the whole process.
void InstallSilentPrompter();

// The process's scratch folder (created on first use, removed at exit): under $TIDALIS_FUZZ_SCRATCH,
// else /dev/shm when writable, else the system's temporary folder.
const std::filesystem::path& ScratchDir();

// Empties the scratch folder and writes `data` into it as `name`; returns its path.
std::filesystem::path WriteInput(const std::string& name, const uint8_t* data, size_t size);
inline std::filesystem::path WriteInput(const std::string& name, const std::vector<uint8_t>& bytes) {
    return WriteInput(name, bytes.data(), bytes.size());
}

// Inputs whose last byte is odd get every framed record's header and data checksums made
// right (the byte itself is dropped), so that mutations reach past the checksum tests.
std::vector<uint8_t> PrepareRecords(const uint8_t* data, size_t size);

// Empties the scratch folder.
void ClearScratch();

// View settings for a document load taken from bits 1-7 of the input's last byte (bit 0 is
// PrepareRecords'): data gaps shown or not, averaging by samples (1, 2 or 5), hourly or by a
// period, depth axis, down-looking and a mounting depth, so that every load path is fuzzed.
app::CViewSettings ViewSettingsOf(const uint8_t* data, size_t size);

// The export's file selection taken from bits 1-7 of the input's last byte: the header file
// always, each bit adding a group of data files (velocity; amplitude and correlation; sensors
// and diagnostics; range and wave; profile; CSV; NMEA). All bits clear is the header-only
// export, whose counts read "N/A".
uint32_t ExportSelectionOf(const uint8_t* data, size_t size);

} // namespace fuzz
