#pragma once
// The "Data validation" dialog: the application's warning levels.
#include <QDialog>

class QSpinBox;

namespace app {
class CVeskerGUIApp;
}

namespace gui {

// "Data validation": the application's four warning levels (the SNR field is hidden).
class CDataValidationDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDataValidationDlg(app::CVeskerGUIApp& app, QWidget* parent = nullptr);

    QSpinBox* ChecksumEdit() const { return checksum_; }
    QSpinBox* SynchEdit() const { return synch_; }
    QSpinBox* TimeGapEdit() const { return timeGap_; }
    QSpinBox* SnrEdit() const { return snr_; }

public slots:
    void accept() override;   // copies the four values back

private:
    app::CVeskerGUIApp& app_;
    QSpinBox* checksum_;
    QSpinBox* synch_;
    QSpinBox* timeGap_;
    QSpinBox* snr_;
};

} // namespace gui
