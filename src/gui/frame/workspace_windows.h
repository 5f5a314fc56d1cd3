#pragma once
// The window side of workspace files: which documents and windows are open with which graphs,
// and recreating them from a file (two windows stay two windows).
#include <vector>

#include "graphs/workspace_documents.h"

namespace app {
class CContTSDoc;
}

namespace gui {

class CMainFrame;

class WorkspaceWindows : public graphs::IWorkspaceWindows {
public:
    explicit WorkspaceWindows(CMainFrame& main) : main_(main), documents_(*this) {}

    // The document lists of the workspace file, for the application's open and save.
    app::IWorkspaceDocuments* Documents() { return &documents_; }

    std::vector<graphs::DocumentGraphs> DocumentsToSave(graphs::ProfileDocKind kind) override;
    bool OpenDocument(graphs::RestoredDocument doc) override;
    void DiscardOpenedDocuments() override;
    void BeginWorkspaceLoading() override { opened_.clear(); }
    void EndWorkspaceLoading() override {}

private:
    CMainFrame& main_;
    graphs::CWorkspaceDocuments documents_;
    std::vector<app::CContTSDoc*> opened_;   // documents made by the current read
};

} // namespace gui
