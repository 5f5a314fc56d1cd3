/*
 * Checks the profile-processing parameter record: its defaults, its 96-byte archive layout and
 * all-or-nothing reading, the two-way mapping between a beam-reject choice and a beam mask, and
 * its conversion into the quality library's settings.
 */
#include "processing/prof_proc_param.h"

#include <gtest/gtest.h>

#include "files/byte_io.h"

using processing::CProfProcParam;

TEST(ProfProcParam, Defaults) {
    const CProfProcParam p;
    EXPECT_EQ(p.echoSpikeThreshold, 70.0);
    EXPECT_EQ(p.snrThreshold, 3.0);
    EXPECT_EQ(p.velocityVariationLimit, 5.0);
    EXPECT_EQ(p.sideLobeFraction, 0.9);
    EXPECT_EQ(p.sideLobeFraction2, 0.9);
    EXPECT_EQ(p.sideLobeReference, 0);
    EXPECT_FALSE(p.removeTiltEffects);
    EXPECT_FALSE(p.beamSelectionActive);
    EXPECT_EQ(p.beamMask, 7);
    EXPECT_TRUE(p.sideLobeOn && p.snrOn && p.echoSpikeOn && p.velocityVariationOn && p.correlationOn);
    EXPECT_EQ(p.correlationThreshold, 50);
    EXPECT_EQ(p.compassOffset, 0.0);
    EXPECT_EQ(p.pressureOffset, 0.0);
}

// The layout is five doubles, eight 32-bit fields, two more doubles and two more 32-bit fields: 40
// + 32 + 16 + 8 = 96 bytes.
TEST(ProfProcParam, ArchiveLayoutIs96BytesInFieldOrder) {
    CProfProcParam p;
    p.sideLobeReference = 1;
    p.removeTiltEffects = true;
    p.beamMask = 13;
    p.snrOn = false;
    p.compassOffset = -2.5;
    p.pressureOffset = 0.25;
    p.correlationOn = false;
    p.correlationThreshold = 64;

    platform::CArchive ar;
    p.Serialize(ar);
    ASSERT_TRUE(ar.ok());
    const auto& b = ar.buffer();
    ASSERT_EQ(b.size(), CProfProcParam::kArchiveSize);
    const uint8_t* d = b.data();
    EXPECT_EQ(files::readF64(d + 0), 70.0);   // echo spike
    EXPECT_EQ(files::readF64(d + 8), 3.0);    // SNR
    EXPECT_EQ(files::readF64(d + 16), 5.0);   // velocity variation
    EXPECT_EQ(files::readF64(d + 24), 0.9);   // side-lobe
    EXPECT_EQ(files::readF64(d + 32), 0.9);   // second side-lobe
    EXPECT_EQ(files::readI32(d + 40), 1);     // side-lobe reference
    EXPECT_EQ(files::readI32(d + 44), 1);     // remove tilt
    EXPECT_EQ(files::readI32(d + 48), 0);     // beam selection
    EXPECT_EQ(files::readI32(d + 52), 13);    // beam mask
    EXPECT_EQ(files::readI32(d + 56), 1);     // side-lobe on
    EXPECT_EQ(files::readI32(d + 60), 0);     // SNR on
    EXPECT_EQ(files::readI32(d + 64), 1);     // echo spike on
    EXPECT_EQ(files::readI32(d + 68), 1);     // velocity variation on
    EXPECT_EQ(files::readF64(d + 72), -2.5);  // compass offset
    EXPECT_EQ(files::readF64(d + 80), 0.25);  // pressure offset
    EXPECT_EQ(files::readI32(d + 88), 0);     // correlation on
    EXPECT_EQ(files::readI32(d + 92), 64);    // correlation threshold

    // Reading back must restore every field, including those changed from their defaults.
    CProfProcParam back;
    platform::CArchive in(b);
    back.Serialize(in);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(back, p);
}

TEST(ProfProcParam, ShortArchiveLeavesRecordUnchanged) {
    CProfProcParam src;
    src.snrThreshold = 9.0;
    platform::CArchive out;
    src.Serialize(out);
    // One byte short of the full archive.
    std::vector<uint8_t> cut(out.buffer().begin(), out.buffer().end() - 1);

    CProfProcParam p;
    p.echoSpikeThreshold = 11.0;
    const CProfProcParam before = p;
    platform::CArchive in(cut);
    p.Serialize(in);
    EXPECT_TRUE(in.failed());
    // A failed read leaves the record as it was rather than half-filled.
    EXPECT_EQ(p, before);
}

TEST(ProfProcParam, BeamRejectChoiceMapping) {
    // Choice k clears bit k-1 of the four-beam mask 15, so 1 gives 14, 2 gives 13, 3 gives 11 and
    // 4 gives 7. Choice 0 turns selection off and leaves a mask of 0.
    const struct { int choice; bool active; int32_t mask; } cases[] = {
        {0, false, 0}, {1, true, 14}, {2, true, 13}, {3, true, 11}, {4, true, 7}};
    for (const auto& c : cases) {
        CProfProcParam p;
        p.setBeamRejectChoice(c.choice);
        EXPECT_EQ(p.beamSelectionActive, c.active) << c.choice;
        EXPECT_EQ(p.beamMask, c.mask) << c.choice;
        EXPECT_EQ(p.beamRejectChoice(), c.choice);
    }
    // A mask that is not 15 with exactly one bit cleared, or any mask with selection off, maps
    // back to choice 0.
    CProfProcParam odd;
    odd.beamSelectionActive = true;
    odd.beamMask = 5;
    EXPECT_EQ(odd.beamRejectChoice(), 0);
    odd.beamSelectionActive = false;
    odd.beamMask = 14;
    EXPECT_EQ(odd.beamRejectChoice(), 0);

    CProfProcParam pct;
    // The percent is divided by 100 into both side-lobe fractions.
    pct.setSideLobePercent(85);
    EXPECT_DOUBLE_EQ(pct.sideLobeFraction, 0.85);
    EXPECT_DOUBLE_EQ(pct.sideLobeFraction2, 0.85);
}

TEST(ProfProcParam, ConvertsToQualitySettings) {
    CProfProcParam p;
    p.snrThreshold = 4.5;
    p.sideLobeReference = 1;
    p.sideLobeFraction = 0.8;
    p.sideLobeFraction2 = 0.8;
    p.echoSpikeThreshold = 30.0;
    p.velocityVariationLimit = 3.0;
    p.correlationThreshold = 72;
    p.removeTiltEffects = true;
    p.setBeamRejectChoice(2);
    p.echoSpikeOn = false;
    p.compassOffset = -1.5;

    // removeTiltEffects becomes mapToVertical, each On switch becomes its rejection flag, and beam
    // choice 2 becomes mask 13.
    const CurrentQualitySettings s = processing::ToCurrentQualitySettings(p);
    EXPECT_FLOAT_EQ(s.lowSnrThreshold, 4.5f);
    EXPECT_EQ(s.sideLobeReference, 1);
    EXPECT_FLOAT_EQ(s.sideLobeFraction, 0.8f);
    EXPECT_FLOAT_EQ(s.sideLobeFraction2, 0.8f);
    EXPECT_FLOAT_EQ(s.echoSpikeThreshold, 30.0f);
    EXPECT_FLOAT_EQ(s.velocityVariationLimit, 3.0f);
    EXPECT_EQ(s.lowCorrThreshold, 72);
    EXPECT_FLOAT_EQ(float{s.compassOffset}, -1.5f);  // packed fields are copied out
    EXPECT_EQ(s.compassOffsetActive, 1);
    EXPECT_EQ(s.mapToVertical, 1);
    EXPECT_EQ(s.beamSelectionActive, 1);
    EXPECT_EQ(int32_t{s.beamMask}, 13);
    EXPECT_EQ(s.sideLobeRejection, 1);
    EXPECT_EQ(s.lowSnrRejection, 1);
    EXPECT_EQ(s.echoSpikeRejection, 0);
    EXPECT_EQ(s.velocityVariationRejection, 1);
    EXPECT_EQ(s.lowCorrRejection, 1);

    // The compass offset counts as active only above 1e-4 in magnitude.
    const struct { double offset; uint8_t active; } cases[] = {{0.0, 0}, {1e-4, 0}, {-1e-4, 0}, {2e-4, 1}, {-0.3, 1}};
    for (const auto& c : cases) {
        CProfProcParam q;
        q.compassOffset = c.offset;
        EXPECT_EQ(processing::ToCurrentQualitySettings(q).compassOffsetActive, c.active) << c.offset;
    }
}
