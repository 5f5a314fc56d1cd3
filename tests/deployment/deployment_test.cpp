// Deployment record: values and their checks, the sidecar file, user defaults, the rotation to
// true north.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "deployment/deployment.h"

namespace fs = std::filesystem;
using deployment::Record;

namespace {

// Gives each test its own empty folder under the system temp directory. The process id keeps
// separate runs of the suite apart, and remove_all clears anything left there before.
fs::path freshFolder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("tidalis_deployment_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Binary mode writes the text byte for byte, with no newline translation.
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

} // namespace

// Worked example: "33 51.408 S" is 33 + 51.408/60 = 33.8568 degrees, made negative by S. The
// hemisphere letter may come before or after the number, in either case. A leading sign applies to
// the whole value, so "-4 30" is -4.5, not -3.5.
TEST(DeploymentAngle, DegreesAndDegreesWithMinutesAreAccepted) {
    struct Case {
        const char* text;
        bool latitude;
        double expected;
    } cases[] = {
        {"-33.8568", true, -33.8568},
        {"33 51.408 S", true, -(33 + 51.408 / 60)},
        {"S 33 51.408", true, -(33 + 51.408 / 60)},
        {"33\xC2\xB0" "51.408'S", true, -(33 + 51.408 / 60)},
        {"52 30 n", true, 52.5},
        {"151 12.918 E", false, 151 + 12.918 / 60},
        {"-4 30", false, -4.5},
        {"4 30 W", false, -4.5},
        {"180", false, 180.0},
        {"  90  ", true, 90.0},
    };
    for (const auto& c : cases) {
        std::string error;
        // The bool picks latitude, with its range of 90 and N/S letters; false means longitude,
        // with 180 and E/W.
        const auto v = deployment::ParseAngle(c.text, c.latitude, error);
        ASSERT_TRUE(v.has_value()) << c.text << ": " << error;
        EXPECT_NEAR(*v, c.expected, 1e-9) << c.text;
    }
}

TEST(DeploymentAngle, MalformedOrOutOfRangeAnglesAreRefusedWithTheReason) {
    struct Case {
        const char* text;
        bool latitude;
        const char* reason;
    } cases[] = {
        {"91", true, "outside -90 to 90"},
        {"-180.5", false, "outside -180 to 180"},
        {"52 30 E", true, "hemisphere must be N or S"},
        {"10 N", false, "hemisphere must be E or W"},
        {"-52 30 S", true, "either as a sign or as a letter"},
        {"52 60", true, "minutes must lie from 0 to under 60"},
        {"52.5 10", true, "degrees must be whole"},
        {"fifty", true, "is not an angle"},
        {"1 2 3", true, "is not an angle"},
        {"0x10", true, "is not an angle"},
        {"", true, "is not an angle"},
    };
    // Each refusal must return no value and leave in error a reason containing the expected
    // phrase.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(deployment::ParseAngle(c.text, c.latitude, error).has_value()) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
    // Formatting goes the other way: the sign becomes the hemisphere letter, and minutes keep
    // three decimals, so 4.5 east gives 4 degrees 30.000 minutes E.
    EXPECT_EQ(deployment::FormatDegreesMinutes(-(33 + 51.408 / 60), true), "33\xC2\xB0 51.408' S");
    EXPECT_EQ(deployment::FormatDegreesMinutes(4.5, false), "4\xC2\xB0 30.000' E");
}

// Each record first holds a valid creator_email. A refused Set must return an error starting with
// the key and ": ", keep that earlier value, and leave the refused key unset.
TEST(DeploymentRecord, BadValuesAreRefusedNamingTheKeyAndLeaveTheValueAsItWas) {
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {
        {"latitude", "95"},
        {"longitude", "200 E"},
        {"water_depth", "-3"},
        {"water_depth", "deep"},
        {"instrument_depth", "12000"},
        {"magnetic_declination", "190"},
        {"creator_email", "someone.example.org"},
        {"publisher_email", "a@b"},
        {"creator_url", "www.example.org"},
        {"infoUrl", "ftp://example.org/x"},
        {"creator_sector", "government"},
        {"id", "two words"},
        {"platform", "bottom mount"},
        {"naming_authority", "example"},
        {"station_colour", "red"},
        // Latin-1 and cut-off UTF-8 from a terminal that is not set to UTF-8: no JSON file or
        // NetCDF attribute can hold them.
        {"station_name", "Bucht\xe4"},
        {"comment", "d\xc3"},
        {"creator_name", "\xed\xa0\x80 surrogate"},
    };
    for (const auto& c : cases) {
        Record r;
        ASSERT_EQ(r.Set("creator_email", "first@example.org"), "");
        const std::string error = r.Set(c.key, c.value);
        EXPECT_EQ(error.rfind(std::string(c.key) + ": ", 0), 0u) << c.key << "=" << c.value << " -> " << error;
        EXPECT_EQ(r.Display("creator_email"), "first@example.org");
        // creator_email is left out of this check because it is set before every case.
        EXPECT_FALSE(r.Has(c.key) && std::string(c.key) != "creator_email") << c.key;
    }
}

// instrument_depth and height_above_bottom are two ways to give one depth. With water depth 40 and
// height 1.5, the derived depth is 40 - 1.5 = 38.5. Giving both is refused, and so is a depth of
// 45 below a 40 m bottom.
TEST(DeploymentRecord, DepthsAreCheckedAgainstTheWaterDepth) {
    Record r;
    ASSERT_EQ(r.Set("water_depth", "40"), "");
    ASSERT_EQ(r.Set("height_above_bottom", "1.5"), "");
    EXPECT_EQ(r.CheckConsistency(), "");
    EXPECT_DOUBLE_EQ(*r.InstrumentDepth(), 38.5);
    ASSERT_EQ(r.Set("instrument_depth", "20"), "");
    // Set accepts each value on its own; the clash between the two depths shows only in
    // CheckConsistency.
    EXPECT_NE(r.CheckConsistency().find("give one of them"), std::string::npos);
    r.Remove("height_above_bottom");
    // With the height removed, the stated instrument depth is used directly.
    EXPECT_DOUBLE_EQ(*r.InstrumentDepth(), 20.0);
    ASSERT_EQ(r.Set("instrument_depth", "45"), "");
    EXPECT_EQ(r.CheckConsistency().rfind("instrument_depth: 45 m lies below the water depth of 40 m", 0), 0u)
        << r.CheckConsistency();
    // An empty text removes the value.
    ASSERT_EQ(r.Set("instrument_depth", "  "), "");
    EXPECT_FALSE(r.Has("instrument_depth"));
}

// Writes a sidecar with a latitude given as text, a numeric longitude, a line break inside a value
// and keys the record does not know. It then loads, changes, saves and loads again to show that
// nothing is lost.
TEST(DeploymentFile, RoundTripKeepsEveryValueAndUnknownKeys) {
    const fs::path dir = freshFolder("roundtrip");
    const fs::path file = dir / "mooring.deployment.json";
    writeText(file, R"({
  "format": "tidalis-deployment-1",
  "station_id": "KB01",
  "latitude": "48 12.5 N",
  "longitude": -4.25,
  "water_depth": 42,
  "creator_email": "ops@example.org",
  "comment": "two lines\nof comment",
  "wmo_platform_code": "62001",
  "our_notes": {"diver": "checked", "dives": 3}
})");
    Record r;
    ASSERT_EQ(deployment::LoadFile(file, r), "");
    // The latitude text is parsed when the file is loaded, so Number returns 48 + 12.5/60.
    EXPECT_NEAR(*r.Number("latitude"), 48 + 12.5 / 60, 1e-12);
    EXPECT_EQ(r.Display("comment"), "two lines\nof comment");
    ASSERT_EQ(r.Set("platform", "mooring"), "");
    ASSERT_EQ(deployment::SaveFile(file, r), "");
    // Nothing left under a temporary name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    Record again;
    ASSERT_EQ(deployment::LoadFile(file, again), "");
    EXPECT_EQ(again.ToJson(), r.ToJson());
    const auto j = again.ToJson();
    // Unknown keys keep their JSON types: an object holding a number, and a string made of digits.
    EXPECT_EQ(j["our_notes"]["dives"], 3);
    EXPECT_EQ(j["wmo_platform_code"], "62001");
    EXPECT_DOUBLE_EQ(j["longitude"].get<double>(), -4.25);
    EXPECT_EQ(j["platform"], "mooring");
    fs::remove_all(dir);
}

// Each damaged text is loaded into a record that already holds station_id KEEP. The error must
// start with the file path and name the key, and the record must keep its old value. The cases
// cover out-of-range and wrongly typed values, an unknown format tag, a depth below the water
// depth, a JSON array and cut-off JSON.
TEST(DeploymentFile, DamagedFilesAreRefusedNamingTheFileAndTheKey) {
    const fs::path dir = freshFolder("damaged");
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"{\"latitude\": 123}", "latitude: "},
        {"{\"creator_sector\": \"navy\"}", "creator_sector: "},
        {"{\"water_depth\": [1, 2]}", "water_depth: "},
        {"{\"format\": \"something-else\"}", "format: "},
        {"{\"water_depth\": 10, \"instrument_depth\": 11}", "instrument_depth: "},
        {"[1, 2]", "not a JSON object"},
        {"{\"station_id\": ", "not a JSON file"},
    };
    const fs::path file = dir / "x.deployment.json";
    for (const auto& c : cases) {
        writeText(file, c.text);
        Record r;
        ASSERT_EQ(r.Set("station_id", "KEEP"), "");
        const std::string error = deployment::LoadFile(file, r);
        EXPECT_EQ(error.rfind(file.string() + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
        EXPECT_EQ(r.Display("station_id"), "KEEP") << "a refused file must not change the record";
    }
    // A missing file is an empty record, not an error.
    Record r;
    // LoadFile on a missing file returns no error and leaves the record empty.
    EXPECT_EQ(deployment::LoadFile(dir / "none.deployment.json", r), "");
    EXPECT_TRUE(r.Empty());
    // A folder that cannot be written to: the reason names the file.
    EXPECT_NE(deployment::SaveFile(dir / "no" / "such.json", r).find("such.json: "), std::string::npos);
    fs::remove_all(dir);
}

// Every name built from the raw file's stem maps to one sidecar beside the raw file, with or
// without a suffix after an underscore. While only bay.kelpa exists, bay2_A0.prf also maps to
// bay.deployment.json.
TEST(DeploymentFile, EveryFileOfADataSetFindsTheSameSidecar) {
    const fs::path dir = freshFolder("sidecar");
    writeText(dir / "bay.kelpa", "x");
    const fs::path expected = dir / "bay.deployment.json";
    for (const char* name : {"bay.kelpa", "bay_A0.prf", "bay_A0.wpb", "bay_B1.prf", "bay_IA.prf", "bay2_A0.prf"})
        EXPECT_EQ(deployment::SidecarPath(dir / name), expected) << name;
    // A raw file of its own for the segment-like name: its own sidecar.
    writeText(dir / "bay2.kelpa", "x");
    // Once bay2.kelpa exists, the same name maps to bay2.deployment.json, so the result depends on
    // which raw files are in the folder.
    EXPECT_EQ(deployment::SidecarPath(dir / "bay2_A0.prf"), dir / "bay2.deployment.json");
    // Not a plan name: the file's own stem.
    EXPECT_EQ(deployment::SidecarPath(dir / "notes_x.prf"), dir / "notes_x.deployment.json");
    fs::remove_all(dir);
}

// XDG_CONFIG_HOME is pointed at the test folder so that DefaultsPath lies inside it. SaveDefaults
// keeps only the people fields. ApplyDefaults fills a field only when the record lacks it, so
// creator_name comes from the defaults while the record's own creator_email stays.
TEST(DeploymentDefaults, PeopleFieldsAreTypedOnceAndFillOnlyWhatIsMissing) {
    const fs::path dir = freshFolder("defaults");
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    Record first;
    ASSERT_EQ(first.Set("creator_name", "A. Diver"), "");
    ASSERT_EQ(first.Set("creator_email", "diver@example.org"), "");
    ASSERT_EQ(first.Set("station_id", "KB01"), "");
    ASSERT_EQ(deployment::SaveDefaults(first), "");
    EXPECT_EQ(deployment::DefaultsPath(), dir / "Quillmere" / "TidalisViewer-deployment.json");

    Record next;
    ASSERT_EQ(next.Set("creator_email", "other@example.org"), "");
    ASSERT_EQ(deployment::ApplyDefaults(next), "");
    EXPECT_EQ(next.Display("creator_name"), "A. Diver");
    EXPECT_EQ(next.Display("creator_email"), "other@example.org");
    EXPECT_FALSE(next.Has("station_id")) << "only the people fields are defaults";

    // A damaged defaults file is reported and changes nothing.
    writeText(deployment::DefaultsPath(), "{\"creator_email\": \"broken\"}");
    Record third;
    // The error names the refused key and the record stays empty, so a bad defaults file does not
    // half-fill a record.
    EXPECT_NE(deployment::ApplyDefaults(third).find("creator_email: "), std::string::npos);
    EXPECT_TRUE(third.Empty());
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir);
}

TEST(DeploymentRecord, MissingIoosFieldsAreNamed) {
    Record r;
    // An empty record lacks 17 IOOS fields. Setting creator_email and latitude removes two,
    // leaving 15, and infoUrl is still among them.
    EXPECT_EQ(r.MissingForIoos().size(), 17u);
    ASSERT_EQ(r.Set("creator_email", "a@example.org"), "");
    ASSERT_EQ(r.Set("latitude", "10"), "");
    const auto missing = r.MissingForIoos();
    EXPECT_EQ(missing.size(), 15u);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "creator_email"), 0);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "infoUrl"), 1);
}

// The expected values match turning the vector clockwise by the declination d: east' = e cos d + n
// sin d and north' = n cos d - e sin d. The direction gets d added, modulo 360. Example: (0, 1)
// with d = 10 gives (sin 10, cos 10) = (0.1736, 0.9848).
TEST(DeploymentRotation, VelocitiesAndDirectionsTurnByTheDeclination) {
    const float kMissing = -99999.0f;
    struct Case {
        float east, north, direction;
        double declination;
        float trueEast, trueNorth, trueDirection;
    } cases[] = {
        // Due magnetic north, declination 10 deg east: true bearing 10 deg.
        {0.0f, 1.0f, 0.0f, 10.0, 0.17364818f, 0.98480775f, 10.0f},
        // Due magnetic east, declination 90 deg east: true south.
        {0.5f, 0.0f, 90.0f, 90.0, 0.0f, -0.5f, 180.0f},
        // Bearing 30 deg at 1 m/s, declination 15 deg west: true bearing 15 deg.
        {0.5f, 0.8660254f, 30.0f, -15.0, 0.25881904f, 0.96592583f, 15.0f},
        // Across north: 355 + 10 = 5; 5 - 10 = 355.
        {-0.08715574f, 0.9961947f, 355.0f, 10.0, 0.08715574f, 0.9961947f, 5.0f},
        {0.08715574f, 0.9961947f, 5.0f, -10.0, -0.08715574f, 0.9961947f, 355.0f},
    };
    for (const auto& c : cases) {
        float e = c.east, n = c.north, d = c.direction;
        deployment::RotateToTrueNorth(e, n, d, c.declination, kMissing);
        EXPECT_NEAR(e, c.trueEast, 1e-6) << c.declination;
        EXPECT_NEAR(n, c.trueNorth, 1e-6) << c.declination;
        EXPECT_NEAR(d, c.trueDirection, 1e-4) << c.declination;
        // Speed is unchanged.
        EXPECT_NEAR(std::hypot(e, n), std::hypot(c.east, c.north), 1e-6);
    }
    // When the east component or the direction holds the missing marker, nothing is turned: both
    // keep the marker, and north keeps 0.3.
    float e = kMissing, n = 0.3f, d = kMissing;
    deployment::RotateToTrueNorth(e, n, d, 12.0, kMissing);
    EXPECT_EQ(e, kMissing);
    EXPECT_EQ(n, 0.3f);
    EXPECT_EQ(d, kMissing);
}
