#pragma once
// Command identifiers of the program's menus and toolbars, and the table of their texts,
// shortcuts and icons.
#include <QString>
#include <vector>

namespace gui {

enum CommandId : int {
    // Application
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_SAVE_WORKSPACE = 32841,
    ID_FILE_SAVE_WORKSPACE_AS = 32842,
    ID_FILE_OPEN_DATA = 32927,
    ID_FILE_LOAD_PLAN = 33134,
    ID_DATA_VALIDATION = 32896,
    ID_FILE_EXPORT_GRAPH = 32840,
    ID_FILE_EXPORT_RAW = 33096,
    ID_FILE_EXPORT_PROCESSED = 33092,
    ID_FILE_EXPORT_NETCDF = 33200,   // our own: the loaded data as NetCDF-4/CF
    ID_FILE_DEPLOYMENT = 33231,      // our own: the data set's deployment record
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_APP_EXIT = 57665,
    ID_FILE_MRU_FIRST = 57616,
    ID_PROC_SETTINGS = 32876,
    ID_PROC_START = 32862,
    ID_PROC_START_TB = 32884,
    ID_QUALITY_CONTROL = 33210,   // our own: QARTOD tests of the active document
    ID_VIEW_SETTINGS = 32908,
    ID_SHOW_DATA_GAPS = 33127,
    ID_STARTUP_DIALOG = 32898,
    ID_HELP_CONTENTS = 32856,
    ID_HELP_SEARCH = 33140,
    ID_HELP_CONTEXT = 57669,
    ID_ONLINE_SUPPORT = 32844,
    ID_FAQ = 32846,
    ID_HOME_PAGE = 32845,
    ID_TECH_SUPPORT = 32900,
    ID_RELEASE_NOTES = 33105,
    ID_TIP_OF_THE_DAY = 32771,
    ID_APP_ABOUT = 57664,
    // Main frame
    ID_SHOW_TABS = 32932,
    ID_HIDE_TABS = 32939,
    ID_ALIGN_TOP = 32940,
    ID_ALIGN_BOTTOM = 32941,
    ID_ALIGN_LEFT = 32942,
    ID_ALIGN_RIGHT = 32943,
    ID_ACTIVATE_VIEW = 32937,
    ID_CLOSE_DOCUMENT = 32938,
    ID_AUTO_HIDE_ALL = 32818,
    ID_WINDOW_NEW = 57648,
    ID_MORE_WINDOWS = 32822,
    ID_THEME_2000 = 33082,
    ID_THEME_2003 = 33083,
    ID_THEME_XP = 33084,
    ID_CUSTOMIZE = 33085,
    ID_VIEW_PROPERTIES = 32960,
    ID_VIEW_HELP_PANE = 32961,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    // Document window
    ID_ZOOM_OUT = 32950,
    ID_REFRESH = 32852,
    ID_PLAY_STOP = 32914,
    ID_PLAY_FIRST = 32915,
    ID_PLAY_PREVIOUS = 32916,
    ID_PLAY_PLAY = 32917,
    ID_PLAY_PAUSE = 32918,
    ID_PLAY_NEXT = 32919,
    ID_PLAY_LAST = 32920,
    ID_SELECT_PROFILE = 32921,
    ID_SELECT_TIMESERIES = 32922,
    ID_CLEAR_PROFILES = 32923,
    ID_CLEAR_TIMESERIES = 32924,
    ID_SHOW_RAW_PINGS = 32925,
    ID_PANE_TIMESERIES = 32792,
    ID_PANE_PROFILE = 32793,
    ID_PANE_RAW_PINGS = 32794,
};

struct CommandInfo {
    int id;
    const char* text;       // menu text (with "&" and, after "\t", the shortcut shown)
    const char* tip;        // toolbar tip
    const char* shortcut;   // key sequence, or empty
    const char* icon;       // resource name below ":/icons/", or empty
    bool checkable;
};

// Every command of the main frame and of the document windows.
const std::vector<CommandInfo>& CommandTable();
const CommandInfo* FindCommand(int id);

// Menu text without its "\t…" shortcut part.
QString MenuText(const CommandInfo& c);

// Toolbar "Standard" and "Data", in order.
const std::vector<int>& StandardToolbar();
const std::vector<int>& DataToolbar();

} // namespace gui
