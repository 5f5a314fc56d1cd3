#pragma once
// Deployment record: what the instrument cannot know about its own deployment (station,
// position, depths, magnetic declination, platform, creator and publisher, licence, naming
// authority). Kept in a small JSON file beside the data set, "<data set>.deployment.json", so
// the command line, the program and colleagues' copies of the data set see the same values;
// the people fields also have user-level defaults, so they are typed once.
//
// Keys are the ACDD / IOOS attribute names (creator_email, platform, infoUrl ...) plus the
// station's own (station_id, latitude, water_depth ...). Keys the program does not know are
// kept as they are when the file is rewritten.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace deployment {

enum class KeyKind {
    Text,             // free text
    Token,            // no blanks
    Email,
    Url,              // http:// or https:// with a host name
    Latitude,         // decimal degrees north, or degrees and decimal minutes with N/S
    Longitude,        // decimal degrees east, or degrees and decimal minutes with E/W
    Depth,            // metres, 0 to 11000
    Declination,      // degrees east positive, -180 to 180
    Sector,           // IOOS sector vocabulary
    Platform,         // IOOS platform vocabulary
    NamingAuthority,  // reverse-DNS name or URL
};

struct KeyInfo {
    const char* key;
    KeyKind kind;
    const char* label;   // the dialog's and the properties pane's label
    const char* group;   // "Station", "Platform", "Creator", "Publisher", "Data set"
};
// Every known key, in file order.
const std::vector<KeyInfo>& Keys();
const KeyInfo* FindKey(const std::string& key);
// The keys of the people fields (creator_*, publisher_*): the ones with user-level defaults.
bool IsPeopleKey(const std::string& key);

// IOOS vocabularies offered and accepted.
const std::vector<std::string>& SectorVocabulary();
const std::vector<std::string>& PlatformVocabulary();
constexpr const char* kPlatformVocabularyUrl = "https://mmisw.org/ont/ioos/platform";

// An angle typed as "-33.8568", "33.8568 S", "33 51.408 S", "S 33 51.408" or "33°51.408'S":
// decimal degrees or degrees and decimal minutes, the hemisphere as a sign or a letter.
// Returns the decimal degrees, or nullopt with `error` set.
std::optional<double> ParseAngle(const std::string& text, bool latitude, std::string& error);
// Degrees and decimal minutes with the hemisphere: "33° 51.408' S".
std::string FormatDegreesMinutes(double degrees, bool latitude);

class Record {
public:
    using Value = std::variant<std::string, double>;

    // Sets a known key from its text; an empty text removes it. Returns "" or the reason the
    // value is refused, starting with the key ("latitude: ...").
    std::string Set(const std::string& key, const std::string& text);
    void Remove(const std::string& key);
    bool Has(const std::string& key) const { return values_.count(key) != 0; }
    std::optional<std::string> Text(const std::string& key) const;
    std::optional<double> Number(const std::string& key) const;
    // The value as the user reads it ("" when unset).
    std::string Display(const std::string& key) const;
    bool Empty() const { return values_.empty() && unknown_.empty(); }

    // Checks between keys (depths against the water depth, one of instrument depth and height
    // above the bottom). Returns "" or the reason.
    std::string CheckConsistency() const;
    // Instrument depth below the surface: given, or water depth minus height above the bottom.
    std::optional<double> InstrumentDepth() const;

    // File form: one flat object; numbers as JSON numbers.
    nlohmann::json ToJson() const;
    // Reads the file form; unknown keys are kept. Returns "" or the reason (naming the key).
    static std::string FromJson(const nlohmann::json& j, Record& out);

    // Known keys of the IOOS-1.2 required attributes (and the position) that are not set.
    std::vector<std::string> MissingForIoos() const;

    const std::map<std::string, nlohmann::json>& Unknown() const { return unknown_; }

private:
    std::map<std::string, Value> values_;
    std::map<std::string, nlohmann::json> unknown_;
};

// The sidecar of the data set `dataFile` belongs to (a raw, plan or processed file):
// "<folder>/<raw file's stem>.deployment.json". A plan or processed file name loses its plan
// suffix ("_A0") and, for a later segment, its segment number when the segment's raw file is
// not there but the first segment's sidecar or raw file is.
std::filesystem::path SidecarPath(const std::filesystem::path& dataFile);

// Reads a sidecar; a missing file gives an empty record. Returns "" or "<path>: <reason>".
std::string LoadFile(const std::filesystem::path& path, Record& out);
// Writes a sidecar under a temporary name and renames it. Returns "" or "<path>: <reason>".
std::string SaveFile(const std::filesystem::path& path, const Record& record);

// User-level defaults of the people fields: $XDG_CONFIG_HOME (or ~/.config) /Quillmere/
// TidalisViewer-deployment.json.
std::filesystem::path DefaultsPath();
// Fills the people fields `record` lacks from the defaults; returns "" or the defaults file's
// problem (the record is then left as it was).
std::string ApplyDefaults(Record& record);
// Stores the people fields of `record` as the defaults (the others already there are kept).
std::string SaveDefaults(const Record& record);

// The set values as the properties pane and the export headers show them, in key order:
// ("Latitude", "48.208333 (48° 12.500' N)"), ("Creator email", "ops@example.org") ...
// Line breaks of a comment become blanks.
std::vector<std::pair<std::string, std::string>> DisplayRows(const Record& record);

// Rotates a velocity from magnetic to true north by `declination` (degrees, east positive):
// east/north turn with the declination, direction adds it. Missing values stay missing.
void RotateToTrueNorth(float& east, float& north, float& direction, double declination, float missing);

} // namespace deployment
