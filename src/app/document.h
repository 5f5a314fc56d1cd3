#pragma once
// Document/view base: a document with title, path, modified flag and attached views that it
// updates with a hint; a template that lists its open documents newest first.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace app {

class CDocument;

// A view shows one document; the document calls OnUpdate when its data changes.
class IView {
public:
    virtual ~IView() = default;
    // `sender` is the view that caused the change (or null), `hint` says what changed
    // (1 = data reloaded).
    virtual void OnUpdate(IView* sender, long hint) = 0;
    // Called when the document detaches the view (document closed or view removed).
    virtual void OnDocumentDetached() {}
};

class CDocument {
public:
    CDocument() = default;
    virtual ~CDocument();
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    const std::string& GetTitle() const { return title_; }
    virtual void SetTitle(const std::string& title) { title_ = title; }
    const std::string& GetPathName() const { return path_; }
    void SetPathName(const std::string& path) { path_ = path; }

    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true) { modified_ = modified; }

    // Views are not owned; a view removes itself before it is destroyed.
    void AddView(IView* view);
    void RemoveView(IView* view);
    const std::vector<IView*>& Views() const { return views_; }
    // Tells every view except `sender` about a change.
    void UpdateAllViews(IView* sender, long hint = 0);

    // Called before the document is destroyed by its template; detaches all views.
    virtual void OnCloseDocument();

private:
    std::string title_;
    std::string path_;
    bool modified_ = false;
    std::vector<IView*> views_;
};

// Base of all data documents: adds a window-placement block that workspace files carry
// as zeros for profile documents.
class CMyDocument : public CDocument {
public:
    static constexpr std::size_t kPlacementSize = 44;
    std::array<uint8_t, kPlacementSize> placement{};
};

// Owns the open documents of one kind. The most recently added document comes first.
class CDocTemplate {
public:
    explicit CDocTemplate(std::string name) : name_(std::move(name)) {}
    virtual ~CDocTemplate() = default;
    CDocTemplate(const CDocTemplate&) = delete;
    CDocTemplate& operator=(const CDocTemplate&) = delete;

    const std::string& Name() const { return name_; }

    // Takes ownership; returns the document.
    CDocument* AddDocument(std::unique_ptr<CDocument> doc);
    // Closes and destroys one document; false when it is not listed here.
    bool CloseDocument(CDocument* doc);
    void CloseAllDocuments();

    std::size_t Count() const { return docs_.size(); }
    // Newest first.
    std::vector<CDocument*> Documents() const;
    CDocument* First() const { return docs_.empty() ? nullptr : docs_.front().get(); }

private:
    std::string name_;
    std::vector<std::unique_ptr<CDocument>> docs_;  // newest first
};

// The template class every document kind registers with.
using CMyMultiDocTemplate = CDocTemplate;

} // namespace app
