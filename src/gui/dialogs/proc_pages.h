#pragma once
// The pages of the settings sheets. Each page loads its controls from the sheet's working copy
// and stores them back; a page whose values do not convert shows the conversion message and
// refuses to store.
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include "app/view_settings.h"
#include "processing/prof_proc_param.h"

class QCheckBox;
class QRadioButton;

namespace gui {

// Conversion of the numeric edits with the standard messages.
inline constexpr const char* kEnterNumberText = "Please enter a number.";
inline constexpr const char* kEnterIntegerText = "Please enter an integer.";
// "Please enter an integer between 0 and 32768."
std::string IntegerRangeText(int lo, int hi);

class CPropertyPage : public QWidget {
    Q_OBJECT
public:
    CPropertyPage(const QString& caption, QWidget* parent = nullptr) : QWidget(parent), caption_(caption) {}
    const QString& Caption() const { return caption_; }
    // Working copy → controls.
    virtual void LoadControls() = 0;
    // Controls → working copy; false (after the message, with the focus on the field) when a
    // value does not convert.
    virtual bool StoreControls() = 0;
    bool Modified() const { return modified_; }
    void SetModified(bool m = true) { modified_ = m; }

protected:
    // Marks the page modified on every edit of these controls.
    void watch(QLineEdit* e);
    void watch(QCheckBox* c);
    void watch(QRadioButton* r);
    // Number fields: false with the standard message when the text does not convert.
    static bool readDouble(QLineEdit* e, double& out);
    static bool readInt(QLineEdit* e, int& out);
    static bool readIntInRange(QLineEdit* e, int lo, int hi, int& out);
    bool loading_ = false;

private:
    QString caption_;
    bool modified_ = false;
};

// "Averaging"
class CProcAvgPpg : public CPropertyPage {
    Q_OBJECT
public:
    CProcAvgPpg(app::CViewSettings& vs, QWidget* parent = nullptr);
    void LoadControls() override;
    bool StoreControls() override;
    QRadioButton* modeRadio[4];     // samples, hourly, daily, h/m/s
    QLineEdit* samplesEdit;
    QLineEdit* hoursEdit;
    QLineEdit* minutesEdit;
    QLineEdit* secondsEdit;
    QCheckBox* gapsCheck;

private:
    app::CViewSettings& vs_;
};

// "Analog Inputs"
class CProcAnalogInPpg : public CPropertyPage {
    Q_OBJECT
public:
    CProcAnalogInPpg(app::CViewSettings& vs, QWidget* parent = nullptr);
    void LoadControls() override;
    bool StoreControls() override;
    QLineEdit* scale1Edit;
    QLineEdit* scale2Edit;

private:
    app::CViewSettings& vs_;
};

// "Current Data Quality Control"
class CProcCurrentPpg : public CPropertyPage {
    Q_OBJECT
public:
    CProcCurrentPpg(processing::CProfProcParam& param, QWidget* parent = nullptr);
    void LoadControls() override;
    bool StoreControls() override;
    QRadioButton* beamRadio[5];     // "Use &all beams", "Reject beam &1" … "&4"
    QCheckBox* sideLobeCheck;
    QLineEdit* sideLobeEdit;
    QRadioButton* surfaceRadio;
    QRadioButton* bottomRadio;
    QCheckBox* tiltCheck;
    QCheckBox* snrCheck;
    QLineEdit* snrEdit;
    QCheckBox* echoCheck;
    QLineEdit* echoEdit;
    QCheckBox* variationCheck;
    QLineEdit* variationEdit;
    QCheckBox* correlationCheck;
    QLineEdit* correlationEdit;
    QLineEdit* compassEdit;
    QLineEdit* pressureEdit;

private:
    void compassEdited();
    bool eventFilter(QObject* o, QEvent* e) override;
    processing::CProfProcParam& param_;
    bool storing_ = false;
};

// "Playback Control"
class CProcPlaybackPpg : public CPropertyPage {
    Q_OBJECT
public:
    static constexpr int kMaxValue = 32768;
    CProcPlaybackPpg(app::CViewSettings& vs, QWidget* parent = nullptr);
    void LoadControls() override;
    bool StoreControls() override;
    QLineEdit* rateEdit;
    QLineEdit* intervalEdit;

private:
    app::CViewSettings& vs_;
};

// "Profile"
class CProcMountingPpg : public CPropertyPage {
    Q_OBJECT
public:
    CProcMountingPpg(app::CViewSettings& vs, QWidget* parent = nullptr);
    void LoadControls() override;
    bool StoreControls() override;
    QLineEdit* depthEdit;
    QCheckBox* depthAxisCheck;
    QCheckBox* downCheck;

private:
    app::CViewSettings& vs_;
};

} // namespace gui
