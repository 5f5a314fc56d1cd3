// Configuration records written at the start of every plan file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "common/coord_trans.h"
#include "files/byte_io.h"
#include "files/file_converter.h"
#include "files/pd_conf.h"
#include "files/plan_header_builder.h"
#include "files/record_checksum.h"

using namespace files;

namespace {

// A configuration text in the instrument's own form; the blocks can be replaced per test.
struct ConfigText {
    std::string id = "ID,STR=\"KELPA 1000\",SN=100234";
    std::string board = "BOARDSENSGET,AV=23,NB=4,HF=1000";
    std::string alternate = "GETALTERNATE,EN=0,PLAN=3600,IDLE=0,PLAN1=0,IDLE1=0";
    std::string plan0 = "GETPLAN,MIAVG=600,AVG=1,SA=35.0,BURST=1,MIBURST=3600,SV=0,FN=\"X\",SO=0,FREQ=1000";
    std::string plan1 = "GETPLAN1,MIAVG=300,AVG=1,SA=30.0,BURST=1,MIBURST=1800,SV=1500.5,FN=\"Y\",SO=0,FREQ=1000";
    std::string avg0 = "GETAVG,NC=20,CS=1.00,BD=0.50,CY=\"ENU\",PL=0,AI=60,VR=2.5,NPING=30,NB=4,CH=0";
    std::string avg1 = "GETAVG1,NC=15,CS=2.00,BD=1.00,CY=\"XYZ\",PL=0,AI=120,VR=2.5,NPING=30,NB=4,CH=0";
    std::string burst0 = "GETBURST,NC=30,CS=0.50,BD=0.30,CY=\"BEAM\",PL=0,SR=4,NS=2048,VR=2,NB=4,CH=0,HR=0";
    std::string burst1 = "GETBURST1,NC=12,CS=1.00,BD=0.40,CY=\"BEAM\",PL=0,SR=2,NS=101,VR=2,NB=4,CH=0,HR=0";
    std::string burstHr0 = "GETBURSTHR,NC=40,CS=0.20,BD=0.25,PL=0";
    // In MatrixRule the expected entries equal these values times 4096, rounded: 1.1831 * 4096 =
    // 4845.98 gives 4846, and 0.5518 * 4096 = 2260.2 gives 2260.
    std::string xfavg0 = "GETXFAVG,M11=1.1831,M12=0,M13=-1.1831,M14=0,M21=0,M22=1.1831,M23=0,M24=-1.1831,"
                         "M31=0.5518,M32=0,M33=0.5518,M34=0,M41=0,M42=0.5518,M43=0,M44=0.5518";
    std::string beams = "BEAMCFGLIST,BEAM=1,THETA=25,PHI=0\r\nBEAMCFGLIST,BEAM=2,THETA=25,PHI=90\r\n"
                        "BEAMCFGLIST,BEAM=3,THETA=25,PHI=180\r\nBEAMCFGLIST,BEAM=4,THETA=25,PHI=270";

    // Joins the blocks with CRLF in a fixed order and adds no line end after the beam list. A test
    // changes one setting by replacing one block before calling text or parse.
    std::string text() const {
        return id + "\r\n" + board + "\r\n" + alternate + "\r\n" + plan0 + "\r\n" + plan1 + "\r\n" + avg0 + "\r\n" +
               avg1 + "\r\n" + burst0 + "\r\n" + burst1 + "\r\n" + burstHr0 + "\r\n" + xfavg0 + "\r\n" + beams;
    }
    // The result of Parse is not checked here; tests find out only through the values they read
    // back.
    CKelpaConfig parse() const {
        CKelpaConfig c;
        c.Parse(text());
        return c;
    }
};

// Checks the 0xA5 sync byte, the id, the length word in 16-bit words and the checksum over every
// word but the last. For example, a 48-byte record needs a length word of 24 and a checksum over
// 23 words.
bool recordValid(const uint8_t* rec, uint8_t id, size_t bytes) {
    return rec[0] == 0xA5 && rec[1] == id && readU16(rec + 2) == bytes / 2 &&
           RecordChecksumWords(rec, bytes / 2 - 1) == readU16(rec + bytes - 2);
}

// The fixed deployment time keeps headers reproducible. A failed build is reported by EXPECT, and
// the test goes on with h as it was left.
PlanHeader build(const CKelpaConfig& c, int plan, int kind) {
    PlanHeader h;
    EXPECT_TRUE(BuildPlanHeader(c, plan, kind, h, DeploymentTime{2025, 3, 1, 12, 30, 45}));
    return h;
}

// Matrix entries are signed words stored row by row from byte 30 of the head record; entry 2 of
// the given matrix is M13.
int16_t matrixAt(const PlanHeader& h, int i) { return readI16(h.head() + 30 + 2 * i); }
// Offsets are byte offsets into the user record, taken from userconf.
uint16_t userWord(const PlanHeader& h, size_t off) { return readU16(h.user() + off); }

} // namespace

// Each row gives vertical cell size and blanking in metres, cell count, head frequency in Hz, beam
// count and average interval, followed by the expected results.
TEST(ExtractHeader, UserTimingWordsFollowTheFrequencyBands) {
    struct Case {
        double cs, bd;
        int cells, hz, beams, ai;
        int lcm, dcm, t1, t2, t3, t4, cellWord, pings;
    };
    // Expected values worked out by hand from the formulas (along-beam cm, then the words).
    const Case cases[] = {
        {1.00, 0.50, 20, 1000000, 4, 60, 110, 55, 92, 73, 24, 1355, 5890, 3},   // 1 MHz: rounded up
        {4.00, 2.00, 50, 250000, 3, 600, 426, 213, 89, 279, 23, 9934, 5702, 1}, // 250 kHz: 20 deg, nearest
        {0.50, 0.30, 30, 500000, 4, 10, 55, 33, 23, 39, 6, 2622, 1472, 3},      // Pmin wins
        {2.72, 0.50, 2, 2000000, 3, 1, 300, 55, 500, 156, 126, 667, 32125, 6},  // A wins over G
        {3.00, 0.50, 10, 2000000, 4, 1, 331, 55, 552, 169, 139, 1793, 35445, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hz);
        const UserTiming t = ComputeUserTiming(c.cs, c.bd, c.cells, c.hz, c.beams, static_cast<uint16_t>(c.ai));
        EXPECT_EQ(t.lengthCm, c.lcm);
        EXPECT_EQ(t.blankingCm, c.dcm);
        EXPECT_EQ(t.t1, c.t1);
        EXPECT_EQ(t.t2, c.t2);
        EXPECT_EQ(t.t3, c.t3);
        EXPECT_EQ(t.t4, c.t4);
        EXPECT_EQ(t.cellLengthWord, c.cellWord);
        EXPECT_EQ(t.pings, c.pings);
    }
}

// Every divisor that can be zero leads to a fixed fallback word rather than a division.
TEST(ExtractHeader, ZeroDivisorsGiveNeutralWords) {
    // Average interval 0: one ping.
    EXPECT_EQ(ComputeUserTiming(1.0, 0.5, 20, 1000000, 4, 0).pings, 1);
    // Cell size 0: one ping, no cell-length or cell timing.
    UserTiming t = ComputeUserTiming(0.0, 0.5, 20, 1000000, 4, 60);
    EXPECT_EQ(t.pings, 1);
    EXPECT_EQ(t.t1, 0);
    EXPECT_EQ(t.t3, 0);
    EXPECT_EQ(t.cellLengthWord, 0);
    // Head frequency 0: the frequency-dependent words are 0.
    t = ComputeUserTiming(1.0, 0.5, 20, 0, 4, 60);
    EXPECT_EQ(t.t1, 0);
    EXPECT_EQ(t.t3, 0);
    EXPECT_EQ(t.t4, 0);
    EXPECT_EQ(t.cellLengthWord, 0);
    // Sampling rate 0 or continuous bursts: a burst duration of 1 s.
    EXPECT_EQ(BurstDuration(2048, 0, 3600), 1);
    EXPECT_EQ(BurstDuration(2048, 4, 0), 1);
    // The arguments are samples, sampling rate and burst interval, so 2048 samples at a rate of 4
    // last 512 s.
    EXPECT_EQ(BurstDuration(2048, 4, 3600), 512);
    EXPECT_EQ(BurstDuration(5, 4, 3600), 1);  // 1.25 -> 1
    EXPECT_EQ(BurstDuration(1, 4, 3600), 1);  // 0.25 -> at least 1
    EXPECT_EQ(BurstDuration(6, 4, 3600), 2);  // 1.5 -> 2, halves away from zero
    // A huge cell saturates instead of wrapping.
    EXPECT_EQ(ComputeUserTiming(10.0, 0.5, 10, 2000000, 4, 1).cellLengthWord, 65535);
}

// Zero head frequency, cell size, average interval and sampling rate in one configuration still
// build both an averaged and a burst header. Those headers get one ping, a zero T4 word, a burst
// average interval of 1 and a valid user record.
TEST(ExtractHeader, ZeroDivisorsInAWholeHeaderDoNotFail) {
    ConfigText t;
    t.board = "BOARDSENSGET,AV=23,NB=4,HF=0";
    t.avg0 = "GETAVG,NC=20,CS=0,BD=0.50,CY=\"ENU\",PL=0,AI=0,VR=2.5,NPING=30,NB=4,CH=0";
    t.burst0 = "GETBURST,NC=30,CS=0.50,BD=0.30,CY=\"BEAM\",PL=0,SR=0,NS=2048,VR=2,NB=4,CH=0,HR=0";
    const CKelpaConfig c = t.parse();
    const PlanHeader a = build(c, 0, kKindAveraged);
    EXPECT_EQ(userWord(a, userconf::kPings), 1);
    EXPECT_EQ(userWord(a, userconf::kT4), 0);
    const PlanHeader b = build(c, 0, kKindBurst);
    EXPECT_EQ(userWord(b, userconf::kAverageInterval), 1);
    EXPECT_TRUE(recordValid(b.user(), 0x00, 512));
}

// The hardware record (id 0x05, 48 bytes), head record (0x04, 224 bytes) and user record (0x00,
// 512 bytes) add up to 784 bytes, the header length that readPlanFile splits off.
TEST(ExtractHeader, HardwareAndHeadRecords) {
    ConfigText t;
    CKelpaConfig c = t.parse();
    PlanHeader h = build(c, 0, kKindAveraged);
    ASSERT_TRUE(recordValid(h.hardware(), 0x05, 48));
    ASSERT_TRUE(recordValid(h.head(), 0x04, 224));
    ASSERT_TRUE(recordValid(h.user(), 0x00, 512));
    // Bytes 4 to 17 hold the name padded with zeros, the word at 18 is 7, and bytes 20 to 45 are
    // zero.
    EXPECT_EQ(std::memcmp(h.hardware() + 4, "KELPACR\0\0\0\0\0\0\0", 14), 0);
    EXPECT_EQ(readU16(h.hardware() + 18), 7);
    for (int i = 20; i < 46; ++i) EXPECT_EQ(h.hardware()[i], 0) << i;
    // In the head record, the word at 6 holds HF=1000, and the serial number from SN is stored as
    // text at bytes 10 to 15. Its terminating zero is the byte at 16.
    EXPECT_EQ(readU16(h.head() + 4), 0);
    EXPECT_EQ(readU16(h.head() + 6), 1000);
    EXPECT_EQ(readU16(h.head() + 8), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.head() + 10)), "100234");
    EXPECT_EQ(h.head()[16], 0);
    for (int i = 62; i < 220; ++i) EXPECT_EQ(h.head()[i], 0) << i;
    // The word at 220 holds the beam count of the file, 4 here and 3 in the three-beam matrix
    // case.
    EXPECT_EQ(readU16(h.head() + 220), 4);

    // Byte 10 is the last letter of "KELPACR". The flag turns it into 'A', and the checksum still
    // matches afterwards. CPdConf reports that letter as ConfigMarker.
    c.textIdentifier12 = true;
    h = build(c, 0, kKindAveraged);
    EXPECT_EQ(h.hardware()[10], 'A');
    EXPECT_TRUE(recordValid(h.hardware(), 0x05, 48));

    // The readers of plan files see a profile file of a KELPA instrument.
    CPdConf conf;
    ASSERT_TRUE(conf.LoadFromPlanHeader(h.bytes.data(), h.bytes.size()));
    EXPECT_TRUE(conf.IsKelpa());
    EXPECT_EQ(conf.FileKind(), kFileKindProfile);
    EXPECT_EQ(conf.ConfigMarker(), 'A');
}

// Plan 1 adds 0x10 to the flags: averaged files give 0x04 and 0x14, and bursts give 0x0C and 0x1C.
// CY maps ENU to 0, XYZ to 1 and BEAM to 2. For averaged files the average interval is AI, and
// both interval words are MIAVG with 512 samples. For bursts they are MIBURST and NS samples, and
// the average interval is BurstDuration(NS, SR, MIBURST): 2048 / 4 = 512 and 101 / 2 = 50.5, which
// rounds to 51.
TEST(ExtractHeader, UserRecordWordsPerKindAndPlan) {
    const CKelpaConfig c = ConfigText{}.parse();
    struct Case {
        int plan, kind;
        uint16_t flags, beams, cells, coord, ai, intervalWord, interval, samples;
    };
    const Case cases[] = {
        {0, kKindAveraged, 0x04, 4, 20, 0, 60, 600, 600, 512},
        {1, kKindAveraged, 0x14, 4, 15, 1, 120, 300, 300, 512},
        {0, kKindBurst, 0x0C, 4, 30, 2, 512, 3600, 3600, 2048},
        {1, kKindBurst, 0x1C, 4, 12, 2, 51, 1800, 1800, 101},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.plan * 10 + k.kind);
        const PlanHeader h = build(c, k.plan, k.kind);
        EXPECT_TRUE(recordValid(h.user(), 0x00, 512));
        EXPECT_EQ(userWord(h, userconf::kPlanFileFlags), k.flags);
        EXPECT_EQ(userWord(h, userconf::kBeams), k.beams);
        EXPECT_EQ(userWord(h, userconf::kCells), k.cells);
        EXPECT_EQ(userWord(h, userconf::kCoordinateSystem), k.coord);
        EXPECT_EQ(userWord(h, userconf::kAverageInterval), k.ai);
        EXPECT_EQ(userWord(h, userconf::kIntervalWord), k.intervalWord);
        EXPECT_EQ(userWord(h, userconf::kMeasurementInterval), k.interval);
        EXPECT_EQ(userWord(h, userconf::kSamples), k.samples);
        EXPECT_EQ(userWord(h, userconf::kT5), 512);
        EXPECT_EQ(userWord(h, userconf::kModeWord) & userconf::kModeTenthMillimetre, 0);
    }
    // Read back, the cell size is the configured one (within the centimetre roundings).
    CPdConf conf;
    const PlanHeader h = build(c, 0, kKindAveraged);
    ASSERT_TRUE(conf.LoadFromPlanHeader(h.bytes.data(), h.bytes.size()));
    // These settings match the first timing row (CS 1.00, BD 0.50, 20 cells, 1 MHz), whose
    // along-beam length is 110 cm.
    EXPECT_NEAR(conf.CellSizeVertical(), 1.00, 0.011);
    EXPECT_NEAR(conf.CellSizeAlongBeam(), 1.10, 0.011);
}

// MIBURST=0 makes bursts continuous: the interval word becomes 0, and the interval and average
// interval become 1. The samples word then holds the rate 8 instead of NS. The interleaved file
// takes one beam, 40 cells, beam coordinates and a cell length from GETBURSTHR's CS and BD with
// one beam.
TEST(ExtractHeader, ContinuousBurstsAndHighResolutionInterleaved) {
    ConfigText t;
    t.board = "BOARDSENSGET,AV=23,NB=5,HF=1000";
    t.plan0 = "GETPLAN,MIAVG=600,AVG=1,SA=35.0,BURST=1,MIBURST=0,SV=0,FN=\"X\",SO=0,FREQ=1000";
    t.burst0 = "GETBURST,NC=30,CS=0.50,BD=0.30,CY=\"BEAM\",PL=0,SR=8,NS=2048,VR=2,NB=5,CH=0,HR=0,HR5=1";
    const CKelpaConfig c = t.parse();
    const PlanHeader b = build(c, 0, kKindBurst);
    EXPECT_EQ(userWord(b, userconf::kIntervalWord), 0);
    EXPECT_EQ(userWord(b, userconf::kMeasurementInterval), 1);
    EXPECT_EQ(userWord(b, userconf::kAverageInterval), 1);
    EXPECT_EQ(userWord(b, userconf::kSamples), 8); // the sampling rate when continuous
    EXPECT_EQ(userWord(b, userconf::kCells), 30);
    const PlanHeader i = build(c, 0, kKindInterleaved);
    EXPECT_EQ(userWord(i, userconf::kPlanFileFlags), 0x24);
    EXPECT_EQ(userWord(i, userconf::kBeams), 1);
    EXPECT_EQ(userWord(i, userconf::kCells), 40); // from the high-resolution block
    EXPECT_EQ(userWord(i, userconf::kCoordinateSystem), 2);
    EXPECT_EQ(userWord(i, userconf::kCellLength), ComputeUserTiming(0.20, 0.25, 40, 1000000, 1, 1).cellLengthWord);
}

// A block NB of 0 falls back to the board's count, as in the second case. Interleaved files get
// one beam in every case.
TEST(ExtractHeader, BeamRule) {
    struct Case {
        const char* board;
        const char* avg;
        const char* burst;
        const char* beam4;
        int averaged, bursts;
    };
    const Case cases[] = {
        {"BOARDSENSGET,NB=4,HF=1000", "GETAVG,NB=4,CH=0", "GETBURST,NB=4,CH=0", "BEAMCFGLIST,BEAM=4,PHI=270", 4, 4},
        {"BOARDSENSGET,NB=3,HF=1000", "GETAVG,NB=0,CH=0", "GETBURST,NB=0,CH=0", "BEAMCFGLIST,BEAM=4,PHI=0", 3, 3},
        // Five beams with the vertical one: four slanted beams remain.
        {"BOARDSENSGET,NB=5,HF=1000", "GETAVG,NB=5,CH=12345", "GETBURST,NB=5,CH=0", "BEAMCFGLIST,BEAM=4,PHI=270", 4, 4},
        // Two selected beams: averaged files still hold three.
        {"BOARDSENSGET,NB=4,HF=1000", "GETAVG,NB=2,CH=12", "GETBURST,NB=2,CH=12", "BEAMCFGLIST,BEAM=4,PHI=270", 3, 2},
        // Beam 4 at an azimuth strictly between 98 and 100 degrees: three burst beams.
        {"BOARDSENSGET,NB=4,HF=1000", "GETAVG,NB=4,CH=0", "GETBURST,NB=4,CH=0", "BEAMCFGLIST,BEAM=4,PHI=99", 4, 3},
        {"BOARDSENSGET,NB=4,HF=1000", "GETAVG,NB=4,CH=0", "GETBURST,NB=4,CH=0", "BEAMCFGLIST,BEAM=4,PHI=100", 4, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.avg) + " " + k.beam4);
        CKelpaConfig c;
        c.Parse(std::string(k.board) + "\r\n" + k.avg + "\r\n" + k.burst + "\r\n" + k.beam4);
        EXPECT_EQ(PlanBeamCount(c, 0, kKindAveraged), k.averaged);
        EXPECT_EQ(PlanBeamCount(c, 0, kKindBurst), k.bursts);
        EXPECT_EQ(PlanBeamCount(c, 0, kKindInterleaved), 1);
    }
}

// Given values are scaled by 4096 and rounded with halves away from zero; for example, -0.7887 *
// 4096 = -3230.5 gives -3231.
TEST(ExtractHeader, MatrixRule) {
    ConfigText t;
    // A four-beam file keeps the given 4 x 4 matrix.
    CKelpaConfig c = t.parse();
    PlanHeader h = build(c, 0, kKindAveraged);
    const int16_t given[16] = {4846, 0, -4846, 0, 0, 4846, 0, -4846, 2260, 0, 2260, 0, 0, 2260, 0, 2260};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(matrixAt(h, i), given[i]) << i;

    // No burst matrix given: computed from the beam angles of beams 1 to 4.
    h = build(c, 0, kKindBurst);
    const double angles[8] = {25, 0, 25, 90, 25, 180, 25, 270};
    int16_t fromAngles[16] = {};
    // The angles are theta and phi pairs, one pair per beam.
    ASSERT_TRUE(TransformationMatrixFromBeamAngles(angles, fromAngles, 4));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(matrixAt(h, i), fromAngles[i]) << i;

    // A three-beam file with a given matrix: its top-left 3 x 3 block, packed from the start.
    t.board = "BOARDSENSGET,AV=23,NB=3,HF=1000";
    t.avg0 = "GETAVG,NC=20,CS=1.00,BD=0.50,CY=\"ENU\",PL=0,AI=60,VR=2.5,NPING=30,NB=3,CH=0";
    t.xfavg0 = "GETXFAVG,M11=1.5774,M12=-0.7887,M13=-0.7887,M14=0,M21=0,M22=-1.3661,M23=1.3661,M24=0,"
               "M31=0.3677,M32=0.3677,M33=0.3677,M34=0";
    c = t.parse();
    h = build(c, 0, kKindAveraged);
    EXPECT_EQ(readU16(h.head() + 220), 3);
    const int16_t packed[9] = {6461, -3231, -3231, 0, -5596, 5596, 1506, 1506, 1506};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(matrixAt(h, i), packed[i]) << i;
    for (int i = 9; i < 16; ++i) EXPECT_EQ(matrixAt(h, i), 0) << i;

    // Three beams from angles: 3 x 3 from the start, the rest zero.
    t.beams = "BEAMCFGLIST,BEAM=1,THETA=25,PHI=0\r\nBEAMCFGLIST,BEAM=2,THETA=25,PHI=120\r\n"
              "BEAMCFGLIST,BEAM=3,THETA=25,PHI=240";
    t.burst0 = "GETBURST,NC=30,CS=0.50,BD=0.30,CY=\"BEAM\",PL=0,SR=4,NS=2048,VR=2,NB=3,CH=0,HR=0";
    c = t.parse();
    h = build(c, 0, kKindBurst);
    const double angles3[6] = {25, 0, 25, 120, 25, 240};
    int16_t three[9] = {};
    ASSERT_TRUE(TransformationMatrixFromBeamAngles(angles3, three, 3));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(matrixAt(h, i), three[i]) << i;
    for (int i = 9; i < 16; ++i) EXPECT_EQ(matrixAt(h, i), 0) << i;

    // Interleaved files: the fixed three-beam matrix.
    t = ConfigText{};
    t.board = "BOARDSENSGET,AV=23,NB=5,HF=1000";
    t.burst0 = "GETBURST,NC=30,CS=0.50,BD=0.30,CY=\"BEAM\",PL=0,SR=4,NS=2048,VR=2,NB=5,CH=0";
    c = t.parse();
    h = build(c, 0, kKindInterleaved);
    // This fixed matrix differs from the packed given matrix only in entries 1 and 2, which are
    // -3232 here against -3231 there.
    const int16_t fixed[9] = {6461, -3232, -3232, 0, -5596, 5596, 1506, 1506, 1506};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(matrixAt(h, i), fixed[i]) << i;
    for (int i = 9; i < 16; ++i) EXPECT_EQ(matrixAt(h, i), 0) << i;
}

// With AVG=0 and BURST=0 in GETPLAN, plan 0 builds no averaged, burst or interleaved header. Plan
// 1 still has AVG=1, and plan 2 is rejected.
TEST(ExtractHeader, DisabledKindsBuildNoHeader) {
    ConfigText t;
    t.plan0 = "GETPLAN,MIAVG=600,AVG=0,SA=35.0,BURST=0,MIBURST=3600,SV=0,FN=\"X\",SO=0,FREQ=1000";
    const CKelpaConfig c = t.parse();
    PlanHeader h;
    CFileConverter conv;
    EXPECT_FALSE(conv.BuildPlanHeader(c, 0, kKindAveraged, h));
    EXPECT_FALSE(conv.BuildPlanHeader(c, 0, kKindBurst, h));
    EXPECT_FALSE(conv.BuildPlanHeader(c, 0, kKindInterleaved, h));
    EXPECT_TRUE(conv.BuildPlanHeader(c, 1, kKindAveraged, h));
    EXPECT_FALSE(conv.BuildPlanHeader(c, 2, kKindAveraged, h));
}

TEST(ExtractHeader, PlanFileNames) {
    struct Case {
        const char* raw;
        int segment, plan, kind;
        bool wave;
        const char* name;
    };
    const Case cases[] = {
        {"/d/deploy.kelpa", 0, 0, 0, false, "/d/deploy_A0.prf"},
        {"/d/deploy.KELPA", 1, 1, 1, false, "/d/deploy1_B1.prf"},
        {"/d/deploy.kelpa", 12, -1, 0, false, "/d/deploy12_AA.prf"},
        {"/d/deploy.kelpa", 0, 0, 2, false, "/d/deploy_I0.prf"},
        {"/d/deploy.kelpa", 0, -1, 1, true, "/d/deploy_BA.wpr"},
        {"/d/deploy", 0, 0, 0, false, "/d/deploy_A0.prf"}, // not a raw path: nothing is removed
    };
    for (const auto& k : cases)
        EXPECT_EQ(CFileConverter::PlanFileName(k.raw, k.segment, k.plan, k.kind, k.wave), k.name);
    // Only a final ".kelpa" extension counts, with case ignored, and a bare "kelpa" without a dot
    // is not a raw file.
    EXPECT_TRUE(CFileConverter::IsRawFile("a/B.KeLpA"));
    EXPECT_FALSE(CFileConverter::IsRawFile("a/b.kelpa.prf"));
    EXPECT_FALSE(CFileConverter::IsRawFile("kelpa"));
}
