/*
 * Saves and restores the main frame's document windows for workspace files. DocumentsToSave
 * collects, for each document of the template matching a kind, the saved graphs of every window it
 * has open. OpenDocument makes one document, opens further windows until their number matches the
 * record, and hands each window its graphs in order. The documents made by the current read are
 * kept in opened_, which BeginWorkspaceLoading clears and OpenDocument fills, so
 * DiscardOpenedDocuments closes only what that read made.
 */
#include "gui/frame/workspace_windows.h"

#include "app/application.h"
#include "app/cont_ts_proc_doc.h"
#include "gui/frame/child_frame.h"
#include "gui/frame/main_frame.h"

namespace gui {

namespace {

app::CVeskerGUIApp::TemplateIndex templateOf(graphs::ProfileDocKind kind) {
    // The Raw kind maps to the ContTS template; any other kind maps to ContTSProc.
    return kind == graphs::ProfileDocKind::Raw ? app::CVeskerGUIApp::ContTS : app::CVeskerGUIApp::ContTSProc;
}

} // namespace

std::vector<graphs::DocumentGraphs> WorkspaceWindows::DocumentsToSave(graphs::ProfileDocKind kind) {
    std::vector<graphs::DocumentGraphs> out;
    for (app::CDocument* d : main_.App().Template(templateOf(kind)).Documents()) {
        auto* doc = static_cast<app::CContTSDoc*>(d);
        graphs::DocumentGraphs g;
        g.title = doc->GetTitle();
        for (CChildFrame* f : main_.FramesOf(doc)) g.windows.push_back(f->SavedGraphs());
        // A document with no open window is left out of the file.
        if (!g.windows.empty()) out.push_back(std::move(g));
    }
    return out;
}

bool WorkspaceWindows::OpenDocument(graphs::RestoredDocument restored) {
    app::CVeskerGUIApp& app = main_.App();
    app::CDocTemplate& t = app.Template(templateOf(restored.kind));
    std::unique_ptr<app::CContTSDoc> made;
    if (restored.kind == graphs::ProfileDocKind::Raw) made = std::make_unique<app::CContTSDoc>();
    else made = std::make_unique<app::CContTSProcDoc>();
    auto* doc = static_cast<app::CContTSDoc*>(t.AddDocument(std::move(made)));
    // A document the host refuses is closed at once and is not added to opened_.
    if (!main_.OnDocumentCreated(*doc)) {
        t.CloseDocument(doc);
        return false;
    }
    opened_.push_back(doc);
    // Further windows as "New Window" opens them.
    for (size_t w = 1; w < restored.windows.size(); ++w) main_.CreateChildFrame(*doc);
    const std::vector<CChildFrame*> frames = main_.FramesOf(doc);
    // On a count mismatch the document stays in opened_, so a later discard still closes it.
    if (frames.size() != restored.windows.size()) return false;
    for (size_t w = 0; w < frames.size(); ++w) frames[w]->AdoptRestored(std::move(restored.windows[w]));
    for (CChildFrame* f : frames) f->UpdateWindowTitle();
    return true;
}

void WorkspaceWindows::DiscardOpenedDocuments() {
    app::CVeskerGUIApp& app = main_.App();
    for (app::CContTSDoc* doc : opened_) {
        main_.OnDocumentClosing(*doc);
        // opened_ does not record a document's kind, so the close is asked of both templates.
        for (auto index : {app::CVeskerGUIApp::ContTS, app::CVeskerGUIApp::ContTSProc})
            app.Template(index).CloseDocument(doc);
    }
    opened_.clear();
}

} // namespace gui
