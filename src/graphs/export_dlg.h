#pragma once
// The contour view's graph-export dialog without its window: the values it holds, which
// controls are shown, enabled and labelled (UpdateControls), and what an export does.
#include <array>
#include <string>

#include "graphs/chart.h"

namespace graphs {

class CPEExportDlg {
public:
    enum Format { FormatEmf = 0, FormatWmf = 1, FormatBmp = 2, FormatJpg = 3, FormatPng = 4, FormatText = 5 };
    enum Destination { DestClipboard = 0, DestFile = 1, DestPrinter = 2 };
    enum SizeUnit { UnitPixels = 0, UnitMillimeters = 1, UnitInches = 2, UnitPoints = 3 };

    enum Control {
        RadioEmf, RadioWmf, RadioBmp, RadioJpg, RadioPng, RadioText,
        RadioClipboard, RadioFile, RadioPrinter,
        RadioPixels, RadioMillimeters, RadioInches, RadioPoints,
        CheckLargeFont, LabelWidth, EditWidth, LabelSlash, EditHeight, LabelUnit,
        EditFileName, ButtonBrowse, LabelDpi, ListDpi,
        GroupExport, GroupDestination, GroupSize,
        ButtonHelp, ButtonExport, ButtonCancel,
        ControlCount
    };

    struct ControlState {
        std::string text;
        bool shown = true;
        bool enabled = true;
        bool readOnly = false;
    };

    static constexpr const char* kCaption = "Dialog";
    static constexpr int kResource = 234;
    static constexpr const char* kDpiItems[7] = {"Off", "100", "200", "300", "400", "500", "600"};
    // The "B&rowse" file dialog.
    static constexpr const char* kBrowseExtension = ".dat";
    static constexpr const char* kBrowseInitialName = "*.dat";
    static constexpr const char* kBrowseFilter = "Data Files (*.dat;*.txt) | *.dat;*.txt; ||";

    CPEExportDlg();

    // Values (the caller sets them before the dialog shows).
    int format = -1;
    int destination = -1;
    int sizeUnit = -1;
    bool largeFont = false;
    double width = 0, height = 0;
    std::string fileName;
    int dpiIndex = -1;          // index into kDpiItems; -1 before initialisation

    // The contour view's starting values: EMF to the clipboard, 152.4 x 101.6 millimetres.
    void SetContourDefaults();
    // UpdateControls; the DPI list filled with kDpiItems and "300" selected; UpdateControls.
    void OnInitDialog();
    void UpdateControls();

    // The user picks a radio button (refused when it is disabled or hidden); then UpdateControls.
    bool SelectFormat(int f);
    bool SelectDestination(int d);
    bool SelectSizeUnit(int u);

    const ControlState& State(Control c) const { return controls_[c]; }
    bool IsShown(Control c) const { return controls_[c].shown; }
    bool IsEnabled(Control c) const { return controls_[c].enabled; }
    const std::string& Text(Control c) const { return controls_[c].text; }

private:
    void hideSizeControls(bool hideRadios);
    std::array<ControlState, ControlCount> controls_;
};

// What OK leads to.
enum class GraphExportAction { None, VectorToClipboard, BitmapToClipboard, TextToClipboard, TextToFile, Print };
GraphExportAction ExportActionFor(const CPEExportDlg& dlg);
// Performs an export on a chart (after the view has repainted and waited). False when the
// chart reports a failure.
bool PerformGraphExport(IChart& chart, GraphExportAction action, const std::string& fileName);

} // namespace graphs
