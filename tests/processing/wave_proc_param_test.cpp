/*
 * Checks the wave processing parameters through each form they take. The tests cover the defaults
 * and the packed 104-byte archive, and a round trip in which a short archive leaves the object
 * untouched. They also cover the intermediate record, where the capability flag chooses the method
 * and the method then chooses the coordinate system and beam mask. Further tests cover the library
 * record, which drops the AST frequencies, and the two calls that hand the instrument and
 * processing records to the Swellcore stub, which counts them. The last test covers the scaled
 * 16-bit copies written into a user configuration block.
 */
#include "processing/wave_proc_param.h"

#include <gtest/gtest.h>

#include <cstring>

#include "files/byte_io.h"

using processing::CWaveProcParam;

namespace {
// Coordinate system codes. The same values serve as the stored system passed in, as the system
// expected back, and as WaveInstrumentConfig::coordSystem.
constexpr int ENU = 0, XYZ = 1, BEAM = 2;

// Every field differs from the defaults checked below, for example method PUV instead of 4, mask 7
// instead of 31 and directionFrom false instead of 1. A field lost or misplaced by a layout or
// copy step therefore shows up as a mismatch.
CWaveProcParam nonDefaultWave() {
    CWaveProcParam p;
    p.method = CWaveProcParam::PUV;
    p.startFrequency = 0.03;
    p.endFrequency = 0.45;
    p.startFrequencyAst = 0.05;
    p.endFrequencyAst = 0.75;
    p.frequencyStep = 0.02;
    p.mountingHeight = 1.25;
    p.compassOffset = -3.5;
    p.smoothingBins = 32;
    p.smoothingBins2 = 32;
    p.spectrumBasis = CWaveProcParam::Velocity;
    p.beamMask = 7;
    p.furtherSetting = 45;
    p.pressureOffset = 0.125;
    p.directionFrom = false;
    p.waveCellMinDepth = 60.0;
    p.astDetection = 1;
    return p;
}
} // namespace

// Fields are packed with no padding: a 4-byte int at 0, six doubles from 4 to 59, four ints from
// 60 to 79, a double at 80, an int at 88, a double at 92 and the last int at 100, which ends at
// 104.
TEST(WaveProcParam, DefaultsAnd104ByteArchiveLayout) {
    const CWaveProcParam p;
    platform::CArchive ar;
    CWaveProcParam(p).Serialize(ar);
    ASSERT_TRUE(ar.ok());
    ASSERT_EQ(ar.buffer().size(), CWaveProcParam::kArchiveSize);
    const uint8_t* d = ar.buffer().data();
    EXPECT_EQ(files::readI32(d + 0), 4);      // method MLM-AST
    EXPECT_EQ(files::readF64(d + 4), 0.02);   // start frequency
    EXPECT_EQ(files::readF64(d + 12), 0.49);  // end frequency
    EXPECT_EQ(files::readF64(d + 20), 0.02);  // start AST
    EXPECT_EQ(files::readF64(d + 28), 0.99);  // end AST
    EXPECT_EQ(files::readF64(d + 36), 0.01);  // step
    EXPECT_EQ(files::readF64(d + 44), 0.5);   // mounting height
    EXPECT_EQ(files::readF64(d + 52), 0.0);   // compass offset
    EXPECT_EQ(files::readI32(d + 60), 64);    // smoothing bins
    EXPECT_EQ(files::readI32(d + 64), 64);
    EXPECT_EQ(files::readI32(d + 68), 2);     // spectrum basis optimized
    EXPECT_EQ(files::readI32(d + 72), 31);    // beam mask
    EXPECT_EQ(files::readI32(d + 76), 90);    // further setting
    EXPECT_EQ(files::readF64(d + 80), 0.0);   // pressure offset
    EXPECT_EQ(files::readI32(d + 88), 1);     // direction "From"
    EXPECT_EQ(files::readF64(d + 92), 80.0);  // wave cell minimum depth
    EXPECT_EQ(files::readI32(d + 100), 0);    // AST detection
}

TEST(WaveProcParam, ArchiveRoundTripAndShortArchive) {
    const CWaveProcParam src = nonDefaultWave();
    platform::CArchive out;
    CWaveProcParam(src).Serialize(out);
    CWaveProcParam back;
    platform::CArchive in(out.buffer());
    back.Serialize(in);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(back, src);

    // Keeping 100 of the 104 bytes cuts off only the final AST detection int. The read then fails
    // on the last field.
    std::vector<uint8_t> cut(out.buffer().begin(), out.buffer().begin() + 100);
    CWaveProcParam untouched;
    platform::CArchive shortIn(cut);
    untouched.Serialize(shortIn);
    EXPECT_TRUE(shortIn.failed());
    // untouched started as defaults and the archive holds non-default values in its first 100
    // bytes. Equality with a default object shows that a failed read assigns none of the fields it
    // had already read.
    EXPECT_EQ(untouched, CWaveProcParam());
}

TEST(WaveProcParam, MethodAndCoordinateAdjustments) {
    // Each row gives the method in, the capability flag and the stored system, then the method
    // expected after conversion, the system AdjustForWaveMethod returns and the final beam mask.
    // Method 4 with capability stays 4 with mask 31, and method 3 keeps mask 15; both give BEAM.
    // Method 2 gives ENU and method 1 returns the stored system.
    const struct { int32_t method; int capability; int stored; int32_t method2; int cs; int32_t mask; } cases[] = {
        {4, 0, ENU, 3, BEAM, 15},   // MLM-AST without the capability falls back to MLM
        {4, 1, ENU, 4, BEAM, 31},
        {4, 1, XYZ, 4, BEAM, 31},
        {4, 1, BEAM, 4, BEAM, 31},
        {3, 1, XYZ, 3, BEAM, 15},
        {3, 0, BEAM, 3, BEAM, 15},
        {2, 0, XYZ, 2, ENU, 31},
        {2, 0, BEAM, 2, ENU, 31},
        {2, 0, ENU, 2, ENU, 31},
        {1, 0, XYZ, 1, XYZ, 31},    // PUV keeps the stored system
        {1, 0, BEAM, 1, BEAM, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " cap " << c.capability << " cs " << c.stored);
        CWaveProcParam p;
        p.method = c.method;
        auto rec = processing::ToWaveProcIntermediate(p, c.capability);
        EXPECT_EQ(rec.method, c.method2);
        // rec is non-const and its mask is checked only after both calls. The 15 expected for MLM
        // may therefore come from either call.
        EXPECT_EQ(processing::AdjustForWaveMethod(rec, c.stored), c.cs);
        EXPECT_EQ(rec.beamMask, c.mask);
    }
}

TEST(WaveProcParam, IntermediateAndLibraryRecords) {
    const CWaveProcParam p = nonDefaultWave();
    const auto rec = processing::ToWaveProcIntermediate(p, 0);
    // The intermediate record is read as 65 packed bytes. The two AST floats sit at 12 and 16, the
    // direction flag is one byte at 56, so the depth float lands on the odd offset 57 and the AST
    // detection int at 61.
    uint8_t raw[65];
    std::memcpy(raw, &rec, sizeof raw);
    // PUV is 1. Capability 0 changes only method 4, so the method passes through.
    EXPECT_EQ(files::readI32(raw + 0), 1);
    EXPECT_EQ(files::readF32(raw + 12), 0.05f);  // start AST kept in the intermediate form
    EXPECT_EQ(files::readF32(raw + 16), 0.75f);
    EXPECT_EQ(files::readF32(raw + 52), 0.125f);
    EXPECT_EQ(raw[56], 0);
    EXPECT_EQ(files::readF32(raw + 57), 60.0f);
    EXPECT_EQ(files::readI32(raw + 61), 1);

    const WaveProcParameters w = processing::ToWaveProcParameters(rec);
    // The library record is 57 bytes. Without the two AST floats, every field after the end
    // frequency sits 8 bytes earlier than in the intermediate record, for example the pressure
    // offset at 44 instead of 52.
    uint8_t wr[57];
    std::memcpy(wr, &w, sizeof wr);
    EXPECT_EQ(files::readI32(wr + 0), 1);
    EXPECT_EQ(files::readF32(wr + 4), 0.03f);
    EXPECT_EQ(files::readF32(wr + 8), 0.45f);
    EXPECT_EQ(files::readF32(wr + 12), 0.02f);   // step follows the end frequency: AST values dropped
    EXPECT_EQ(files::readF32(wr + 16), 1.25f);
    EXPECT_EQ(files::readF32(wr + 20), -3.5f);
    EXPECT_EQ(files::readI32(wr + 24), 32);
    EXPECT_EQ(files::readI32(wr + 28), 32);
    EXPECT_EQ(files::readI32(wr + 32), 1);
    EXPECT_EQ(files::readI32(wr + 36), 7);
    EXPECT_EQ(files::readI32(wr + 40), 45);
    EXPECT_EQ(files::readF32(wr + 44), 0.125f);
    EXPECT_EQ(wr[48], 0);
    EXPECT_EQ(files::readF32(wr + 49), 60.0f);
    EXPECT_EQ(files::readI32(wr + 53), 1);
}

TEST(Swellcore, ReceivesBothRecordsInOrder) {
    // The reset clears the stub's stored records and counters. The library-record getter then
    // returns 0, and a null pointer passed to the setter is refused without being counted.
    SwellcoreReset();
    WaveProcParameters none{};
    EXPECT_EQ(SwellcoreLastProcPar(&none), 0);
    EXPECT_EQ(KELPASetProcPar(nullptr), 0);
    EXPECT_EQ(SwellcoreProcParCalls(), 0);

    WaveInstrumentConfig inst{};
    inst.userWord66 = 3;
    inst.frequency = 1000000.0f;
    inst.slantAngle = 25.0f;
    inst.configValues[3] = 7.5f;
    inst.ampScaleCode = 16;
    inst.coordSystem = ENU;
    inst.burstBeams = 4;
    inst.transMatrix[15] = -4096;
    inst.burstCellSize = 0.5f;

    // Default parameters on a data set without the capability: MLM with all four beams, BEAM.
    const int cs = processing::ConfigureWaveLibrary(inst, CWaveProcParam(), 0, ENU);
    // Default method 4 on capability 0 falls back to MLM, which the table above maps to BEAM
    // whatever the stored system.
    EXPECT_EQ(cs, BEAM);
    EXPECT_EQ(SwellcoreInstrumentConfigCalls(), 1);
    EXPECT_EQ(SwellcoreProcParCalls(), 1);

    WaveInstrumentConfig gotInst{};
    ASSERT_EQ(SwellcoreLastInstrumentConfig(&gotInst), 1);
    // The instrument record reaches the library with only coordSystem replaced by the adjusted
    // system. The remaining fields checked below arrive as given.
    EXPECT_EQ(gotInst.coordSystem, BEAM);
    EXPECT_EQ(gotInst.userWord66, 3);
    EXPECT_EQ(gotInst.frequency, 1000000.0f);
    EXPECT_EQ(gotInst.configValues[3], 7.5f);
    EXPECT_EQ(gotInst.burstBeams, 4);
    EXPECT_EQ(gotInst.transMatrix[15], -4096);
    EXPECT_EQ(gotInst.burstCellSize, 0.5f);

    WaveProcParameters got{};
    ASSERT_EQ(SwellcoreLastProcPar(&got), 1);
    EXPECT_EQ(got.method, 3);
    EXPECT_EQ(got.beamMask, 15);
    EXPECT_EQ(got.startFrequency, 0.02f);
    EXPECT_EQ(got.endFrequency, 0.49f);
    EXPECT_EQ(got.smoothingBins, 64);
    EXPECT_EQ(got.furtherSetting, 90);
    EXPECT_EQ(got.directionFrom, 1);

    // Non-default parameters reach the library unchanged.
    const CWaveProcParam custom = nonDefaultWave();
    // With capability 1, PUV keeps the stored XYZ, and the byte comparison below shows the record
    // equals the one built by the same two conversions.
    EXPECT_EQ(processing::ConfigureWaveLibrary(inst, custom, 1, XYZ), XYZ);
    ASSERT_EQ(SwellcoreLastProcPar(&got), 1);
    const WaveProcParameters expect = processing::ToWaveProcParameters(processing::ToWaveProcIntermediate(custom, 1));
    EXPECT_EQ(std::memcmp(&got, &expect, sizeof got), 0);
    EXPECT_EQ(got.method, 1);
    EXPECT_EQ(got.beamMask, 7);
    // Each ConfigureWaveLibrary call adds exactly one processing record call, so the count is now
    // 2.
    EXPECT_EQ(SwellcoreProcParCalls(), 2);
}

TEST(WaveProcParam, StoredInUserConfiguration) {
    // Filling with 0xEE makes any byte the function writes distinguishable from one it leaves
    // alone.
    std::vector<uint8_t> user(512, 0xEE);
    processing::StoreWaveParamsInUserConfig(nonDefaultWave(), user.data());
    const uint8_t* u = user.data();
    // Values are stored as scaled 16-bit integers. Frequencies and the pressure offset are
    // multiplied by 1000 (0.45 becomes 450, 0.125 becomes 125), and the compass offset by 10, so
    // -3.5 becomes -35, held as its two's complement 65501. Some values are written at two
    // offsets, for example 450 at 388 and 424.
    const struct { size_t off; uint16_t value; } cases[] = {
        {384, 1}, {386, 30}, {388, 450}, {424, 450}, {390, 50}, {392, 750}, {422, 750}, {394, 20},
        {398, static_cast<uint16_t>(-35)}, {354, static_cast<uint16_t>(-35)}, {400, 32}, {402, 32},
        {404, 1}, {406, 7}, {410, 125}, {356, 125},
    };
    for (const auto& c : cases) EXPECT_EQ(files::readU16(u + c.off), c.value) << "offset " << c.off;
    EXPECT_EQ(files::readU16(u + 396), 0xEEEE);  // untouched
    EXPECT_EQ(files::readU16(u + 344), 0xEEEE);
}
