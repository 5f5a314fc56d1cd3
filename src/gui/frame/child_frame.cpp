/*
 * Builds and runs one document window: the contour view as the central widget, docked time-series,
 * profile and raw-pings views, and the "Current", "Tides" and "Profile" toolbars whose buttons
 * come from the static tables below. Button clicks and commands change the views' bands and
 * quantities, then UpdateCommandUI derives every button's enabled and checked state again from the
 * views. Changes that other views must follow travel as the window's own signals over queued
 * connections, so a handler such as afterNavigation only schedules onTimeSelections for a later
 * pass of the event loop. Playback state, selection mode and the raw-pings flag live in the frame
 * and are pushed into the contour view and the document. Once DetachFromDocument clears doc_, most
 * handlers return at once.
 */
#include "gui/frame/child_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QEvent>
#include <QSettings>
#include <QToolBar>

#include "app/cont_ts_proc_doc.h"
#include "app/graph_data.h"
#include "app/vesker_gui_doc.h"
#include "gui/dialogs/depth_cell_dlg.h"
#include "gui/frame/commands.h"
#include "gui/frame/icons.h"
#include "gui/frame/main_frame.h"
#include "gui/frame/views.h"

namespace gui {

// Built once on first call. The order is the button order on the bar, and graphType is the band
// the time-series view toggles and the key of badgeText and badgeColour.
const std::vector<GraphButton>& CurrentToolbarButtons() {
    static const std::vector<GraphButton> buttons = {
        {32968, 13, "Speed"},         {32969, 14, "Direction"},      {32970, 15, "Vel East"},
        {32971, 16, "Vel North"},     {32972, 17, "Vel Up"},         {32973, 19, "Vel Y"},
        {32974, 18, "Vel X"},         {32975, 20, "Vel Z"},          {32976, 21, "Vel Beam1"},
        {32977, 22, "Vel Beam2"},     {32978, 23, "Vel Beam3"},      {32979, 24, "Vel Beam4"},
        {32980, 25, "SNR Beam1"},     {32981, 26, "SNR Beam2"},      {32982, 27, "SNR Beam3"},
        {32983, 28, "SNR Beam4"},     {32984, 29, "SNR Average"},    {32985, 30, "Corr Beam1"},
        {32986, 31, "Corr Beam2"},    {32987, 32, "Corr Beam3"},     {32988, 33, "Corr Beam4"},
        {32989, 34, "Corr Average"},  {32990, 10, "Status"},         {32991, 11, "System"},
        {32992, 12, "Ensemble counter"}, {32993, 0, "Speed/Direction"}, {32994, 1, "ENU velocity"},
        {32995, 2, "XYZ velocity"},   {32996, 3, "Beam velocity"},   {32997, 5, "Amp all beams"},
        {32998, 4, "SNR all beams"},  {32999, 7, "Sensors"},         {33000, 8, "Attitude"},
        {33001, 9, "Analog inputs"},
    };
    return buttons;
}

// Here graphType holds the series passed to SetQuantity, which UpdateCommandUI compares with
// contour_->Quantity() to check the button of the shown quantity.
const std::vector<GraphButton>& ProfileToolbarButtons() {
    static const std::vector<GraphButton> buttons = {
        {33002, 0, "Speed"},          {33003, 1, "Direction"},     {33004, 2, "East"},
        {33005, 3, "North"},          {33006, 4, "Up"},            {33007, 5, "X"},
        {33008, 7, "Z"},              {33009, 6, "Y"},             {33010, 8, "Beam 1 velocity"},
        {33011, 9, "Beam 2 velocity"}, {33012, 10, "Beam 3 velocity"}, {33013, 11, "Beam 4 velocity"},
        {33014, 12, "SNR beam 1"},    {33015, 13, "SNR beam 2"},   {33016, 14, "SNR beam 3"},
        {33017, 15, "SNR beam 4"},    {33018, 16, "Average SNR"},  {33019, 22, "Correlation beam 1"},
        {33020, 23, "Correlation beam 2"}, {33021, 24, "Correlation beam 3"}, {33022, 25, "Correlation beam 4"},
        {33023, 26, "Average correlation"},
    };
    return buttons;
}

// These buttons also go through addBandButtons, so they share currentButtons_ with the "Current"
// bar although they sit on the tides bar.
const std::vector<GraphButton>& TidesToolbarButtons() {
    static const std::vector<GraphButton> buttons = {
        {graphs::kDepthSpeedCommand, graphs::kDepthSpeedBand, "Depth-averaged speed/direction"},
        {graphs::kDepthVelocityCommand, graphs::kDepthVelocityBand, "Depth-averaged velocity"},
        {graphs::kResidualSpeedCommand, graphs::kResidualSpeedBand, "Residual speed"},
        {graphs::kTideSpeedCommand, graphs::kTideSpeedBand, "Tidal speed"},
    };
    return buttons;
}

namespace {

// Short badge texts and colours of the graph buttons.
QString badgeText(const GraphButton& b, bool contour) {
    if (contour) {
        static const char* t[] = {"Sp", "Dir", "E", "N", "U", "X", "Y", "Z", "V1", "V2", "V3", "V4", "S1", "S2",
                                  "S3", "S4", "S~", "", "", "", "", "", "C1", "C2", "C3", "C4", "C~"};
        // Contour series index the array directly; any value outside 0 to 26 gets "?".
        return QString::fromLatin1(b.graphType >= 0 && b.graphType <= 26 ? t[b.graphType] : "?");
    }
    static const std::map<int, const char*> t = {
        {0, "SD"}, {1, "ENU"}, {2, "XYZ"}, {3, "Bm"}, {4, "SNR"}, {5, "Amp"}, {7, "PT"}, {8, "HPR"},
        {9, "AI"}, {10, "Bat"}, {11, "Sys"}, {12, "#"}, {13, "Sp"}, {14, "Dir"}, {15, "E"}, {16, "N"},
        {17, "U"}, {18, "X"}, {19, "Y"}, {20, "Z"}, {21, "V1"}, {22, "V2"}, {23, "V3"}, {24, "V4"},
        {25, "S1"}, {26, "S2"}, {27, "S3"}, {28, "S4"}, {29, "S~"}, {30, "C1"}, {31, "C2"}, {32, "C3"},
        {33, "C4"}, {34, "C~"}, {35, "DA"}, {36, "DAv"}, {37, "Res"}, {38, "Tide"}};
    // Band types without an entry, such as 6, get "?".
    auto it = t.find(b.graphType);
    return QString::fromLatin1(it == t.end() ? "?" : it->second);
}

QColor badgeColour(int graphTypeOrSeries, bool contour) {
    int group;
    // Contour series fall into groups 0-1, 2-11, 12-16 and the rest; for example, series 13 takes
    // colour 2.
    if (contour) group = graphTypeOrSeries <= 1 ? 0 : graphTypeOrSeries <= 11 ? 1 : graphTypeOrSeries <= 16 ? 2 : 3;
    else group = graphTypeOrSeries <= 5 ? 0 : graphTypeOrSeries <= 12 ? 4 : graphTypeOrSeries <= 24 ? 1
                                                   : graphTypeOrSeries <= 29 ? 2 : graphTypeOrSeries <= 34 ? 3 : 5;
    static const QColor colours[] = {QColor(46, 139, 87), QColor(59, 110, 165), QColor(200, 140, 40),
                                     QColor(140, 70, 160), QColor(120, 120, 120), QColor(0, 128, 128)};
    return colours[group];
}

} // namespace

CChildFrame::CChildFrame(CMainFrame& main, app::CContTSDoc& doc, QWidget* parent)
    : QMainWindow(parent), main_(main), doc_(&doc) {
    setObjectName(QStringLiteral("ChildFrame"));
    // Closing does not delete the frame, so the object outlives closeEvent.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);

    // The contour view comes first because createPanes installs its event filter and it starts as
    // the active view.
    contour_ = new CPEContourView(*this, doc, false, this);
    setCentralWidget(contour_);
    activeView_ = contour_;
    createToolbars();
    createPanes();

    // Precise timing keeps playback steps close to the requested rate even at short intervals.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &CChildFrame::PlaybackTick);

    // Messages inside the window go through its event queue.
    connect(this, &CChildFrame::contourRanges, this, &CChildFrame::onContourRanges, Qt::QueuedConnection);
    connect(this, &CChildFrame::navigate, this, &CChildFrame::onNavigate, Qt::QueuedConnection);
    connect(this, &CChildFrame::cellSelectionsChanged, this, &CChildFrame::onCellSelections, Qt::QueuedConnection);
    connect(this, &CChildFrame::timeSelectionsChanged, this, &CChildFrame::onTimeSelections, Qt::QueuedConnection);
    connect(this, &CChildFrame::profileChanged, this, &CChildFrame::onProfileChanged, Qt::QueuedConnection);

    // While a workspace loads, no initial graphs are made, which leaves the views free for
    // restored graphs.
    if (!main_.App().workspaceLoading) CreateInitialGraphs();
}

CChildFrame::~CChildFrame() {
    timer_.stop();
    // The main frame is told on destruction whether or not a close event came first.
    main_.ChildFrameClosing(this);
}

bool CChildFrame::IsProcessed() const { return doc_ && doc_->IsProcessed(); }

void CChildFrame::DetachFromDocument() {
    // Playback is stopped while doc_ is still set, so stopPlayback can still rewind the document
    // to its first point.
    stopPlayback();
    // Tells closeEvent that the document, not the user, closed the window, so its layout is not
    // saved.
    closingFromDocument_ = true;
    for (CPEView* v : std::initializer_list<CPEView*>{contour_, timeSeries_, profile_, pingsContour_})
        if (v) v->DetachDocument();
    // From here on every handler that checks doc_ returns early; Document() and OnActivate need a
    // document and must not be called.
    doc_ = nullptr;
}

// One checkable button per band type; each toggles its band in the time-series graph.
void CChildFrame::addBandButtons(QToolBar& bar, const std::vector<GraphButton>& buttons) {
    for (const GraphButton& b : buttons) {
        QAction* a = bar.addAction(BadgeIcon(badgeText(b, false), badgeColour(b.graphType, false)),
                                   QString::fromLatin1(b.text));
        // Object names such as "ID_32968" let a button be looked up by command id; the map does
        // the same for ToolbarButton.
        a->setObjectName(QStringLiteral("ID_%1").arg(b.id));
        a->setCheckable(true);
        a->setToolTip(QString::fromLatin1(b.text));
        const int type = b.graphType;
        // The graph type is copied into the lambda, so the handler does not keep a reference into
        // the table.
        connect(a, &QAction::triggered, this, [this, type]() { onCurrentButton(type); });
        currentButtons_[b.id] = a;
    }
}

void CChildFrame::createToolbars() {
    currentBar_ = new QToolBar(tr("Current"), this);
    // Toolbars and docks get object names because QMainWindow::saveState and restoreState identify
    // them by name.
    currentBar_->setObjectName(QStringLiteral("Toolbar%1").arg(kCurrentToolbar));
    currentBar_->setIconSize(QSize(20, 20));
    addBandButtons(*currentBar_, CurrentToolbarButtons());
    addToolBar(Qt::TopToolBarArea, currentBar_);

    // Bands computed by the tidal analysis, beside the "Current" bands.
    tidesBar_ = new QToolBar(tr("Tides"), this);
    tidesBar_->setObjectName(QStringLiteral("ToolbarTides"));
    tidesBar_->setIconSize(QSize(20, 20));
    addBandButtons(*tidesBar_, TidesToolbarButtons());
    tidesBar_->addSeparator();
    // The residual contour button is not a band button: it stays out of currentButtons_, and
    // ToolbarButton returns it by its own id.
    residualContour_ = tidesBar_->addAction(BadgeIcon(QStringLiteral("RC"), badgeColour(graphs::kLastBandType, false)),
                                            tr("Residual speed contour"));
    residualContour_->setObjectName(QStringLiteral("ID_%1").arg(graphs::kResidualContourCommand));
    residualContour_->setCheckable(true);
    residualContour_->setToolTip(tr("Residual speed contour"));
    connect(residualContour_, &QAction::triggered, this, [this]() {
        // Pressed again: back to the measured speed.
        const bool on = contour_->Quantity() != tides::band_series::ResidualSpeed;
        contour_->SetQuantity(on ? tides::band_series::ResidualSpeed : app::series::Speed);
        UpdateCommandUI();
    });
    addToolBar(Qt::TopToolBarArea, tidesBar_);

    profileBar_ = new QToolBar(tr("Profile"), this);
    profileBar_->setObjectName(QStringLiteral("Toolbar%1").arg(kProfileToolbar));
    profileBar_->setIconSize(QSize(20, 20));
    for (const GraphButton& b : ProfileToolbarButtons()) {
        QAction* a = profileBar_->addAction(BadgeIcon(badgeText(b, true), badgeColour(b.graphType, true)),
                                            QString::fromLatin1(b.text));
        a->setObjectName(QStringLiteral("ID_%1").arg(b.id));
        a->setCheckable(true);
        a->setToolTip(QString::fromLatin1(b.text));
        // The series, not a band type, is captured; onProfileButton sets it as the quantity of
        // both the contour and profile views.
        const int series = b.graphType;
        connect(a, &QAction::triggered, this, [this, series]() { onProfileButton(series); });
        profileButtons_[b.id] = a;
    }
    // The quantities run down the left edge: the window keeps its height for the graphs.
    profileBar_->setIconSize(QSize(18, 18));
    addToolBar(Qt::LeftToolBarArea, profileBar_);
}

void CChildFrame::createPanes() {
    timeSeries_ = new CContTSView(*this, *doc_, this);
    tsDock_ = new QDockWidget(tr("Timeseries"), this);
    tsDock_->setObjectName(QStringLiteral("Pane%1").arg(ID_PANE_TIMESERIES));
    tsDock_->setWidget(timeSeries_);
    // Without DockWidgetClosable the user cannot close the time-series and profile panes; the
    // raw-pings pane keeps the default features, so it can be closed.
    tsDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::BottomDockWidgetArea, tsDock_);

    profile_ = new CProfileView(*this, *doc_, this);
    profileDock_ = new QDockWidget(tr("Profile"), this);
    profileDock_->setObjectName(QStringLiteral("Pane%1").arg(ID_PANE_PROFILE));
    profileDock_->setWidget(profile_);
    profileDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, profileDock_);

    // The raw-pings pane sits with the profile pane and opens only while pings are shown.
    pingsContour_ = new CPEContourView(*this, *doc_, true, this);
    pingsDock_ = new QDockWidget(tr("Raw pings"), this);
    pingsDock_->setObjectName(QStringLiteral("Pane%1").arg(ID_PANE_RAW_PINGS));
    pingsDock_->setWidget(pingsContour_);
    addDockWidget(Qt::RightDockWidgetArea, pingsDock_);
    // The pings pane is tabbed with the profile pane, then closed with the profile tab raised, so
    // a new window shows the profile until raw pings are turned on.
    tabifyDockWidget(profileDock_, pingsDock_);
    pingsDock_->close();
    profileDock_->raise();

    // The filter lets eventFilter make whichever of the four views the user clicks or focuses the
    // active view.
    for (QWidget* w : std::initializer_list<QWidget*>{contour_, timeSeries_, profile_, pingsContour_})
        w->installEventFilter(this);
}

QAction* CChildFrame::ToolbarButton(int id) const {
    // A button counts only while its bar still holds it. ApplyButtonRules removes actions from the
    // bars but leaves them in the maps, so a removed button gives null.
    auto find = [id](const std::map<int, QAction*>& m, QToolBar* bar) -> QAction* {
        auto it = m.find(id);
        return it != m.end() && bar->actions().contains(it->second) ? it->second : nullptr;
    };
    if (QAction* a = find(currentButtons_, currentBar_)) return a;
    // Tides buttons are kept in currentButtons_, so the same map is searched against the tides
    // bar.
    if (QAction* a = find(currentButtons_, tidesBar_)) return a;
    if (id == graphs::kResidualContourCommand) return residualContour_;
    return find(profileButtons_, profileBar_);
}

// activeView_ is a QPointer that reads null once its view is deleted; the contour view then stands
// in.
CPEView* CChildFrame::ActiveView() const { return activeView_ ? activeView_.data() : contour_; }

void CChildFrame::SetActiveView(CPEView* view) { activeView_ = view; }

bool CChildFrame::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::FocusIn) {
        // A mouse press or focus on any filtered view makes it the active view; the event itself
        // still goes on to the base class filter.
        if (auto* v = qobject_cast<CPEView*>(watched)) activeView_ = v;
    }
    return QMainWindow::eventFilter(watched, e);
}

int CChildFrame::beams() const {
    const int stored = doc_ ? static_cast<int>(doc_->TimeSeries().Beams()) : 0;
    // With no document, or a beam count of 0, the application's beam setting is used; for example,
    // 0 stored and 4 set gives 4.
    return stored > 0 ? stored : main_.App().numberOfBeams;
}

bool CChildFrame::singleBeam() const { return beams() == 1; }

void CChildFrame::CreateInitialGraphs() {
    contour_->CreateInitialGraph();
    timeSeries_->CreateInitialGraph();
    profile_->CreateInitialGraph();
}

void CChildFrame::RefreshAll() {
    for (CPEView* v : std::initializer_list<CPEView*>{contour_, timeSeries_, profile_})
        v->OnUpdate(nullptr, 1);
    if (rawPingsShown_) pingsContour_->OnUpdate(nullptr, 1);
    refreshQualityControl();
}

void CChildFrame::UpdateWindowTitle() {
    QString title = doc_ ? QString::fromStdString(doc_->GetTitle()) : QString();
    if (title.isEmpty()) title = IsProcessed() ? tr("Processed data") : tr("Raw data");
    const std::vector<CChildFrame*> frames = main_.FramesOf(doc_);
    // A number is added only when several frames show the same document; the second frame of a
    // document titled "Run" becomes "Run:2".
    if (frames.size() > 1) {
        const auto it = std::find(frames.begin(), frames.end(), this);
        if (it != frames.end()) title += QStringLiteral(":%1").arg(it - frames.begin() + 1);
    }
    setWindowTitle(title);
    emit titleChanged(title);
}

void CChildFrame::ApplyButtonRules() {
    // Buttons that the instrument or its beams cannot use are removed; the data must be
    // there to tell (a workspace creates its windows before it loads).
    if (!doc_ || doc_->PointCount() == 0) return;
    // Either the application flag or the file's configuration can mark the instrument, and either
    // one removes the analog-inputs button.
    if (main_.App().instrumentIsKelpa || doc_->FileInfo().conf.IsKelpa())
        currentBar_->removeAction(currentButtons_[kAnalogInputsButton]);
    if (beams() < 4) {
        // By the table texts these are the beam-4 velocity, SNR and correlation buttons; the
        // profile bar loses its three matching beam-4 buttons.
        for (int id : {32979, 32983, 32988}) currentBar_->removeAction(currentButtons_[id]);
        for (int id : {33013, 33017, 33022}) profileBar_->removeAction(profileButtons_[id]);
    }
}

void CChildFrame::OnActivate() {
    ApplyButtonRules();
    currentBar_->show();
    profileBar_->show();
    // doc_ is dereferenced here, so activation needs an attached document.
    main_.PointViewSettingsSheet(*doc_, app::CVeskerGUIApp::kViewSettingsPages);
    main_.ActivateFirstProcessingPage();
    UpdateWindowTitle();
}

// ---------------------------------------------------------------------------------------------
// Commands

CChildFrame::CommandState CChildFrame::QueryCommand(int id) const {
    CommandState s;
    // Most playback and selection commands are enabled only while the contour view is the active
    // view.
    const bool contourActive = ActiveView() == contour_;
    const app::CVeskerGUIDoc* ws = main_.App().Workspace();
    switch (id) {
    case ID_PLAY_FIRST:
    case ID_PLAY_PREVIOUS:
    case ID_PLAY_NEXT:
    case ID_PLAY_LAST: s.enabled = contourActive; break;
    case ID_PLAY_PLAY: s.enabled = contourActive; s.checked = playback_ == Playing; break;
    case ID_PLAY_PAUSE: s.enabled = contourActive; s.checked = playback_ == Paused; break;
    case ID_PLAY_STOP: s.enabled = contourActive; s.checked = playback_ == Stopped; break;
    // A time selection feeds the profiles and a cell selection feeds the time series, hence the
    // crossed mode names.
    case ID_SELECT_PROFILE: s.enabled = contourActive; s.checked = selectionMode_ == TimeSelection; break;
    case ID_SELECT_TIMESERIES: s.enabled = contourActive; s.checked = selectionMode_ == CellSelection; break;
    case ID_CLEAR_PROFILES: s.enabled = contourActive && contour_->TimeSelectionCount() > 0; break;
    case ID_CLEAR_TIMESERIES: s.enabled = contourActive && contour_->CellSelectionCount() > 0; break;
    case ID_SHOW_RAW_PINGS:
        // Raw pings are offered unless the workspace data is averaged; with no workspace they are
        // offered.
        s.enabled = contourActive && !(ws && ws->Averaged());
        s.checked = rawPingsShown_;
        break;
    case ID_REFRESH: s.enabled = true; break;
    case ID_ZOOM_OUT: s.enabled = ActiveView() && ActiveView()->IsZoomed(); break;
    case ID_SHOW_DATA_GAPS: s.enabled = doc_ != nullptr; s.checked = doc_ && doc_->ShowDataGaps(); break;
    default: break;
    }
    return s;
}

void CChildFrame::OnCommand(int id) {
    if (!doc_) return;
    switch (id) {
    // Each move is followed by afterNavigation, which moves the marker and the profile position
    // and queues the time-selection refresh.
    case ID_PLAY_FIRST: doc_->SetPosition(app::CContTSDoc::First); afterNavigation(); break;
    case ID_PLAY_PREVIOUS: doc_->SetPosition(app::CContTSDoc::Previous); afterNavigation(); break;
    case ID_PLAY_NEXT:
        // A true result from the Next step stops playback; stopPlayback rewinds to the first
        // point, which afterNavigation then shows.
        if (doc_->SetPosition(app::CContTSDoc::Next)) stopPlayback();
        afterNavigation();
        break;
    case ID_PLAY_LAST: doc_->SetPosition(app::CContTSDoc::Last); afterNavigation(); break;
    case ID_PLAY_PLAY:
        if (playback_ != Playing) {
            // playbackRate is the timer interval in milliseconds, at least 1, so a rate of 0 gives
            // 1 ms. Play while already playing does not restart the timer.
            timer_.start(std::max(1, doc_->ViewSettings().playbackRate));
            playback_ = Playing;
        }
        break;
    case ID_PLAY_PAUSE:
        // Pause keeps the current position, whereas Stop rewinds to the first point.
        timer_.stop();
        playback_ = Paused;
        break;
    case ID_PLAY_STOP:
        stopPlayback();
        afterNavigation();
        break;
    case ID_SELECT_PROFILE:
        // Pressing the active mode again turns selection off; pressing the other mode switches to
        // it.
        selectionMode_ = selectionMode_ == TimeSelection ? NoSelection : TimeSelection;
        contour_->SetSelectionMode(selectionMode_);
        break;
    case ID_SELECT_TIMESERIES:
        selectionMode_ = selectionMode_ == CellSelection ? NoSelection : CellSelection;
        contour_->SetSelectionMode(selectionMode_);
        break;
    case ID_CLEAR_PROFILES:
        contour_->ClearTimeSelections();
        // Clearing alone changes no other view; the queued signal rebuilds the profile band.
        emit timeSelectionsChanged();
        break;
    case ID_CLEAR_TIMESERIES:
        contour_->ClearCellSelections();
        // The queued signal rebuilds the cell bands of the time series without the cleared cells.
        emit cellSelectionsChanged();
        break;
    case ID_SHOW_RAW_PINGS: toggleRawPings(); break;
    case ID_REFRESH:
        if (CPEView* v = ActiveView()) v->OnUpdate(nullptr, 1);
        break;
    case ID_ZOOM_OUT:
        if (CPEView* v = ActiveView()) v->UndoZoom();
        break;
    case ID_SHOW_DATA_GAPS: doc_->OnShowDataGaps(); break;
    default: break;
    }
}

void CChildFrame::UpdateCommandUI() {
    const bool cellSelected = contour_->CellSelectionCount() > 0;
    const bool single = singleBeam();
    for (const GraphButton& b : CurrentToolbarButtons()) {
        QAction* a = currentButtons_.at(b.id);
        // Graph types 10 to 12 (status, system, ensemble counter) need no cell selection; all
        // other band types do.
        const bool always = b.graphType >= 10 && b.graphType <= 12;
        bool enabled = always || cellSelected;
        // With one beam, only those three and the beam-1 velocity, SNR and correlation bands
        // (types 21, 25, 30) stay usable.
        if (single && !(always || b.graphType == 21 || b.graphType == 25 || b.graphType == 30)) enabled = false;
        a->setEnabled(enabled);
        // The checked state follows the view, so a click that added or removed no band is undone
        // here.
        a->setChecked(timeSeries_->HasBand(b.graphType));
    }
    for (const GraphButton& b : TidesToolbarButtons()) {
        QAction* a = currentButtons_.at(b.id);
        // Depth-averaged bands work without a cell selection, while residual and tidal speed need
        // one; no tides band works with one beam.
        const bool perPoint = b.graphType == graphs::kDepthSpeedBand || b.graphType == graphs::kDepthVelocityBand;
        a->setEnabled(!single && (perPoint || cellSelected));
        a->setChecked(timeSeries_->HasBand(b.graphType));
    }
    residualContour_->setEnabled(!single);
    residualContour_->setChecked(contour_->Quantity() == tides::band_series::ResidualSpeed);
    const int quantity = contour_->Quantity();
    for (const GraphButton& b : ProfileToolbarButtons()) {
        QAction* a = profileButtons_.at(b.id);
        // With one beam, only the beam-1 velocity, SNR and correlation quantities stay enabled.
        a->setEnabled(!single || b.id == 33010 || b.id == 33014 || b.id == 33019);
        a->setChecked(b.graphType == quantity);
    }
}

bool CChildFrame::HasActiveGraph() const {
    const CPEView* v = ActiveView();
    return v && v->ActiveGraph();
}

void CChildFrame::ExportActiveGraph() {
    if (CPEView* v = ActiveView()) v->ExportGraph();
}

void CChildFrame::PrintActiveGraph() {
    if (CPEView* v = ActiveView()) v->PrintGraph();
}

void CChildFrame::onCurrentButton(int graphType) {
    if (!doc_) return;
    const app::CGraphData& store = doc_->TimeSeries();
    // Types 0 to 5 draw one depth cell and need a cell number; all other types are toggled with
    // cell 0.
    if (graphType >= 0 && graphType <= 5) {
        int cell = contour_->FirstSelectedCell();
        // Several cells: the user names the cell first, every time (Cancel adds nothing); the
        // band of that cell comes or goes.
        if (store.Cells() > 1) {
            // The dialog suggests 1 with no cell selected. Otherwise it suggests the selected
            // index, plus one unless the first cell is at blanking; for example, index 3 shows 4.
            const int number = cell < 0 ? 1 : (store.FirstCellAtBlanking() ? cell : cell + 1);
            CDepthCellDlg dlg(static_cast<int>(store.Cells()), store.FirstCellAtBlanking(), store.CellSize(),
                              store.Blanking(), store.DepthAxis() ? store.MountingDepth() : 0.0, number, this);
            cell = dlg.Run();
            // On Cancel, UpdateCommandUI resets the check state that the click toggled, since no
            // band changed.
            if (cell < 0) {
                UpdateCommandUI();
                return;
            }
        }
        // A single-cell store skips the dialog; with no cell selected, FirstSelectedCell gives -1
        // and cell 0 is used.
        timeSeries_->ToggleBand(graphType, std::max(cell, 0), contour_->CellSelections());
    } else {
        timeSeries_->ToggleBand(graphType, 0, contour_->CellSelections());
    }
    UpdateCommandUI();
}

void CChildFrame::ApplyTideSettings(const tides::BandSettings& settings, bool show) {
    if (!doc_) return;
    timeSeries_->SetTideSettings(settings);
    contour_->SetTideSettings(settings);
    if (show && !singleBeam()) {
        // Each band is added only when missing, because ToggleBand on a shown band would remove
        // it.
        if (!timeSeries_->HasBand(graphs::kDepthSpeedBand))
            timeSeries_->ToggleBand(graphs::kDepthSpeedBand, 0, contour_->CellSelections());
        if (contour_->CellSelectionCount() > 0 && !timeSeries_->HasBand(graphs::kResidualSpeedBand))
            timeSeries_->ToggleBand(graphs::kResidualSpeedBand, 0, contour_->CellSelections());
        tsDock_->show();
        tsDock_->raise();
    }
    UpdateCommandUI();
}

void CChildFrame::onProfileButton(int series) {
    // The contour and profile views always share the quantity; the queued signal rebuilds the
    // profile band for it.
    contour_->SetQuantity(series);
    profile_->SetQuantity(series);
    emit timeSelectionsChanged();
    UpdateCommandUI();
}

// ---------------------------------------------------------------------------------------------
// Messages

void CChildFrame::onContourRanges(double xMin, double xMax, double yMin, double yMax) {
    if (!doc_) return;
    // The contour's update drives the others: its time range goes to the time series, its
    // profile-axis range to the profile.
    timeSeries_->AdoptXRange(xMin, xMax);
    profile_->AdoptYRange(yMin, yMax);
    // Flags of another span, or a restored overlay still without them.
    if (!qcResults_ || qcResults_->points != static_cast<std::size_t>(doc_->PointCount())) refreshQualityControl();
}

void CChildFrame::NavigateTo(int point) {
    if (!doc_) return;
    // As with the Next command, a true result from SetPosition stops playback.
    if (doc_->SetPosition(point)) stopPlayback();
    afterNavigation();
}

void CChildFrame::onNavigate(int point) { NavigateTo(point); }

void CChildFrame::onCellSelections() {
    if (!doc_) return;
    // The cell bands are rebuilt from the contour's selections, then filled, with raw pings while
    // their pane is shown.
    timeSeries_->RebuildCellBands(contour_->CellSelections());
    timeSeries_->RefreshData(rawPingsShown_);
    UpdateCommandUI();
}

void CChildFrame::onTimeSelections() {
    if (!doc_) return;
    profile_->RebuildProfileBand(contour_->TimeSelections());
    profile_->RefreshData();
    // Raw pings follow the time selection, so they are read again and both ping-dependent views
    // are redrawn.
    if (rawPingsShown_) {
        doc_->ReadRawPings();
        timeSeries_->RefreshData(true);
        pingsContour_->OnUpdate(nullptr, 1);
    }
    UpdateCommandUI();
}

void CChildFrame::onProfileChanged() {
    if (!doc_) return;
    profile_->RebuildProfileBand(contour_->TimeSelections());
    profile_->RefreshData();
}

void CChildFrame::afterNavigation() {
    if (!doc_) return;
    const int position = doc_->Position();
    contour_->MovePositionMarker(position);
    profile_->ShowPosition(position);
    // A position change counts as a time-selection change, so the profile band follows the marker
    // once the queued signal runs.
    emit timeSelectionsChanged();
    emit positionChanged(position);
}

void CChildFrame::stopPlayback() {
    timer_.stop();
    playback_ = Stopped;
    // The position is rewound only while a document is attached.
    if (doc_) doc_->SetPosition(app::CContTSDoc::First);
}

void CChildFrame::PlaybackTick() {
    // Long work pumps the event loop; the timer waits for it to finish.
    if (!doc_ || main_.Busy()) return;
    // Each tick is one Next command, which stops the timer at the end.
    OnCommand(ID_PLAY_NEXT);
}

void CChildFrame::toggleRawPings() {
    if (!doc_) return;
    // Turning on needs more than one ping per ensemble; otherwise a press leaves the pings off.
    const bool on = !rawPingsShown_ && doc_->PingsPerEnsembleSeen() > 1;
    rawPingsShown_ = on;
    // The document keeps the same flag as 1 or 0.
    doc_->rawPings = on ? 1 : 0;
    if (on) {
        doc_->ReadRawPings();
        // The pings view gets its graph only on first use.
        if (pingsContour_->GraphCount() == 0) pingsContour_->CreateInitialGraph();
        pingsDock_->show();
        pingsDock_->raise();
        pingsContour_->OnUpdate(nullptr, 1);
    } else {
        pingsDock_->close();
        profileDock_->raise();
    }
    // The time series is refilled either way, with or without the ping data.
    timeSeries_->RefreshData(on);
}

graphs::WindowGraphs CChildFrame::SavedGraphs() const {
    graphs::WindowGraphs w;
    w.contour = contour_->ContourGraph();
    w.contourQuantity = contour_->Quantity();
    w.timeSeries = timeSeries_->TimeSeriesGraphs();
    w.profiles = profile_->ProfileGraphs();
    return w;
}

void CChildFrame::AdoptRestored(graphs::RestoredWindow window) {
    // A restored window without a contour graph leaves the current contour graph and quantity in
    // place.
    if (window.contour) contour_->AdoptRestored(std::move(window.contour), window.contourQuantity);
    timeSeries_->AdoptRestored(std::move(window.timeSeries));
    profile_->AdoptRestored(std::move(window.profiles));
    // Quality-control flags are computed again for the restored data, and the buttons are then
    // matched to the restored bands.
    refreshQualityControl();
    UpdateCommandUI();
}

namespace {
// This version is stored with the layout; restoreState refuses a layout saved under another
// version, and the default pane sizes apply instead.
constexpr int kLayoutVersion = 1;
}

// A default-constructed QSettings uses the organisation and application names set by
// SetProgramIdentity.
void CChildFrame::SaveLayout() const { QSettings().setValue(QString::fromLatin1(kLayoutKey), saveState(kLayoutVersion)); }

void CChildFrame::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Only the first show applies a layout, so later shows keep what the user arranged.
    if (sized_) return;
    sized_ = true;
    const QByteArray layout = QSettings().value(QString::fromLatin1(kLayoutKey)).toByteArray();
    if (!layout.isEmpty() && restoreState(layout, kLayoutVersion)) {
        // The raw-pings pane opens only with the pings.
        if (!rawPingsShown_) pingsDock_->close();
        return;
    }
    // Panes: the time series half the main window high, the profile 330 pixels wide.
    resizeDocks({tsDock_}, {std::max(210, main_.height() / 2)}, Qt::Vertical);
    resizeDocks({profileDock_}, {330}, Qt::Horizontal);
}

void CChildFrame::closeEvent(QCloseEvent* e) {
    // Closed by the user (not with its document): its layout is the one to keep.
    if (!closingFromDocument_ && sized_) SaveLayout();
    timer_.stop();
    // Playback stops on close but the position is kept.
    playback_ = Stopped;
    QMainWindow::closeEvent(e);
    // The window leaves its document's list now; the widget itself goes a little later.
    main_.ChildFrameClosing(this);
}

} // namespace gui
