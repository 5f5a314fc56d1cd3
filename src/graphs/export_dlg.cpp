/*
 * Holds the state of the graph export dialog and turns its choices into a chart export. Each
 * control has shown, enabled, read-only and text flags in controls_, indexed by the Control enum.
 * UpdateControls rebuilds all of them from format, destination and sizeUnit, and may also correct
 * those values. The Select methods change one choice only if its radio is shown and enabled, then
 * run UpdateControls again. ExportActionFor maps the final choices to one GraphExportAction, and
 * PerformGraphExport runs that action on an IChart.
 */
#include "graphs/export_dlg.h"

namespace graphs {

CPEExportDlg::CPEExportDlg() {
    // The strings follow the Control enum order, one per control. Empty strings are edit fields
    // and the file name field.
    static const char* texts[ControlCount] = {
        "&EMF", "&WMF", "&BMP", "&JPG", "&PNG", "&Text / Data",
        "&ClipBoard", "&File", "Pr&inter",
        "Pixels", "Millimeters", "Inches", "Points",
        "Large Font", "Width:", "", "/", "", "Millimeters",
        "", "B&rowse", "DPI:", "",
        "Export", "Export Destination", "Export Size",
        "&Help", "&Export", "Cancel"};
    for (int i = 0; i < ControlCount; ++i) controls_[i].text = texts[i];
    controls_[ButtonHelp].shown = false;
}

void CPEExportDlg::SetContourDefaults() {
    format = FormatEmf;
    destination = DestClipboard;
    sizeUnit = UnitMillimeters;
    // 152.4 × 101.6 mm is 6 × 4 inches.
    width = 152.4;
    height = 101.6;
    largeFont = false;
    fileName.clear();
}

void CPEExportDlg::OnInitDialog() {
    UpdateControls();
    // The DPI choice is set between the two passes, and the second pass rebuilds the controls with
    // it in place.
    dpiIndex = 3; // "300"
    UpdateControls();
}

void CPEExportDlg::hideSizeControls(bool hideRadios) {
    // hideRadios false keeps the unit radios visible, so the user can still switch away from
    // pixels.
    if (hideRadios)
        for (Control c : {RadioPixels, RadioMillimeters, RadioInches, RadioPoints}) controls_[c].shown = false;
    for (Control c : {LabelWidth, EditWidth, LabelSlash, EditHeight, LabelUnit, CheckLargeFont, LabelDpi, ListDpi})
        controls_[c].shown = false;
}

void CPEExportDlg::UpdateControls() {
    // 1. Only text goes to a file.
    if (destination == DestFile && format != FormatText) destination = DestClipboard;

    // 2. Everything shown (but Help) and enabled.
    for (int i = 0; i < ControlCount; ++i) {
        // Every call starts from this full state, so the result depends only on format,
        // destination and sizeUnit and not on earlier calls.
        controls_[i].shown = i != ButtonHelp;
        controls_[i].enabled = true;
        controls_[i].readOnly = false;
    }
    controls_[EditFileName].readOnly = true;
    controls_[RadioPixels].text = "Pixels";
    controls_[ButtonExport].text = "&Export";

    auto toPrinter = [this] {
        controls_[ButtonBrowse].enabled = false;
        controls_[CheckLargeFont].shown = false;
        controls_[LabelDpi].shown = false;
        controls_[ListDpi].shown = false;
        controls_[RadioPixels].text = "Full Page";
        controls_[ButtonExport].text = "&Print...";
    };

    // 3. By format.
    switch (format) {
    case FormatEmf:
    case FormatWmf:
        controls_[RadioPixels].text = "No Specific Size";
        if (destination == DestClipboard) controls_[ButtonBrowse].enabled = false;
        else if (destination == DestPrinter) toPrinter();
        if (format == FormatEmf) {
            controls_[RadioPixels].shown = false;
            // Pixels is hidden for EMF, so a pixel unit is moved to millimetres rather than
            // staying selected on a hidden radio.
            if (sizeUnit == UnitPixels) sizeUnit = UnitMillimeters;
        }
        break;
    case FormatBmp:
    case FormatJpg:
    case FormatPng:
        if (destination == DestClipboard) {
            controls_[ButtonBrowse].enabled = false;
            controls_[RadioMillimeters].enabled = false;
            controls_[RadioInches].enabled = false;
            controls_[RadioPoints].enabled = false;
        } else if (destination == DestPrinter) {
            toPrinter();
        }
        break;
    case FormatText:
        controls_[RadioPrinter].enabled = false;
        // Text cannot be printed, so a printer destination falls back to the clipboard here.
        if (destination == DestPrinter) destination = DestClipboard;
        hideSizeControls(true);
        if (destination == DestClipboard) controls_[ButtonBrowse].enabled = false;
        break;
    default: break;
    }

    // 4. No size to give.
    if (sizeUnit == UnitPixels) hideSizeControls(false);

    // 5. Never selectable, and the size settings have no effect.
    controls_[RadioJpg].enabled = false;
    controls_[RadioPng].enabled = false;
    if (format != FormatText) controls_[RadioFile].enabled = false;
    for (Control c : {RadioPixels, RadioMillimeters, RadioInches, RadioPoints, LabelWidth, EditWidth, LabelSlash,
                      EditHeight, LabelUnit, CheckLargeFont, LabelDpi, ListDpi})
        controls_[c].enabled = false;
}

bool CPEExportDlg::SelectFormat(int f) {
    if (f < FormatEmf || f > FormatText) return false;
    // The format radios are consecutive in the enum in the same order as the format values
    // (RadioEmf + FormatEmf is the EMF radio). The same pattern holds for destinations and units
    // below.
    const ControlState& c = controls_[RadioEmf + f];
    // A hidden or disabled radio refuses the choice, so JPG and PNG are never accepted, and File
    // only with the Text format.
    if (!c.shown || !c.enabled) return false;
    format = f;
    UpdateControls();
    return true;
}

bool CPEExportDlg::SelectDestination(int d) {
    if (d < DestClipboard || d > DestPrinter) return false;
    const ControlState& c = controls_[RadioClipboard + d];
    if (!c.shown || !c.enabled) return false;
    destination = d;
    UpdateControls();
    return true;
}

bool CPEExportDlg::SelectSizeUnit(int u) {
    if (u < UnitPixels || u > UnitPoints) return false;
    const ControlState& c = controls_[RadioPixels + u];
    if (!c.shown || !c.enabled) return false;
    sizeUnit = u;
    UpdateControls();
    return true;
}

GraphExportAction ExportActionFor(const CPEExportDlg& dlg) {
    // Printer wins over any format.
    if (dlg.destination == CPEExportDlg::DestPrinter) return GraphExportAction::Print;
    switch (dlg.format) {
    case CPEExportDlg::FormatEmf:
    case CPEExportDlg::FormatWmf:
        // EMF and WMF to a file produce no action.
        return dlg.destination == CPEExportDlg::DestClipboard ? GraphExportAction::VectorToClipboard
                                                               : GraphExportAction::None;
    case CPEExportDlg::FormatBmp:
        return dlg.destination == CPEExportDlg::DestClipboard ? GraphExportAction::BitmapToClipboard
                                                               : GraphExportAction::None;
    case CPEExportDlg::FormatText:
        if (dlg.destination == CPEExportDlg::DestClipboard) return GraphExportAction::TextToClipboard;
        if (dlg.destination == CPEExportDlg::DestFile) return GraphExportAction::TextToFile;
        return GraphExportAction::None;
    // JPG and PNG fall here and produce no action.
    default: return GraphExportAction::None;
    }
}

bool PerformGraphExport(IChart& chart, GraphExportAction action, const std::string& fileName) {
    switch (action) {
    // The flag selects a vector picture (true) or a bitmap (false).
    case GraphExportAction::VectorToClipboard: chart.CopyPictureToClipboard(true); return true;
    case GraphExportAction::BitmapToClipboard: chart.CopyPictureToClipboard(false); return true;
    case GraphExportAction::TextToClipboard: chart.CopyDataToClipboard(); return true;
    case GraphExportAction::TextToFile: return chart.SaveDataToFile(fileName);
    case GraphExportAction::Print: return chart.Print();
    // No action counts as success. The clipboard copies also report success without a result from
    // the chart.
    case GraphExportAction::None: return true;
    }
    return true;
}

} // namespace graphs
