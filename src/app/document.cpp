/*
 * Keeps a document's attached views and each template's documents. Views are not owned; they get
 * OnUpdate or OnDocumentDetached. A template owns its documents, newest first, and calls
 * OnCloseDocument before it destroys one.
 */
#include "app/document.h"

#include <algorithm>

namespace app {

CDocument::~CDocument() = default;

void CDocument::AddView(IView* view) {
    // Null views and views already attached are ignored, so each view is updated once per change.
    if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void CDocument::RemoveView(IView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void CDocument::UpdateAllViews(IView* sender, long hint) {
    // A view may detach itself (or others) while being updated: walk a snapshot and skip
    // views that have gone.
    const std::vector<IView*> snapshot = views_;
    for (IView* v : snapshot) {
        if (v == sender) continue;
        if (std::find(views_.begin(), views_.end(), v) == views_.end()) continue;
        v->OnUpdate(sender, hint);
    }
}

void CDocument::OnCloseDocument() {
    const std::vector<IView*> snapshot = views_;
    // The list is emptied before the views are told, so a view that removes itself in
    // OnDocumentDetached finds nothing left to remove.
    views_.clear();
    for (IView* v : snapshot) v->OnDocumentDetached();
}

CDocument* CDocTemplate::AddDocument(std::unique_ptr<CDocument> doc) {
    if (!doc) return nullptr;
    CDocument* raw = doc.get();
    // Inserted at the front so that the newest document comes first.
    docs_.insert(docs_.begin(), std::move(doc));
    return raw;
}

bool CDocTemplate::CloseDocument(CDocument* doc) {
    auto it = std::find_if(docs_.begin(), docs_.end(), [doc](const auto& d) { return d.get() == doc; });
    if (it == docs_.end()) return false;
    // Moved out before erasing, so the document lives through OnCloseDocument and is destroyed
    // when this returns.
    std::unique_ptr<CDocument> owned = std::move(*it);
    docs_.erase(it);
    owned->OnCloseDocument();
    return true;
}

void CDocTemplate::CloseAllDocuments() {
    while (!docs_.empty()) CloseDocument(docs_.front().get());
}

std::vector<CDocument*> CDocTemplate::Documents() const {
    std::vector<CDocument*> out;
    out.reserve(docs_.size());
    for (const auto& d : docs_) out.push_back(d.get());
    return out;
}

} // namespace app
