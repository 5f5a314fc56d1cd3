/*
 * Checks CPdConf as loaded from hardware, head and user configuration records built by the
 * fixtures: slant angle by instrument name and frequency, blanking and cell distances, conversion
 * between along-beam and vertical distances, validity flags and field reads. confOf assembles the
 * three records for a name, a frequency and user words, and asserts that the header loads.
 */
#include "files/pd_conf.h"

#include <gtest/gtest.h>

#include "files/byte_io.h"
#include "record_fixtures.h"

using namespace files;

namespace {
CPdConf confOf(const std::string& name, unsigned kHz, const fixtures::UserWords& w = {}) {
    CPdConf c;
    fixtures::Bytes h = fixtures::hardwareConfig(name);
    fixtures::append(h, fixtures::headConfig(kHz, w.beams));
    fixtures::append(h, fixtures::userConfig(w));
    EXPECT_TRUE(c.LoadFromPlanHeader(h.data(), h.size()));
    return c;
}
} // namespace

TEST(PdConf, SlantAngleAndDistances) {
    struct Case { const char* name; unsigned kHz; double slant; };
    // KELPAC names at 55 to 250 kHz give 20 degrees; 500 and 1000 kHz, or another name at 250 kHz,
    // give 25.
    const Case cases[] = {
        {"KELPACA", 55, 20}, {"KELPACR", 60, 20}, {"KELPACA", 75, 20}, {"KELPACA", 250, 20},
        {"KELPACA", 1000, 25}, {"KELPACA", 500, 25}, {"OTHERXX", 250, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.kHz));
        EXPECT_DOUBLE_EQ(confOf(c.name, c.kHz).SlantAngleDeg(), c.slant);
    }
    // Blanking from T1 and T2; a 200 kHz head is read as 190 kHz.
    fixtures::UserWords w;
    w.t1 = 100;
    w.t2 = 400;
    EXPECT_EQ(confOf("KELPACA", 200, w).BlankingAlongBeamCm(), 284); // floor(915.53 - 631)
    EXPECT_EQ(confOf("KELPACA", 210, w).BlankingAlongBeamCm(), 344); // floor(915.53 - 571)
    // No frequency: no distances rather than a division by zero.
    EXPECT_EQ(confOf("KELPACA", 0, w).CellSizeAlongBeam(), 0.0);
    EXPECT_EQ(confOf("KELPACA", 0, w).BlankingAlongBeamCm(), 0);
    const CPdConf c = confOf("KELPACA", 1000);
    // At 25 degrees 2.0 m along the beam is 2.0 * cos 25°, about 1.8126, expected as 1.81; back
    // again 1.81 / 0.9063 is about 1.997, expected as 2.00, so results come out at two decimals.
    EXPECT_DOUBLE_EQ(c.ToVertical(2.0), 1.81);
    EXPECT_DOUBLE_EQ(c.ToAlongBeam(1.81), 2.00);
}

TEST(PdConf, RecordsAndFields) {
    fixtures::UserWords w;
    w.flags = 0x0004 | 0x0008 | 0x0010;
    w.samples = 2048;
    CPdConf c = confOf("KELPACR", 1000, w);
    EXPECT_TRUE(c.HardwareValid() && c.HeadValid() && c.UserValid());
    EXPECT_TRUE(c.IsKelpa());
    EXPECT_EQ(c.ConfigMarker(), 'R');
    EXPECT_EQ(c.FileKind(), kFileKindProfile);
    EXPECT_TRUE(c.IsBurstFile());
    EXPECT_TRUE(c.IsAlternatePlan());
    EXPECT_FALSE(c.IsInterleavedFile());
    EXPECT_EQ(c.Samples(), 2048u);
    EXPECT_EQ(c.HeadBeams(), 4u);
    c.SetUserBeamsAndCells(3, 17);
    EXPECT_TRUE(c.UserValid()); // checksum kept
    EXPECT_EQ(c.Beams(), 3u);
    EXPECT_EQ(c.Cells(), 17u);

    // A damaged record refuses the whole header.
    fixtures::Bytes h = fixtures::planHeader();
    // Byte 300 lies inside the user configuration, which the header holds from offset 272, so one
    // flipped bit breaks that record's checksum.
    h[300] ^= 1;
    CPdConf bad;
    EXPECT_FALSE(bad.LoadFromPlanHeader(h.data(), h.size()));
    // 783 bytes is one short of the full 784-byte header.
    EXPECT_FALSE(bad.LoadFromPlanHeader(h.data(), 783));
    // A 14-character name without a terminator stays within its field.
    CPdConf longName = confOf("KELPACAXXXXXXXXXXXX", 1000);
    EXPECT_EQ(longName.InstrumentName(), "KELPACAXXXXXXX");
}
