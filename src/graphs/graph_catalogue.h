#pragma once
// What the graphs of a profile document window contain: selections and their colours, the
// contour's colour ranges, quantity titles, the time-series band types, and which toolbar
// commands exist and are enabled for the loaded data.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "graphs/chart.h"

namespace graphs {

// ---- Selections

// Up to 16 selections (line annotations) with a colour each, drawn from a pool of 16 colours
// with a use count per colour.
class CAnnotations {
public:
    static constexpr int kMax = 16;
    static const std::array<Rgb, 16> kColourPool;

    struct Selection {
        double position = 0;     // x (time) of a time selection, y (distance) of a cell selection
        long value = 0;          // the point or the cell selected
        std::string text;
        Rgb colour = colours::Black;
        int poolIndex = -1;      // colour taken from the pool, -1 for a fixed colour
    };

    // Adds a selection with an automatic colour: the first pool colour with the smallest use
    // count. -1 when 16 selections exist.
    int Add(double position, long value, const std::string& text);
    // Adds a selection with a fixed colour (no pool colour used).
    int AddWithColour(double position, long value, const std::string& text, Rgb colour);
    // Adds a selection read back from a file with the colour it had; a pool colour counts as used.
    int AddRestored(double position, long value, const std::string& text, Rgb colour);
    // Removes one selection and frees its colour.
    bool Remove(int index);
    void Clear();
    // Index of the selection of `value`, or -1.
    int Find(long value) const;

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const Selection& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
    const std::vector<Selection>& Items() const { return items_; }
    int UseCount(int poolIndex) const { return useCount_[static_cast<std::size_t>(poolIndex)]; }

private:
    std::vector<Selection> items_;
    std::array<int, 16> useCount_{};
};

// ---- Quantities and colour ranges

// Quantity name with unit for a store series, as the profile and contour graphs title it
// ("Speed (m/s)" ...); "  ( )" for any other number.
std::string QuantityTitle(int series);
// Default colour range of the contour for a store series; 0 ... 1 for other numbers.
void DefaultColourRange(int series, float& minimum, float& maximum);
// A value rounded down / up at its first significant decimal digit (whole numbers from a
// magnitude of 1); a value within 1e-20 of zero is returned as it is.
double RoundDownSignificant(double v);
double RoundUpSignificant(double v);
// The automatic colour range: smallest and largest present value (ignoring -99999), rounded.
// False when no value is present.
bool AutoColourRange(const float* values, std::size_t cellStride, std::size_t points, unsigned cells,
                     float& minimum, float& maximum);

// ---- Time-series bands

struct BandSeriesSpec {
    int number = 0;            // store series
    const char* label = "";
    Rgb colour = colours::Black;
    bool cellLabel = false;    // the cell number is appended to the label
    bool points = false;       // drawn as points
    int beam = 0;              // 1..4: only when the data has that beam
    bool right = false;        // plotted against the right axis
};

struct BandSpec {
    int graphType = -1;
    int command = 0;           // toolbar command
    const char* leftTitle = "";
    double leftMin = 0, leftMax = 0;
    int leftControl = 0;       // initial scale control (3 where the band is manual from the start)
    const char* rightTitle = ""; // empty: no right axis
    double rightMin = 0, rightMax = 0;
    int rightControl = 0;
    bool statusLines = false;
    bool perSelection = false; // one series per cell selection (types 13 to 34, 37, 38)
    bool perCell = false;      // shows one chosen cell (types 0 to 5)
    std::vector<BandSeriesSpec> series;  // per-selection bands: the one quantity
};

// Bands of the tidal analysis (series computed from the store, see tides/bands.h): the depth
// average (speed and direction, east and north) over the analysed cells, and per cell selection
// the residual (detided) speed and the speed of the tidal prediction.
constexpr int kDepthSpeedBand = 35, kDepthVelocityBand = 36, kResidualSpeedBand = 37, kTideSpeedBand = 38;
constexpr int kLastBandType = 38;
constexpr int kDepthSpeedCommand = 33210, kDepthVelocityCommand = 33211, kResidualSpeedCommand = 33212,
              kTideSpeedCommand = 33213;
// The contour of the residual speed of every cell (a contour quantity beside the store's own).
constexpr int kResidualContourCommand = 33214;

// The band of a graph type 0..38 (null for 6 and unknown types).
const BandSpec* FindBandSpec(int graphType);
// The band of a toolbar command of the "Current" toolbar, or -1.
int GraphTypeOfCommand(int command);
// The per-cell band that the contour's quantity asks for when the first cell selection is
// made (speed ... beam velocities: 13 to 24; amplitudes: 25 to 29; correlations: 30 to 34;
// the residual speed: 37), -1 for the signal-to-noise quantities.
int PerCellBandForQuantity(int series);

// ---- Toolbars

constexpr int kCurrentToolbar = 208;
constexpr int kProfileToolbar = 210;
constexpr int kAnalogInputsCommand = 33001;

// What the loaded data allows.
struct DataTraits {
    int beams = 4;
    bool kelpa = false;        // instrument is KELPA
    bool singleBeam() const { return beams == 1; }
};

struct CommandState {
    bool present = true;   // the button exists on its toolbar
    bool enabled = true;
    bool pressed = false;
};

// "Current" toolbar (time-series bands). `cellSelections`: at least one cell selection exists;
// `bandShown`: the command's band exists in the time-series graph.
CommandState TimeSeriesCommandState(int command, const DataTraits& data, bool cellSelections, bool bandShown);
// Commands of the "Current" toolbar in toolbar order.
std::vector<int> TimeSeriesCommands();

// "Profile" toolbar (contour quantities).
int ContourQuantityCommand(int series);       // -1 for a number without a button
int ContourQuantityOfCommand(int command);    // -1 for another command
std::vector<int> ContourQuantityCommands();
CommandState ContourQuantityCommandState(int command, const DataTraits& data, int shownQuantity);

// The quantity the contour starts with: speed, or beam 1 velocity for single-beam data.
int InitialContourQuantity(const DataTraits& data);

} // namespace graphs
