/*
 * Holds the one table of every menu and toolbar command, with its text, tip, shortcut, icon and
 * whether it can be checked, plus the ordered command lists of the two toolbars. Each list is a
 * function-local static, built on the first call and kept for the rest of the program, so pointers
 * and references into it stay valid. FindCommand and MenuText read entries of the table. The
 * toolbar lists hold only identifiers, so whoever builds a toolbar looks each one up with
 * FindCommand to get its text and icon.
 */
#include "gui/frame/commands.h"

namespace gui {

// Fields in each entry follow CommandInfo's order: id, menu text, tip, shortcut, icon name,
// checkable. An empty icon means the command has no picture. Several commands share one icon, such
// as "validation" for both Data Validation and Quality control, "start" for both Start entries and
// "web" for the three web pages.
const std::vector<CommandInfo>& CommandTable() {
    // Built once, on the first call. The C++ rules for a static local make that first
    // initialisation happen once even if two threads call in together. ID_FILE_MRU_FIRST and
    // ID_PANE_RAW_PINGS have no entry here, so FindCommand returns null for them.
    static const std::vector<CommandInfo> table = {
        {ID_FILE_NEW, "&New Workspace\tCtrl+N", "New Workspace", "Ctrl+N", "new", false},
        {ID_FILE_OPEN, "&Open Workspace...\tCtrl+O", "Open Workspace", "Ctrl+O", "open", false},
        {ID_FILE_SAVE_WORKSPACE, "&Save Workspace\tCtrl+S", "Save Workspace", "Ctrl+S", "save", false},
        {ID_FILE_SAVE_WORKSPACE_AS, "Save Workspace &As...", "Save Workspace As", "", "saveas", false},
        {ID_FILE_OPEN_DATA, "Open &Data File...", "Open Data File", "", "opendata", false},
        {ID_FILE_LOAD_PLAN, "Load Measurement P&lan...", "Load Measurement Plan", "", "loadplan", false},
        {ID_DATA_VALIDATION, "Data &Validation...", "Data Validation", "", "validation", false},
        {ID_FILE_EXPORT_GRAPH, "&Export Graph Data...", "Export Graph Data", "", "exportgraph", false},
        {ID_FILE_EXPORT_RAW, "Export Ra&w Data...", "Export Raw Data", "", "exportraw", false},
        {ID_FILE_EXPORT_PROCESSED, "Expor&t Processed Data...", "Export Processed Data", "", "exportproc", false},
        {ID_FILE_EXPORT_NETCDF, "Export Net&CDF...", "Export NetCDF", "", "exportnetcdf", false},
        {ID_FILE_DEPLOYMENT, "Deplo&yment...", "Deployment", "", "", false},
        {ID_FILE_PRINT_SETUP, "P&rint Setup...", "Print Setup", "", "printsetup", false},
        {ID_FILE_PRINT, "&Print...\tCtrl+P", "Print", "Ctrl+P", "print", false},
        {ID_APP_EXIT, "E&xit", "Exit", "", "exit", false},
        {ID_PROC_SETTINGS, "&Settings...", "Processing Settings", "", "procsettings", false},
        {ID_PROC_START, "S&tart", "Start Processing", "", "start", false},
        {ID_PROC_START_TB, "Preview", "Initial data processing", "", "start", false},
        {ID_QUALITY_CONTROL, "&Quality control (QARTOD)...", "Quality control (QARTOD)", "", "validation", false},
        {ID_VIEW_SETTINGS, "&View Settings...", "View Settings", "", "viewsettings", false},
        {ID_SHOW_DATA_GAPS, "Show data &gaps", "Show data gaps", "", "gaps", true},
        {ID_STARTUP_DIALOG, "Startup &Dialog...", "Startup Dialog", "", "startup", true},
        {ID_HELP_CONTENTS, "&Contents and Index\tF1", "Help Contents", "F1", "help", false},
        {ID_HELP_SEARCH, "Display &Search", "Display Search", "", "search", false},
        {ID_HELP_CONTEXT, "&What's This?\tShift+F1", "Help", "Shift+F1", "help", false},
        {ID_ONLINE_SUPPORT, "Online Support", "Online Support", "", "web", false},
        {ID_FAQ, "Quillmere &FAQ", "Quillmere FAQ", "", "web", false},
        {ID_HOME_PAGE, "Quillmere &Home Page", "Quillmere Home Page", "", "web", false},
        {ID_TECH_SUPPORT, "Technical &Support...", "Technical Support", "", "mail", false},
        {ID_RELEASE_NOTES, "&Release Notes", "Release Notes", "", "notes", false},
        {ID_TIP_OF_THE_DAY, "Tip of the Day", "Tip of the Day", "", "tip", false},
        {ID_APP_ABOUT, "&About Vesker...", "About", "", "about", false},
        {ID_SHOW_TABS, "&Show Tabs", "Show Tabs", "", "tabs", true},
        {ID_HIDE_TABS, "Hide Tabs", "Hide Tabs", "", "", false},
        {ID_ALIGN_TOP, "Align Top", "Align Top", "", "", true},
        {ID_ALIGN_BOTTOM, "Align Bottom", "Align Bottom", "", "", true},
        {ID_ALIGN_LEFT, "Align Left", "Align Left", "", "", true},
        {ID_ALIGN_RIGHT, "Align Right", "Align Right", "", "", true},
        {ID_ACTIVATE_VIEW, "&Activate View", "Activate View", "", "", false},
        {ID_CLOSE_DOCUMENT, "Close Document", "Close Document", "", "", false},
        {ID_AUTO_HIDE_ALL, "A&uto Hide All", "Auto Hide All", "", "autohide", false},
        {ID_WINDOW_NEW, "&New Window", "New Window", "", "newwindow", false},
        {ID_MORE_WINDOWS, "More Windows...", "More Windows", "", "windows", false},
        {ID_THEME_2000, "Office 2000", "Office 2000", "", "", true},
        {ID_THEME_2003, "Office 2003", "Office 2003", "", "", true},
        {ID_THEME_XP, "Native XP", "Native XP", "", "", true},
        {ID_CUSTOMIZE, "Customize...", "Customize", "", "customize", false},
        {ID_VIEW_PROPERTIES, "&Properties", "Properties", "", "properties", true},
        {ID_VIEW_HELP_PANE, "&Help", "Help", "", "help", true},
        {ID_VIEW_TOOLBAR, "&Toolbar", "Toolbar", "", "", true},
        {ID_VIEW_STATUS_BAR, "&Status Bar", "Status Bar", "", "", true},
        {ID_ZOOM_OUT, "&Zoom Out", "Zoom Out", "", "zoomout", false},
        {ID_REFRESH, "&Refresh Window\tF5", "Refresh Window", "F5", "refresh", false},
        {ID_PLAY_STOP, "Stop", "Stop", "", "stop", true},
        {ID_PLAY_FIRST, "&First", "First", "", "first", false},
        {ID_PLAY_PREVIOUS, "&Previous", "Previous", "", "previous", false},
        {ID_PLAY_PLAY, "P&lay", "Play", "", "play", true},
        {ID_PLAY_PAUSE, "P&ause", "Pause", "", "pause", true},
        {ID_PLAY_NEXT, "&Next", "Next", "", "next", false},
        {ID_PLAY_LAST, "La&st", "Last", "", "last", false},
        {ID_SELECT_PROFILE, "Select P&rofile", "Select Profile", "", "selprofile", true},
        {ID_SELECT_TIMESERIES, "Select &Timeseries", "Select Timeseries", "", "seltimeseries", true},
        {ID_CLEAR_PROFILES, "&Clear Profile Graphs", "Clear Profile Graphs", "", "clearprofile", false},
        {ID_CLEAR_TIMESERIES, "Clear Time&series Graphs", "Clear Timeseries Graphs", "", "cleartimeseries", false},
        {ID_SHOW_RAW_PINGS, "Show Ra&w Pings", "Show Raw Pings", "", "rawpings", true},
        {ID_PANE_TIMESERIES, "&Timeseries", "Timeseries", "", "", true},
        {ID_PANE_PROFILE, "&Profile", "Profile", "", "", true},
    };
    return table;
}

// Linear scan in table order that returns the first entry with this id. The pointer aims into the
// static table and so stays valid until the program ends. Null means the id has no entry, for
// example ID_PANE_RAW_PINGS.
const CommandInfo* FindCommand(int id) {
    for (const CommandInfo& c : CommandTable())
        if (c.id == id) return &c;
    return nullptr;
}

// The text is read as UTF-8, and everything from the first tab onwards is dropped. The "&"
// mnemonic is kept.
QString MenuText(const CommandInfo& c) {
    const QString t = QString::fromUtf8(c.text);
    const qsizetype tab = t.indexOf('\t');
    // "&Print...\tCtrl+P" has its tab at index 8, so left(8) gives "&Print...". "E&xit" has no tab
    // (indexOf gives -1) and comes back whole.
    return tab < 0 ? t : t.left(tab);
}

// Buttons of the "Standard" toolbar in the order shown, which differs from the table's order.
// Every id listed here has an entry in CommandTable, so a FindCommand lookup for any of them finds
// one.
const std::vector<int>& StandardToolbar() {
    static const std::vector<int> ids = {
        ID_FILE_NEW,      ID_FILE_OPEN,   ID_FILE_SAVE_WORKSPACE, ID_FILE_OPEN_DATA, ID_FILE_LOAD_PLAN,
        ID_VIEW_SETTINGS, ID_PROC_SETTINGS, ID_PROC_START,      ID_HELP_CONTENTS,  ID_SHOW_TABS,
        ID_MORE_WINDOWS,  ID_FILE_PRINT,  ID_HELP_SEARCH,         ID_APP_ABOUT,      ID_ZOOM_OUT,
        ID_SHOW_DATA_GAPS};
    return ids;
}

// Buttons of the "Data" toolbar: the playback steps, then the selection and clearing of graphs,
// then raw pings. ID_PLAY_STOP is in the table but not in this list. Every id listed has a table
// entry.
const std::vector<int>& DataToolbar() {
    static const std::vector<int> ids = {ID_PLAY_FIRST,     ID_PLAY_PREVIOUS,     ID_PLAY_PLAY,
                                         ID_PLAY_PAUSE,     ID_PLAY_NEXT,         ID_PLAY_LAST,
                                         ID_SELECT_PROFILE, ID_SELECT_TIMESERIES, ID_CLEAR_PROFILES,
                                         ID_CLEAR_TIMESERIES, ID_SHOW_RAW_PINGS};
    return ids;
}

} // namespace gui
