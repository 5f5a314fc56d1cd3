// Quality control (QARTOD) of a document window: the dialog, the run over the window's document,
// its flags on the contour and the time series, and the run again after a reload or when a
// workspace brings back a contour that showed flags.
#include <QApplication>
#include <QCursor>

#include "app/graph_data.h"
#include "graphs/contour_graph.h"
#include "graphs/cont_ts_graph.h"
#include "gui/dialogs/qartod_dlg.h"
#include "gui/frame/child_frame.h"
#include "gui/frame/main_frame.h"
#include "gui/frame/views.h"
#include "platform/prompter.h"
#include "qartod/document_input.h"

namespace gui {

std::shared_ptr<const qartod::Results> CChildFrame::RunQualityControl(const qartod::Config& config) {
    if (!doc_ || doc_->PointCount() <= 0) return nullptr;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    auto results = std::make_shared<const qartod::Results>(qartod::Run(config, qartod::InputOf(*doc_)));
    QApplication::restoreOverrideCursor();
    qcConfig_ = config;
    qcResults_ = results;
    if (graphs::CPEContourGraph* g = contour_->ContourGraph()) {
        graphs::QcOverlayChoice choice = g->QcOverlay();
        if (choice.mode != graphs::QcOverlayChoice::None) choice.configuration = config.ToJson().dump();
        g->SetQcOverlay(choice);
        g->SetQcResults(results);
    }
    for (graphs::CContTSGraph* g : timeSeries_->TimeSeriesGraphs()) g->SetQcResults(results, &doc_->TimeSeries());
    timeSeries_->OnUpdate(nullptr, 1);
    main_.ShowProperties(*doc_);
    return results;
}

void CChildFrame::OnQualityControl() {
    if (!doc_) return;
    graphs::QcOverlayChoice overlay;
    if (graphs::CPEContourGraph* g = contour_->ContourGraph()) overlay = g->QcOverlay();
    CQartodDlg dlg(qcConfig_, overlay, qcResults_, this);
    dlg.onRun = [this](const qartod::Config& config) { return RunQualityControl(config); };
    dlg.onOverlay = [this](const graphs::QcOverlayChoice& choice) {
        if (graphs::CPEContourGraph* g = contour_->ContourGraph()) g->SetQcOverlay(choice);
    };
    dlg.exec();
}

void CChildFrame::refreshQualityControl() {
    if (!doc_ || doc_->PointCount() <= 0) return;
    if (qcResults_) {
        RunQualityControl(qcConfig_);
        return;
    }
    // A contour restored from a workspace with flags shown: run the configuration it saved.
    graphs::CPEContourGraph* g = contour_->ContourGraph();
    if (!g || g->QcOverlay().mode == graphs::QcOverlayChoice::None || g->QcOverlay().configuration.empty()) return;
    std::string error;
    nlohmann::ordered_json json;
    try {
        json = nlohmann::ordered_json::parse(g->QcOverlay().configuration);
    } catch (const nlohmann::json::exception&) {
        return;
    }
    if (auto config = qartod::ConfigFromJson(json, "workspace", error)) RunQualityControl(*config);
}

} // namespace gui
