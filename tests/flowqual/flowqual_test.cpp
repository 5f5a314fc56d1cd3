/*
 * Tests FlowqualQuality, which screens one current profile of velocities, amplitudes and
 * correlations per beam and cell against CurrentQualitySettings and writes flag bits, screened
 * velocities, SNR, speed, direction, distance and a quality number per cell. The data set must be
 * described first with PDSetCurrentDataInfo; screening then uses that description and may rewrite
 * the input record in place when tilted beams are mapped to vertical levels. FlowqualTest builds a
 * 10-cell, four-beam ENU data set with every rejection off, and run() registers the description
 * before each call. Later tests check heap use, independence from earlier profiles, data-set
 * changes, threads, odd addresses, count clamping and a fixed hash over random profiles.
 */
#include "flowqual/flowqual.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "common/coord_trans.h"

// Heap allocations made by this program and the library it calls, counted while enabled.
std::atomic<bool> g_countAllocations{false};
// Counted only while the flag is on; the test reads it after switching counting off.
std::atomic<long> g_allocations{0};

// Replaces the global allocator for the whole test program; the default array forms call this one,
// so array allocations are counted too. A zero-size request asks malloc for 1 byte so a distinct
// pointer comes back.
void* operator new(std::size_t n) {
    if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Both delete forms release with free, matching the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Written into every output before a run, so an element that still holds it was not written.
constexpr float kSentinel = 12345.0f;

// The packed record's matrix may be misaligned; hand the transform an aligned copy.
std::vector<int16_t> matrixOf(const CurrentDataInfo& info) {
    // Sixteen int16 values, 32 bytes: the full 4 by 4 matrix whatever the beam count.
    std::vector<int16_t> m(16);
    std::memcpy(m.data(), info.transMatrix, 32);
    return m;
}

class FlowqualTest : public testing::Test {
protected:
    // Value-initialised, so every field not set in SetUp starts at 0, which leaves each option
    // off.
    alignas(16) CurrentDataInfo info{};
    alignas(16) CurrentQualitySettings settings{};
    alignas(16) CurrentQualityInput input{};
    alignas(16) CurrentQualityFlags flags{};
    alignas(16) CurrentQualityResult result{};

    // Packed int16 fields sit at odd offsets: read them by value.
    static int vin(const CurrentQualityInput& in, int b, int c) { return in.velocity[b][c]; }
    int vin(int b, int c) const { return vin(input, b, c); }

    void SetUp() override {
        // With these values each amplitude count is half a dB of SNR in the results: 100 gives 50
        // dB and 61 gives 30.5, which the threshold tests rely on.
        info.nCells = 10;
        info.nBeams = 4;
        info.frequency = 600000.0f;
        info.ampScaleCode = 16;
        info.coordSystem = ENU;
        setIdentityMatrix();
        info.slantAngle = 0.0f;
        info.blankingDistance = 0.0f;
        info.cellSize = 1.0f;

        settings.lowSnrThreshold = 20.0f;
        settings.sideLobeReference = flowqual::kSideLobeSurface;
        settings.sideLobeFraction = 0.9f;
        settings.sideLobeFraction2 = 0.9f;
        settings.echoSpikeThreshold = 10.0f;
        settings.velocityVariationLimit = 2.0f;
        settings.lowCorrThreshold = 50;

        input.heading = 90.0f;
        input.pressure = 100.0f;
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 256; ++c) {
                // 100*(b+1)+c makes each beam and cell value distinct, so a swapped or shifted
                // element is caught.
                input.velocity[b][c] = static_cast<int16_t>(100 * (b + 1) + c);
                input.amplitude[b][c] = 100;
                input.correlation[b][c] = 90;
            }
        // Done here so every test starts from sentinel outputs.
        fillResult();
    }

    void setIdentityMatrix() {
        std::memset(info.transMatrix, 0, sizeof info.transMatrix);
        // The matrix is indexed as nBeams by nBeams, so nBeams must be set before this call; tests
        // that switch to three beams do so first.
        for (int i = 0; i < info.nBeams; ++i) info.transMatrix[i * info.nBeams + i] = 4096;
    }

    void setJanusMatrix() {
        const double angles[] = {25, 0, 25, 90, 25, 180, 25, 270};
        int16_t m[16] = {};
        // A failing ASSERT here returns only from this helper, not from the calling test.
        ASSERT_TRUE(TransformationMatrixFromBeamAngles(angles, m, 4));
        std::memcpy(info.transMatrix, m, sizeof m);
        info.nBeams = 4;
        info.slantAngle = 25.0f;
    }

    // Marks every output so that unwritten elements can be recognised.
    void fillResult() {
        // beamFlags are not reset here; quality and cellFlags start at -1 for the same reason as
        // the sentinel.
        for (int c = 0; c < 256; ++c) {
            for (int b = 0; b < 4; ++b) {
                result.velocity[b][c] = kSentinel;
                result.snr[b][c] = kSentinel;
            }
            result.speed[c] = result.direction[c] = result.distance[c] = kSentinel;
            result.quality[c] = -1;
            flags.cellFlags[c] = -1;
        }
    }

    void run() {
        // The description is registered before every screening, so changes a test makes to info
        // between runs take effect.
        EXPECT_EQ(PDSetCurrentDataInfo(&info), info.nCells);
        FlowqualQuality(&settings, &input, &flags, &result);
    }

    // Scans all 256 cells, so flags written beyond nCells also show up.
    std::vector<int> flaggedCells(int32_t bit) const {
        std::vector<int> cells;
        for (int c = 0; c < 256; ++c)
            if (flags.cellFlags[c] & bit) cells.push_back(c);
        return cells;
    }

    bool anyBeamFlag() const {
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 256; ++c)
                if (flags.beamFlags[b][c] != 0) return true;
        return false;
    }
};

TEST_F(FlowqualTest, AllOffPassesProfileThrough) {
    input.noise[0] = 7;
    input.noise[3] = 9;
    input.amplitude[2][4] = 61;
    // With no screening on, slant and blanking only change the distances.
    info.slantAngle = 60.0f;
    info.blankingDistance = 0.5f;
    run();
    // The routine sets the noise entries of the input record to zero.
    for (int b = 0; b < 4; ++b) EXPECT_EQ(input.noise[b], 0);
    EXPECT_FALSE(anyBeamFlag());
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(flags.cellFlags[c], 0);
        // Quality 3 marks a cell with no flag set.
        EXPECT_EQ(result.quality[c], 3);
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(result.velocity[b][c], vin(b, c));
            EXPECT_EQ(result.snr[b][c], b == 2 && c == 4 ? 30.5f : 50.0f);
        }
        // ENU data: East and North are components 0 and 1.
        const float e = vin(0, c), n = vin(1, c);
        EXPECT_NEAR(result.speed[c], std::sqrt(e * e + n * n) / 1000.0f, 1e-6f);
    }
    // Both values fit (blanking + (c+1)*cellSize)*cos(slant): (0.5 + 1)*0.5 = 0.75 for cell 0 and
    // (0.5 + 10)*0.5 = 5.25 for cell 9.
    EXPECT_NEAR(result.distance[0], 0.75f, 1e-6f);
    EXPECT_NEAR(result.distance[9], 5.25f, 1e-6f);
    // Cells beyond the count are not written, except the copied velocities.
    EXPECT_EQ(result.snr[0][10], kSentinel);
    EXPECT_EQ(result.speed[10], kSentinel);
    EXPECT_EQ(result.quality[10], -1);
    EXPECT_EQ(result.velocity[3][200], vin(3, 200));
    // Cell flags are cleared for all 256 cells, not only the counted ones.
    EXPECT_EQ(flags.cellFlags[10], 0);
}

TEST_F(FlowqualTest, SpeedAndDirectionFromEastNorth) {
    // Direction is the bearing 90 - atan2(n, e) in degrees, wrapped into [0, 360); zero velocity
    // gives 90 because atan2(0, 0) is 0. Speed is the horizontal magnitude divided by 1000, so 300
    // and 400 give 0.5.
    struct Case {
        int16_t e, n;
        float speed, direction;
    } cases[] = {
        {0, 0, 0.0f, 90.0f},       {1000, 0, 1.0f, 90.0f},   {0, 1000, 1.0f, 0.0f},
        {0, -1000, 1.0f, 180.0f},  {-1000, 0, 1.0f, 270.0f}, {300, 400, 0.5f, 36.869897f},
        {-10, 1000, 1.00005f, 359.427046f},
    };
    info.nCells = 7;
    for (int c = 0; c < 7; ++c) {
        // Only components 0 and 1 change; the other components keep their SetUp values and do not
        // enter speed or direction here.
        input.velocity[0][c] = cases[c].e;
        input.velocity[1][c] = cases[c].n;
    }
    run();
    for (int c = 0; c < 7; ++c) {
        EXPECT_NEAR(result.speed[c], cases[c].speed, 1e-5f) << c;
        EXPECT_NEAR(result.direction[c], cases[c].direction, 1e-3f) << c;
    }
}

TEST_F(FlowqualTest, DirectionNeverReachesFullCircle) {
    // A heading a hair below 90 turns a northward Y into a bearing that rounds to a full circle.
    info.coordSystem = XYZ;
    info.nBeams = 3;
    setIdentityMatrix();
    info.nCells = 4;
    // With Y alone the bearing is heading - 90, here -0.00002, which wraps to a float that would
    // round to 360.0f.
    input.heading = 89.99998f;
    const int16_t ys[] = {1000, 32767, 20000, 1};
    for (int c = 0; c < 4; ++c) {
        input.velocity[0][c] = 0;
        input.velocity[1][c] = ys[c];
    }
    run();
    for (int c = 0; c < 4; ++c) {
        EXPECT_GE(result.direction[c], 0.0f) << c;
        EXPECT_LT(result.direction[c], 360.0f) << c;
        EXPECT_TRUE(result.direction[c] < 1e-3f || result.direction[c] > 359.99f) << result.direction[c];
    }
    EXPECT_EQ(result.direction[0], 0.0f);

    // The same holds after the compass-offset rotation.
    settings.compassOffset = 1e-3f;
    settings.compassOffsetActive = 1;
    input.heading = 90.0f - 1e-3f;
    run();
    for (int c = 0; c < 4; ++c) {
        EXPECT_GE(result.direction[c], 0.0f) << c;
        EXPECT_LT(result.direction[c], 360.0f) << c;
    }
}

TEST_F(FlowqualTest, InstrumentFrameIsRotatedToEarth) {
    // The cases fit direction = heading - atan2(y, x) in degrees, wrapped: heading 0 with Y alone
    // gives -90, that is 270.
    struct Case {
        float heading;
        int16_t x, y;
        float direction;
    } cases[] = {
        {90.0f, 1000, 0, 90.0f},   // X east
        {0.0f, 1000, 0, 0.0f},     // X north
        {0.0f, 0, 1000, 270.0f},   // Y west when X is north
        {180.0f, 1000, 0, 180.0f},
    };
    info.coordSystem = XYZ;
    info.nBeams = 3;
    setIdentityMatrix();
    info.nCells = 3;
    for (const auto& c : cases) {
        input.heading = c.heading;
        for (int i = 0; i < 3; ++i) {
            input.velocity[0][i] = c.x;
            input.velocity[1][i] = c.y;
            // A vertical component that must pass through unchanged and stay out of the speed.
            input.velocity[2][i] = 55;
        }
        run();
        // Only cell 1 is checked; all three cells carry the same values.
        EXPECT_NEAR(result.direction[1], c.direction, 1e-3f) << c.heading;
        EXPECT_NEAR(result.speed[1], 1.0f, 1e-6f);
        // Velocities stay in the stored system.
        EXPECT_EQ(result.velocity[0][1], c.x);
        EXPECT_EQ(result.velocity[2][1], 55.0f);
    }
}

TEST_F(FlowqualTest, BeamDataUsesTransformationMatrixAndOrientation) {
    setJanusMatrix();
    info.coordSystem = BEAM;
    input.heading = 37.0f;
    input.pitch = 3.0f;
    input.roll = -4.0f;
    // The reference transform below is built with the same down-looking value of 1.
    input.downLooking = 1;
    run();
    CCoordTrans t;
    // Reference: CCoordTrans converting the same beam velocities to ENU with the same matrix and
    // attitude.
    ASSERT_TRUE(t.Init(BEAM, ENU, matrixOf(info).data(), 1, 4));
    ASSERT_TRUE(t.SetOrientation(37.0, 3.0, -4.0));
    for (int c = 0; c < 10; ++c) {
        double v[4], enu[4];
        for (int b = 0; b < 4; ++b) v[b] = vin(b, c);
        t.Transform(v, enu);
        // 57.2957... is degrees per radian, so this is the same bearing formula as for ENU data.
        float dir = static_cast<float>(90.0 - std::atan2(enu[1], enu[0]) * 57.29577951308232);
        if (dir < 0) dir += 360.0f;
        EXPECT_NEAR(result.speed[c], std::hypot(enu[0], enu[1]) / 1000.0, 1e-5) << c;
        EXPECT_NEAR(result.direction[c], dir, 1e-3) << c;
    }
}

TEST_F(FlowqualTest, SurfaceSideLobe) {
    info.nCells = 12;
    input.pressure = 10.0f;
    // The loop runs off, then on, so the checks after it see the run with rejection on.
    for (uint8_t on : {0, 1}) {
        settings.sideLobeRejection = on;
        run();
        // With pressure 10 and fraction 0.9, the last three of twelve cells lie past the side-lobe
        // limit.
        EXPECT_EQ(flaggedCells(flowqual::kFlagSideLobe), on ? std::vector<int>({9, 10, 11}) : std::vector<int>{});
        EXPECT_FALSE(anyBeamFlag());
    }
    // Flagged at cell level only: velocities kept, speed and direction invalid.
    EXPECT_EQ(result.speed[9], -9.0f);
    EXPECT_EQ(result.direction[11], -9.0f);
    EXPECT_EQ(result.quality[9], 1);
    EXPECT_EQ(result.quality[8], 3);
    for (int b = 0; b < 4; ++b) EXPECT_EQ(result.velocity[b][10], vin(b, 10));
}

TEST_F(FlowqualTest, BottomDetection) {
    struct Case {
        const char* name;
        int peaks[3];       // cell of the big rise per beam; 0 = none
        int32_t mask;       // beams screened
        int firstFlagged;   // -1 = none
    } cases[] = {
        {"agreeing beams", {40, 41, 40}, 7, 40},
        {"one beam without rise", {40, 41, 0}, 7, -1},
        {"spread too large", {40, 44, 40}, 7, -1},
        {"masked beam still counts", {40, 41, 0}, 3, -1},
        {"masked beam with rise", {42, 41, 41}, 6, 41},
    };
    // Three beams on 60 cells; beam selection is on, so bit b of beamMask selects beam b + 1.
    info.nCells = 60;
    info.nBeams = 3;
    setIdentityMatrix();
    settings.sideLobeRejection = 1;
    settings.sideLobeReference = flowqual::kSideLobeBottom;
    settings.beamSelectionActive = 1;
    // The cases show that every beam needs a rise, even one outside the mask, that rises one cell
    // apart still agree while four apart do not, and that flagging starts at the earliest rise.
    for (const auto& c : cases) {
        settings.beamMask = c.mask;
        for (int b = 0; b < 3; ++b)
            for (int i = 0; i < 60; ++i) {
                uint8_t a = 60;
                if (i >= 10) a += 14;                              // exactly 7 dB: not a rise
                if (i >= 20) a += 15;                              // smaller rise earlier
                if (c.peaks[b] != 0 && i >= c.peaks[b]) a += 40;   // the bottom echo
                if (i >= 58) a += 60;                              // beyond the scanned range
                input.amplitude[b][i] = a;
            }
        run();
        std::vector<int> expected;
        if (c.firstFlagged >= 0)
            for (int i = c.firstFlagged; i < 60; ++i) expected.push_back(i);
        // From the first bottom cell every cell to the end is flagged, at cell level only.
        EXPECT_EQ(flaggedCells(flowqual::kFlagBottom), expected) << c.name;
        EXPECT_FALSE(anyBeamFlag()) << c.name;
    }
}

TEST_F(FlowqualTest, LowSnrFlagsBeamAndCell) {
    input.amplitude[1][3] = 39;  // 19.5 dB
    input.amplitude[2][5] = 40;  // 20 dB: not below
    input.amplitude[3][6] = 30;
    settings.beamSelectionActive = 1;
    settings.beamMask = 0x7;     // beam 4 not screened
    for (uint8_t on : {0, 1}) {
        settings.lowSnrRejection = on;
        run();
        EXPECT_EQ(flaggedCells(flowqual::kFlagLowSnr), on ? std::vector<int>{3} : std::vector<int>{});
        // The beam flag marks the failing beam; the cell flag marks the whole cell.
        EXPECT_EQ(flags.beamFlags[1][3], on ? flowqual::kFlagLowSnr : 0);
        EXPECT_EQ(flags.beamFlags[3][6], 0);
        EXPECT_EQ(result.snr[3][6], 15.0f);  // excluded beams still get their SNR
    }
    // Only the failing beam's velocity becomes -9; the other beams keep theirs, but the cell's
    // speed and direction become invalid and its quality drops to 1.
    EXPECT_EQ(result.velocity[1][3], -9.0f);
    EXPECT_EQ(result.velocity[0][3], vin(0, 3));
    EXPECT_EQ(result.velocity[2][3], vin(2, 3));
    EXPECT_EQ(result.speed[3], -9.0f);
    EXPECT_EQ(result.direction[3], -9.0f);
    EXPECT_EQ(result.quality[3], 1);
    EXPECT_EQ(result.quality[6], 3);
}

TEST_F(FlowqualTest, EchoSpikes) {
    // Threshold 10 dB = 20 counts for the mean rise over both neighbours; cells 0, 1 and the
    // last three are never screened.
    info.nCells = 12;
    const uint8_t amp[12] = {100, 160, 100, 125, 100, 120, 100, 140, 100, 200, 100, 100};
    //                            skip      spike     =20       spike     skip
    for (int c = 0; c < 12; ++c) input.amplitude[0][c] = amp[c];
    input.amplitude[3][4] = 180;  // beam 4 excluded by the mask
    settings.beamSelectionActive = 1;
    settings.beamMask = 0x7;
    for (uint8_t on : {0, 1}) {
        settings.echoSpikeRejection = on;
        run();
        // Cell 3 rises 25 counts over its neighbours' mean of 100 and cell 7 rises 40; cell 5
        // rises exactly 20, which is not above the threshold.
        EXPECT_EQ(flaggedCells(flowqual::kFlagEchoSpike), on ? std::vector<int>({3, 7}) : std::vector<int>{});
        EXPECT_EQ(flags.beamFlags[0][3], on ? flowqual::kFlagEchoSpike : 0);
        EXPECT_EQ(flags.beamFlags[0][7], on ? flowqual::kFlagEchoSpike : 0);
        // Other beams of a spiking cell stay unflagged.
        EXPECT_EQ(flags.beamFlags[1][3], 0);
    }
    EXPECT_EQ(result.velocity[0][3], -9.0f);
    EXPECT_EQ(result.velocity[1][3], vin(1, 3));
}

TEST_F(FlowqualTest, LowCorrelationOnOneBeam) {
    input.correlation[1][4] = 49;
    // 49 is below the threshold of 50 and is flagged; 50 equals it and passes.
    input.correlation[1][5] = 50;
    for (uint8_t on : {0, 1}) {
        settings.lowCorrRejection = on;
        run();
        EXPECT_EQ(flaggedCells(flowqual::kFlagLowCorrelation), on ? std::vector<int>{4} : std::vector<int>{});
    }
    // These checks see the run with rejection on.
    EXPECT_EQ(flags.beamFlags[1][4], flowqual::kFlagLowCorrelation);
    EXPECT_EQ(flags.beamFlags[0][4], 0);
    EXPECT_EQ(result.velocity[1][4], -9.0f);
    for (int b : {0, 2, 3}) EXPECT_EQ(result.velocity[b][4], vin(b, 4));
    EXPECT_EQ(result.speed[4], -9.0f);
    EXPECT_EQ(result.direction[4], -9.0f);
    EXPECT_EQ(result.quality[4], 1);
    EXPECT_EQ(result.quality[5], 3);

    // Excluded from screening by the beam mask.
    settings.beamSelectionActive = 1;
    // 0xD selects beams 1, 3 and 4, leaving out beam 2, where the low value sits.
    settings.beamMask = 0xD;
    run();
    EXPECT_TRUE(flaggedCells(flowqual::kFlagLowCorrelation).empty());
}

TEST_F(FlowqualTest, VelocityVariation) {
    // Nine cells at 100 and one at 1000: mean 190, sd 284.6, limit 190 + 2 sd = 759.2.
    for (int c = 0; c < 10; ++c) input.velocity[2][c] = 100;
    input.velocity[2][7] = 1000;
    input.velocity[3][2] = -2000;  // beam 4 is not screened
    settings.beamSelectionActive = 1;
    // Only beam 3, bit 2, is screened, so beam 4's -2000 is ignored.
    settings.beamMask = 0x4;
    for (uint8_t on : {0, 1}) {
        settings.velocityVariationRejection = on;
        run();
        EXPECT_EQ(flaggedCells(flowqual::kFlagVelocityVariation), on ? std::vector<int>{7} : std::vector<int>{});
        EXPECT_FALSE(anyBeamFlag());
    }
    // The cell is flagged, not the beam: the velocity stays while the speed becomes invalid.
    EXPECT_EQ(result.velocity[2][7], 1000.0f);
    EXPECT_EQ(result.speed[7], -9.0f);
    EXPECT_EQ(result.quality[7], 1);

    settings.velocityVariationLimit = 3.0f;  // 190 + 853.8 > 1000
    run();
    EXPECT_TRUE(flaggedCells(flowqual::kFlagVelocityVariation).empty());
}

TEST_F(FlowqualTest, SingleCellHasNoVelocitySpread) {
    info.nCells = 1;
    settings.velocityVariationRejection = 1;
    // Even a zero limit flags nothing when there is only one cell.
    settings.velocityVariationLimit = 0.0f;
    input.velocity[0][0] = 300;
    input.velocity[1][0] = -400;
    run();
    EXPECT_EQ(flags.cellFlags[0], 0);
    EXPECT_EQ(result.quality[0], 3);
    // sqrt(300*300 + 400*400)/1000 = 0.5.
    EXPECT_NEAR(result.speed[0], 0.5f, 1e-6f);
}

TEST_F(FlowqualTest, CompassOffsetRotatesEarthVelocities) {
    info.nBeams = 3;
    setIdentityMatrix();
    for (int c = 0; c < 10; ++c) {
        input.velocity[0][c] = 1000;
        input.velocity[1][c] = 0;
        input.velocity[2][c] = 20;
    }
    // Makes cell 6 fail on beam 1, so the test can check that flagged cells are not rotated.
    input.correlation[0][6] = 10;
    settings.lowCorrRejection = 1;
    // Turning eastward flow 90 degrees clockwise gives a southward bearing: east 0, north -1000.
    settings.compassOffset = 90.0f;
    for (uint8_t active : {0, 1}) {
        settings.compassOffsetActive = active;
        run();
        EXPECT_NEAR(result.direction[2], active ? 180.0f : 90.0f, 1e-3f);
        EXPECT_NEAR(result.speed[2], 1.0f, 1e-6f);
        EXPECT_NEAR(result.velocity[0][2], active ? 0.0f : 1000.0f, 1e-3f);
        EXPECT_NEAR(result.velocity[1][2], active ? -1000.0f : 0.0f, 1e-3f);
        // The vertical component is not rotated.
        EXPECT_NEAR(result.velocity[2][2], 20.0f, 1e-3f);
        // A flagged cell keeps its values.
        EXPECT_EQ(result.velocity[0][6], -9.0f);
        EXPECT_EQ(result.velocity[1][6], 0.0f);
        EXPECT_EQ(result.direction[6], -9.0f);
    }
}

TEST_F(FlowqualTest, CompassOffsetOnInstrumentFrameOnlyTurnsDirection) {
    info.coordSystem = XYZ;
    info.nBeams = 3;
    setIdentityMatrix();
    for (int c = 0; c < 10; ++c) {
        input.velocity[0][c] = 600;
        input.velocity[1][c] = 800;
    }
    settings.compassOffset = 30.0f;
    settings.compassOffsetActive = 1;
    run();
    // With heading 90, X points east, so the bearing is 90 - atan2(800, 600), about 36.87 degrees,
    // and the offset adds 30.
    const float base = 90.0f - std::atan2(800.0f, 600.0f) * 57.2957795f;
    EXPECT_NEAR(result.direction[5], base + 30.0f, 1e-3f);
    // Instrument-frame velocities are not rotated, only the direction.
    EXPECT_EQ(result.velocity[0][5], 600.0f);
    EXPECT_EQ(result.velocity[1][5], 800.0f);
}

TEST_F(FlowqualTest, MapToVerticalLevelKeepsProfile) {
    setJanusMatrix();
    info.coordSystem = BEAM;
    for (int b = 0; b < 4; ++b)
        for (int c = 0; c < 10; ++c) input.amplitude[b][c] = static_cast<uint8_t>(200 - 10 * c - b);
    // Copy kept because the routine may rewrite input amplitudes and correlations when it maps.
    const CurrentQualityInput before = input;
    settings.mapToVertical = 1;
    // A level instrument needs no mapping, so data and flags stay as they were.
    run();
    EXPECT_TRUE(flaggedCells(flowqual::kFlagNotMapped).empty());
    for (int b = 0; b < 4; ++b)
        for (int c = 0; c < 10; ++c) {
            EXPECT_EQ(result.velocity[b][c], vin(before, b, c)) << b << "," << c;
            EXPECT_EQ(input.amplitude[b][c], before.amplitude[b][c]);
            EXPECT_EQ(input.correlation[b][c], before.correlation[b][c]);
        }
}

// Source position of cell i on beam b, from the earth-to-beam vertical weights of the attitude.
struct BeamWeights {
    // Per beam: the vertical weight with the instrument level and with the actual pitch and roll.
    std::vector<float> level, tilted;
    // Level cell i is read from position i*level/tilted on beam b; a ratio below 1 reads a
    // shallower cell.
    float position(int i, int b) const { return static_cast<float>(i) * level[b] / tilted[b]; }
    float ratio(int b) const { return level[b] / tilted[b]; }
};

BeamWeights beamWeights(const CurrentDataInfo& info, const CurrentQualityInput& in) {
    CCoordTrans t;
    // Earth-to-beam transform with the record's matrix, looking direction and beam count.
    t.Init(ENU, BEAM, matrixOf(info).data(), in.downLooking, info.nBeams);
    auto weights = [&] {
        std::vector<float> w;
        for (int b = 0; b < info.nBeams; ++b)
            w.push_back(static_cast<float>(t.ResultMatrix().at(b, 2) + (info.nBeams == 4 ? t.ResultMatrix().at(b, 3) : 0)));
        return w;
    };
    BeamWeights bw;
    // Heading kept, pitch and roll zero, for the level reference.
    t.SetOrientation(in.heading, 0, 0);
    bw.level = weights();
    t.SetOrientation(in.heading, in.pitch, in.roll);
    bw.tilted = weights();
    return bw;
}

TEST_F(FlowqualTest, MapToVerticalInterpolatesTiltedBeams) {
    setJanusMatrix();
    info.coordSystem = BEAM;
    info.nCells = 20;
    input.pitch = 6.0f;
    for (int b = 0; b < 4; ++b)
        for (int c = 0; c < 20; ++c) {
            // Amplitudes rise 9 per cell, so an interpolated value differs from both neighbours.
            input.amplitude[b][c] = static_cast<uint8_t>(40 + 9 * c + b);
            input.correlation[b][c] = static_cast<uint8_t>(100 - 3 * c);
        }
    const CurrentQualityInput before = input;
    settings.mapToVertical = 1;
    run();
    const auto w = beamWeights(info, before);
    // Pitch tilts beams 1 and 3 in opposite directions: beam 3 reads deeper cells, beam 1 shallower.
    ASSERT_LT(w.ratio(0), 1.0f);
    ASSERT_GT(w.ratio(2), 1.0f);
    for (int b = 0; b < 4; ++b)
        for (int i = 1; i < 20; ++i) {
            // Expected value: linear interpolation between the cells around p, with the upper cell
            // clamped to 19. For p = 3.25 that is 0.75*a[3] + 0.25*a[4]; a whole-number p gives
            // zero weights and takes the cell itself.
            const float p = w.position(i, b);
            if (!(p > 0 && p < 20)) continue;
            const int lo = static_cast<int>(std::floor(p));
            const int hi = std::min(static_cast<int>(std::ceil(p)), 19);
            const float wl = std::ceil(p) - p, wh = p - std::floor(p);
            const float expAmp = wl == 0 && wh == 0 ? before.amplitude[b][lo]
                                                    : wl * before.amplitude[b][lo] + wh * before.amplitude[b][hi];
            // The routine rounds to the nearest count and writes the mapped amplitude back into
            // the input record.
            EXPECT_EQ(input.amplitude[b][i], static_cast<int>(std::round(expAmp))) << b << "," << i;
        }
    // Cell 0 is never remapped.
    for (int b = 0; b < 4; ++b) EXPECT_EQ(input.amplitude[b][0], before.amplitude[b][0]);
    // Beam 3 reads past the last cell for the deepest cell: it cannot be mapped.
    const auto notMapped = flaggedCells(flowqual::kFlagNotMapped);
    ASSERT_FALSE(notMapped.empty());
    EXPECT_EQ(notMapped.back(), 19);
    for (int c : notMapped) {
        // Every unmapped cell reads beam 3 at position 20 or beyond, and all its beam velocities
        // become -9.
        EXPECT_GE(w.position(c, 2), 20.0f);
        for (int b = 0; b < 4; ++b) EXPECT_EQ(result.velocity[b][c], -9.0f);
        EXPECT_EQ(result.quality[c], 1) << "unmapped cell must not pass as good";
    }
    EXPECT_EQ(result.quality[1], 3);
}

TEST_F(FlowqualTest, UnmappableCellsAreMarkedFlagged) {
    // With an identity matrix the horizontal beams have no vertical weight at all.
    info.coordSystem = XYZ;
    info.nBeams = 3;
    setIdentityMatrix();
    settings.mapToVertical = 1;
    run();
    // Cell 0 needs no remapping and stays valid.
    EXPECT_EQ(result.quality[0], 3);
    EXPECT_EQ(result.velocity[0][0], vin(0, 0));
    for (int c = 1; c < 10; ++c) {
        EXPECT_EQ(flags.cellFlags[c], flowqual::kFlagNotMapped);
        EXPECT_EQ(result.quality[c], 1);
        for (int b = 0; b < 3; ++b) EXPECT_EQ(result.velocity[b][c], -9.0f);
    }
}

TEST_F(FlowqualTest, MapToVerticalWithFullCellCountStaysInside) {
    setJanusMatrix();
    info.coordSystem = BEAM;
    info.nCells = 256;
    input.pitch = 0.2f;
    for (int b = 0; b < 4; ++b)
        for (int c = 0; c < 256; ++c) input.amplitude[b][c] = static_cast<uint8_t>(c);
    const CurrentQualityInput before = input;
    const auto w = beamWeights(info, before);
    // Beam 3 looks a little deeper: cell 255 maps to a position between 255 and 256.
    const float p = w.position(255, 2);
    ASSERT_GT(p, 255.0f);
    ASSERT_LT(p, 256.0f);
    settings.mapToVertical = 1;
    run();
    // Both interpolation weights then fall on cell 255, so the cell is mapped and not flagged.
    EXPECT_EQ(flags.cellFlags[255] & flowqual::kFlagNotMapped, 0);
    // Amplitude equals the cell index, so staying inside the profile gives exactly 255 on every
    // beam.
    for (int b = 0; b < 4; ++b) EXPECT_EQ(input.amplitude[b][255], 255) << b;
    EXPECT_EQ(result.quality[255], 3);
}

TEST_F(FlowqualTest, RecordsAtOddAddressesGiveTheSameResult) {
    // A caller may embed the packed records anywhere; the routine must not assume alignment.
    setJanusMatrix();
    info.coordSystem = BEAM;
    input.pitch = 4.0f;
    input.correlation[2][3] = 5;
    settings.lowCorrRejection = 1;
    settings.mapToVertical = 1;
    settings.compassOffsetActive = 1;
    settings.compassOffset = 12.0f;
    // One buffer with 1-byte gaps between some records, plus spare bytes, puts each record at an
    // odd address.
    std::vector<uint8_t> buf(1 + sizeof info + sizeof settings + sizeof input + sizeof flags + sizeof result + 8);
    uint8_t* p = buf.data() + 1;
    auto* oddInfo = p;
    auto* oddSettings = oddInfo + sizeof info + 1;
    auto* oddInput = oddSettings + sizeof settings;
    auto* oddFlags = oddInput + sizeof input + 1;
    auto* oddResult = oddFlags + sizeof flags + 1;
    // Info, settings, input and result are copied, so both runs start alike; the odd flags region
    // starts zeroed by the vector.
    std::memcpy(oddInfo, &info, sizeof info);
    std::memcpy(oddSettings, &settings, sizeof settings);
    std::memcpy(oddInput, &input, sizeof input);
    std::memcpy(oddResult, &result, sizeof result);
    // The aligned run comes first and gives the expected bytes.
    run();
    // Registering the odd-address description replaces the aligned one for the next call.
    PDSetCurrentDataInfo(reinterpret_cast<const CurrentDataInfo*>(oddInfo));
    FlowqualQuality(reinterpret_cast<const CurrentQualitySettings*>(oddSettings),
                    reinterpret_cast<CurrentQualityInput*>(oddInput), reinterpret_cast<CurrentQualityFlags*>(oddFlags),
                    reinterpret_cast<CurrentQualityResult*>(oddResult));
    // Byte-for-byte equality also covers the rewritten input.
    EXPECT_EQ(std::memcmp(oddInput, &input, sizeof input), 0);
    EXPECT_EQ(std::memcmp(oddFlags, &flags, sizeof flags), 0);
    EXPECT_EQ(std::memcmp(oddResult, &result, sizeof result), 0);
}

TEST_F(FlowqualTest, OutOfRangeCountsAreClamped) {
    struct Case {
        int32_t cells, beams;
    } cases[] = {{100000, 9}, {257, 4}, {0, 4}, {-5, -1}, {10, 2}, {10, 0}};
    settings.sideLobeRejection = 1;
    settings.sideLobeReference = flowqual::kSideLobeBottom;
    settings.lowSnrRejection = settings.echoSpikeRejection = settings.velocityVariationRejection = 1;
    settings.lowCorrRejection = 1;
    settings.mapToVertical = 1;
    settings.compassOffsetActive = 1;
    settings.compassOffset = 5.0f;
    input.pitch = 5.0f;
    info.coordSystem = BEAM;
    for (const auto& c : cases) {
        info.nCells = c.cells;
        info.nBeams = c.beams;
        // Sentinels are restored before each case, so the checks see only this run's writes.
        fillResult();
        // run() also requires PDSetCurrentDataInfo to return the count as given, even when it is
        // out of range.
        run();
        // The routine must stay inside its arrays; cell counts above 256 use all 256 cells.
        if (c.cells > 256) {
            EXPECT_NE(result.quality[255], -1) << c.cells;
            EXPECT_NE(result.distance[255], kSentinel);
        }
        if (c.cells <= 0) {
            // A count of zero or below leaves cell 0's quality unwritten.
            EXPECT_EQ(result.quality[0], -1);
        }
    }
}

// One screened profile: everything the routine writes.
struct Screened {
    CurrentQualityInput input;
    CurrentQualityFlags flags;
    CurrentQualityResult result;

    bool operator==(const Screened& o) const {
        // Compared byte for byte, covering every element of all three records.
        return std::memcmp(this, &o, sizeof *this) == 0;
    }
};

// A data set per stored system, the longest path through the routine, and profiles of varied
// attitude and orientation.
class FlowqualScreeningTest : public FlowqualTest {
protected:
    void SetUp() override {
        FlowqualTest::SetUp();
        // Janus matrix, 40 cells and every screen, mapping and offset on: the longest path.
        setJanusMatrix();
        info.nCells = 40;
        settings.sideLobeRejection = settings.lowSnrRejection = settings.echoSpikeRejection = 1;
        settings.velocityVariationRejection = settings.lowCorrRejection = 1;
        settings.mapToVertical = 1;
        settings.compassOffsetActive = 1;
        settings.compassOffset = 7.25f;
    }

    CurrentQualityInput profile(int k) const {
        CurrentQualityInput in = input;
        // Heading steps 37 degrees, pitch runs from -7.5 to 7.5, roll from -6 to 6, and
        // downLooking switches every three profiles, so neighbouring profiles differ in attitude.
        in.heading = static_cast<float>((k * 37) % 360);
        in.pitch = static_cast<float>((k % 7) - 3) * 2.5f;
        in.roll = static_cast<float>((k % 5) - 2) * 3.0f;
        in.downLooking = static_cast<uint8_t>((k / 3) % 2);
        for (int b = 0; b < 4; ++b)
            for (int c = 0; c < 256; ++c) {
                // Data depend only on k, b and c, so the same k always rebuilds the same profile.
                in.velocity[b][c] = static_cast<int16_t>(((k + 1) * (b + 3) * (c + 5)) % 900 - 450);
                in.amplitude[b][c] = static_cast<uint8_t>(60 + (k * 13 + b * 7 + c * 3) % 120);
                in.correlation[b][c] = static_cast<uint8_t>(30 + (k * 11 + c) % 70);
            }
        return in;
    }

    // Uses whichever description was registered last; it does not call PDSetCurrentDataInfo.
    static void screen(const CurrentQualitySettings& s, const CurrentQualityInput& in, Screened& out) {
        // The input is copied into out first because the routine rewrites it in place.
        out.input = in;
        FlowqualQuality(&s, &out.input, &out.flags, &out.result);
    }
};

TEST_F(FlowqualScreeningTest, ProfilesNeedNoHeapAndDoNotDependOnEarlierOnes) {
    constexpr int kProfiles = 24;
    for (int stored : {ENU, XYZ, BEAM}) {
        SCOPED_TRACE(stored);
        info.coordSystem = stored;
        PDSetCurrentDataInfo(&info);
        // Output storage is allocated before counting starts, and profile returns by value, so
        // only the routine's own allocations are counted.
        auto first = std::make_unique<Screened[]>(kProfiles);
        auto again = std::make_unique<Screened>();
        g_allocations = 0;
        g_countAllocations = true;
        for (int k = 0; k < kProfiles; ++k) screen(settings, profile(k), first[k]);
        g_countAllocations = false;
        // The first profile of a data set may set up the thread's transforms; none allocates.
        EXPECT_EQ(g_allocations.load(), 0);
        // Backwards: each profile gives what it gave after its predecessors.
        for (int k = kProfiles - 1; k >= 0; --k) {
            screen(settings, profile(k), *again);
            // Reverse order gives each profile different predecessors; equal output shows that no
            // state carries from one call into the next.
            EXPECT_TRUE(*again == first[k]) << "profile " << k;
        }
    }
}

TEST_F(FlowqualScreeningTest, NewDataSetReplacesTheTransforms) {
    // Same profile, two data sets: the second description must not reuse the first's transforms.
    info.coordSystem = BEAM;
    PDSetCurrentDataInfo(&info);
    auto beamA = std::make_unique<Screened>();
    screen(settings, profile(4), *beamA);
    CurrentDataInfo other = info;
    other.coordSystem = XYZ;
    const double angles[] = {20, 45, 20, 135, 20, 225, 20, 315};
    int16_t m[16] = {};
    ASSERT_TRUE(TransformationMatrixFromBeamAngles(angles, m, 4));
    std::memcpy(other.transMatrix, m, sizeof m);
    // Different stored system and matrix, so the output must differ.
    PDSetCurrentDataInfo(&other);
    auto xyz = std::make_unique<Screened>();
    screen(settings, profile(4), *xyz);
    EXPECT_FALSE(*xyz == *beamA);
    // Registering the first description again must give the first result back exactly.
    PDSetCurrentDataInfo(&info);
    auto beamB = std::make_unique<Screened>();
    screen(settings, profile(4), *beamB);
    EXPECT_TRUE(*beamB == *beamA);

    // A singular matrix: the conversions that need its inverse fail the same way for every profile.
    std::memset(other.transMatrix, 0, sizeof other.transMatrix);
    other.coordSystem = ENU;
    PDSetCurrentDataInfo(&other);
    auto singular = std::make_unique<Screened[]>(2);
    screen(settings, profile(9), singular[0]);
    screen(settings, profile(2), singular[1]);
    // Profile 9 after profile 2 must equal profile 9 screened first, so a failed conversion leaves
    // nothing behind for later calls.
    screen(settings, profile(9), singular[1]);
    EXPECT_TRUE(singular[1] == singular[0]);
}

TEST_F(FlowqualScreeningTest, ThreadsScreeningAtOnceGiveTheSingleThreadResults) {
    constexpr int kProfiles = 64;
    info.coordSystem = XYZ;
    PDSetCurrentDataInfo(&info);
    auto expected = std::make_unique<Screened[]>(kProfiles);
    // Expected results come from this thread, with the data set registered once before the threads
    // start.
    for (int k = 0; k < kProfiles; ++k) screen(settings, profile(k), expected[k]);

    auto got = std::make_unique<Screened[]>(kProfiles);
    std::vector<CurrentQualityInput> inputs;
    // Inputs are built up front and only read by the threads.
    for (int k = 0; k < kProfiles; ++k) inputs.push_back(profile(k));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (int k = t; k < kProfiles; k += 3) screen(settings, inputs[k], got[k]);
        });
    // join also makes the threads' writes visible to the checks below.
    for (auto& t : threads) t.join();
    for (int k = 0; k < kProfiles; ++k) EXPECT_TRUE(got[k] == expected[k]) << "profile " << k;
}

} // namespace

namespace {
// FNV-1a over 64-bit words: every byte of the records takes part.
uint64_t hashWords(uint64_t h, const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, b + i, 8);
        // 1099511628211 is the 64-bit FNV prime.
        h = (h ^ w) * 1099511628211ull;
    }
    // The remaining 0 to 7 bytes are hashed one at a time.
    for (std::size_t i = n - n % 8; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}
} // namespace

// The speed work on the library must not change one bit of what it writes: every output record
// (and the input record, which the library partly rewrites) of 24,000 random profiles, over all
// three stored systems, three and four beams, up- and down-looking, tilt removal and compass
// offset on and off and the edge attitudes, hashes to the value the straightforward matrix code
// gave. A different hash means the screening results changed.
TEST(FlowqualIdentity, RandomProfilesGiveTheResultsOfTheReferenceCode) {
    // Fixed seed: the order and number of rng() draws decide every profile, so adding, removing or
    // reordering a draw changes the hash even when the routine itself is unchanged.
    std::mt19937_64 rng(12345);
    auto in = std::make_unique<CurrentQualityInput>();
    auto fl = std::make_unique<CurrentQualityFlags>();
    auto out = std::make_unique<CurrentQualityResult>();
    const int16_t m4[16] = {6461, -3232, 0, -3232, 0, -5596, 0, 5596, 1506, 1506, 1506, 1506, 0, 0, 1506, 1506};
    const int16_t m3[9] = {6461, -3232, -3232, 0, -5596, 5596, 1506, 1506, 1506};
    // The 64-bit FNV offset basis.
    uint64_t h = 1469598103934665603ull;
    for (int set = 0; set < 24; ++set) {
        CurrentDataInfo info{};
        // Three beams for every third set; coordSystem cycles through the values 0, 1 and 2.
        info.nBeams = set % 3 == 0 ? 3 : 4;
        info.nCells = 1 + static_cast<int32_t>(rng() % 80);
        // Edge counts: all 256 cells, and 1 and 2 cells.
        if (set == 5) info.nCells = 256;
        if (set == 7) info.nCells = 1;
        if (set == 8) info.nCells = 2;
        info.frequency = 1e6f;
        info.ampScaleCode = 16;
        info.coordSystem = set % 3;
        if (info.nBeams == 4) std::memcpy(info.transMatrix, m4, sizeof m4);
        else std::memcpy(info.transMatrix, m3, sizeof m3);
        info.slantAngle = 25.0f;
        info.blankingDistance = 0.5f;
        info.cellSize = 1.0f + static_cast<float>(set % 4) * 0.5f;
        ASSERT_EQ(PDSetCurrentDataInfo(&info), info.nCells);
        for (int k = 0; k < 1000; ++k) {
            CurrentQualitySettings s{};
            s.lowSnrThreshold = static_cast<float>(rng() % 20);
            s.sideLobeReference = static_cast<int32_t>(rng() % 2);
            s.sideLobeFraction = s.sideLobeFraction2 = 0.9f;
            s.echoSpikeThreshold = static_cast<float>(3 + rng() % 10);
            s.velocityVariationLimit = static_cast<float>(1 + rng() % 4);
            s.lowCorrThreshold = static_cast<uint8_t>(rng() % 60);
            // One profile in three gets an offset between -180 and 179.9 degrees;
            // compassOffsetActive follows whether it is non-zero.
            s.compassOffset = rng() % 3 == 0 ? static_cast<float>(static_cast<int>(rng() % 3600) - 1800) / 10.f : 0.f;
            s.mapToVertical = rng() % 4 != 0;
            s.beamSelectionActive = rng() % 3 == 0;
            s.beamMask = static_cast<int32_t>(rng() % 16);
            s.compassOffsetActive = s.compassOffset != 0;
            s.sideLobeRejection = rng() % 2;
            s.lowSnrRejection = rng() % 2;
            s.echoSpikeRejection = rng() % 2;
            s.velocityVariationRejection = rng() % 2;
            s.lowCorrRejection = rng() % 2;
            std::memset(in.get(), 0, sizeof *in);
            in->heading = static_cast<float>(rng() % 36000) / 100.f;
            in->pitch = static_cast<float>(static_cast<int>(rng() % 6000) - 3000) / 100.f;
            in->roll = static_cast<float>(static_cast<int>(rng() % 6000) - 3000) / 100.f;
            // Rare edge attitudes: nearly vertical pitch, roll past -90, heading 0 and a level
            // instrument.
            if (rng() % 50 == 0) in->pitch = 89.9f;
            if (rng() % 50 == 0) in->roll = -95.f;
            if (rng() % 100 == 0) in->heading = 0.f;
            if (rng() % 10 == 0) in->pitch = in->roll = 0.f;   // a level instrument
            in->downLooking = rng() % 2;
            in->pressure = static_cast<float>(rng() % 10000) / 100.f;
            for (int b = 0; b < 4; ++b)
                for (int c = 0; c < 256; ++c) {
                    in->velocity[b][c] = static_cast<int16_t>(static_cast<int>(rng() % 8001) - 4000);
                    // One value in 200 takes any int16 value, outside the usual range of plus or
                    // minus 4000.
                    if (rng() % 200 == 0) in->velocity[b][c] = static_cast<int16_t>(rng());
                    in->amplitude[b][c] = static_cast<uint8_t>(rng() % 256);
                    in->correlation[b][c] = static_cast<uint8_t>(rng() % 101);
                }
            // Outputs are filled with fixed bytes first, so unwritten elements enter the hash in a
            // known state.
            std::memset(fl.get(), 0xAB, sizeof *fl);
            std::memset(out.get(), 0xCD, sizeof *out);
            FlowqualQuality(&s, in.get(), fl.get(), out.get());
            // The input is hashed too, since the routine rewrites it.
            h = hashWords(h, in.get(), sizeof *in);
            h = hashWords(h, fl.get(), sizeof *fl);
            h = hashWords(h, out.get(), sizeof *out);
        }
    }
    // Printed in hex on failure, for comparison with the expected constant.
    EXPECT_EQ(h, 0xddc6dbc89b2b0923ull) << std::hex << h;
}
