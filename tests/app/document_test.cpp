/*
 * Tests CMyDocument's view list, update broadcast, modified flag, title and path, and
 * CDocTemplate's newest-first document list and its closing of documents. RecordingView logs each
 * update hint, counts detach calls, and can remove itself from its document in the middle of an
 * update.
 */
#include "app/document.h"

#include <gtest/gtest.h>

#include <memory>

using namespace app;

namespace {
struct RecordingView : IView {
    std::vector<long> hints;
    int detached = 0;
    // When set, OnUpdate removes this view from that document while the broadcast over the views
    // is still running.
    CDocument* removeOnUpdate = nullptr;
    void OnUpdate(IView*, long hint) override {
        hints.push_back(hint);
        if (removeOnUpdate) removeOnUpdate->RemoveView(this);
    }
    void OnDocumentDetached() override { ++detached; }
};
} // namespace

TEST(Document, UpdatesEveryViewButTheSender) {
    CMyDocument doc;
    RecordingView a, b, c;
    doc.AddView(&a);
    doc.AddView(&b);
    doc.AddView(&b);  // once only
    doc.AddView(&c);
    EXPECT_EQ(doc.Views().size(), 3u);
    doc.UpdateAllViews(&b, 1);
    EXPECT_EQ(a.hints, std::vector<long>{1});
    EXPECT_TRUE(b.hints.empty());
    EXPECT_EQ(c.hints, std::vector<long>{1});

    // A view that detaches itself while being updated does not disturb the others.
    a.removeOnUpdate = &doc;
    // With no sender every view is updated; a leaves during hint 2, and b and c must still receive
    // it.
    doc.UpdateAllViews(nullptr, 2);
    EXPECT_EQ(doc.Views().size(), 2u);
    EXPECT_EQ(c.hints, (std::vector<long>{1, 2}));
    EXPECT_EQ(b.hints, std::vector<long>{2});

    EXPECT_FALSE(doc.IsModified());
    doc.SetModifiedFlag();
    EXPECT_TRUE(doc.IsModified());
    doc.SetTitle("x_A0.prf:curr(raw)");
    doc.SetPathName("/tmp/x_A0.prf");
    EXPECT_EQ(doc.GetTitle(), "x_A0.prf:curr(raw)");
    EXPECT_EQ(doc.GetPathName(), "/tmp/x_A0.prf");
    // placement starts with every byte zero.
    for (uint8_t v : doc.placement) EXPECT_EQ(v, 0);
}

TEST(DocTemplate, ListsNewestFirstAndClosesDocuments) {
    CDocTemplate tpl("CContTSDoc");
    RecordingView view;
    CDocument* first = tpl.AddDocument(std::make_unique<CMyDocument>());
    CDocument* second = tpl.AddDocument(std::make_unique<CMyDocument>());
    CDocument* third = tpl.AddDocument(std::make_unique<CMyDocument>());
    EXPECT_EQ(tpl.Documents(), (std::vector<CDocument*>{third, second, first}));
    EXPECT_EQ(tpl.First(), third);

    second->AddView(&view);
    // Closing a document detaches its views once, and a second close of the same document returns
    // false.
    EXPECT_TRUE(tpl.CloseDocument(second));
    EXPECT_EQ(view.detached, 1);
    EXPECT_FALSE(tpl.CloseDocument(second));
    EXPECT_EQ(tpl.Documents(), (std::vector<CDocument*>{third, first}));

    tpl.CloseAllDocuments();
    EXPECT_EQ(tpl.Count(), 0u);
    EXPECT_EQ(tpl.First(), nullptr);
}
