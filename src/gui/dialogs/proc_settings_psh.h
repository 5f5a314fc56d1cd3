#pragma once
// The settings sheets: processing (quality-control page) and view settings.
#include <QDialog>

#include "app/view_settings.h"
#include "processing/prof_proc_param.h"

class QPushButton;
class QTabWidget;

namespace app {
class CContTSDoc;
class CVeskerGUIApp;
}

namespace gui {

// Settings sheets. One class for both: the processing sheet (page set 4) and the view-settings
// sheet (page set 51 = averaging 1, analog inputs 2, playback 0x10, profile 0x20). Modeless;
// created hidden at start-up and kept for the life of the program.
class CPropertyPage;
class CProcAvgPpg;
class CProcAnalogInPpg;
class CProcCurrentPpg;
class CProcPlaybackPpg;
class CProcMountingPpg;

class CProcSettingsPsh : public QDialog {
    Q_OBJECT
public:
    enum PageFlag { Averaging = 1, AnalogInputs = 2, CurrentQC = 4, Playback = 0x10, Profile = 0x20 };

    // `flags` is the first page set (4 or 1); the pages appear with the first Reconfigure.
    CProcSettingsPsh(app::CVeskerGUIApp& app, int flags, QWidget* owner = nullptr);
    ~CProcSettingsPsh() override;

    // Rebuilds the pages for `target` with a page set (4: processing, 51: view settings) and
    // retitles the sheet. Does not show it.
    void Reconfigure(app::CContTSDoc& target, int flags);
    // The target is about to be destroyed: forget it and hide the sheet.
    void DocumentClosing(app::CContTSDoc* doc);
    // Makes the first page current.
    void ActivateFirstPage();

    app::CContTSDoc* Target() const { return target_; }
    int Flags() const { return flags_; }
    QTabWidget* Pages() const { return tabs_; }
    QPushButton* ApplyButton() const { return applyButton_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QPushButton* HelpButton() const { return helpButton_; }
    CProcAvgPpg* AveragingPage() const { return avg_; }
    CProcAnalogInPpg* AnalogPage() const { return analog_; }
    CProcCurrentPpg* CurrentPage() const { return current_; }
    CProcPlaybackPpg* PlaybackPage() const { return playback_; }
    CProcMountingPpg* ProfilePage() const { return mounting_; }
    const processing::CProfProcParam& ParamCopy() const { return param_; }
    const app::CViewSettings& ViewSettingsCopy() const { return viewSettings_; }

    // Apply ("Process" with the quality-control page), OK and Cancel as the buttons do.
    // False when a page refused its values (it is then current and has shown its message).
    bool Apply(bool process);

signals:
    // The sheet applied its pages; `processed` when a processing run was started.
    void Applied(bool processed);
    // "&Help" or F1.
    void HelpRequested();

private:
    void clearPages();
    void addPage(CPropertyPage* page);
    void onOk();
    void onTabChanged(int index);

    app::CVeskerGUIApp& app_;
    int flags_;
    app::CContTSDoc* target_ = nullptr;
    processing::CProfProcParam param_;
    app::CViewSettings viewSettings_;
    QTabWidget* tabs_;
    int currentTab_ = -1;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QPushButton* applyButton_;
    QPushButton* helpButton_;
    CProcAvgPpg* avg_ = nullptr;
    CProcAnalogInPpg* analog_ = nullptr;
    CProcCurrentPpg* current_ = nullptr;
    CProcPlaybackPpg* playback_ = nullptr;
    CProcMountingPpg* mounting_ = nullptr;
};

} // namespace gui
