#pragma once
// "Deployment" dialog: the data set's deployment record (station, position, depths, magnetic
// declination, platform, creator, publisher, licence ...). Every value is checked when the
// dialog is accepted; a refused value is named in a message and gets the focus.
#include <QDialog>
#include <QString>
#include <map>
#include <string>

#include "deployment/deployment.h"

class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace gui {

class CDeploymentDlg : public QDialog {
    Q_OBJECT
public:
    // `compassOffset`: the processing settings' compass offset (degrees), shown beside the
    // declination; `sidecar`: the file the record is kept in, shown at the foot.
    CDeploymentDlg(const deployment::Record& record, double compassOffset, const QString& sidecar,
                   QWidget* parent = nullptr);

    // The record as accepted (unknown keys of the original kept).
    const deployment::Record& Record() const { return record_; }

    // The editor of a key (tests, screenshots): a QLineEdit, QComboBox or QPlainTextEdit.
    QWidget* Editor(const std::string& key) const;

    void accept() override;

private:
    QString text(const std::string& key) const;
    void setText(const std::string& key, const QString& value);
    void updatePositionEcho();
    // Building the dialog: one row per key of the record, then the boxes laid out.
    void addRow(QFormLayout& form, const deployment::KeyInfo& k, double compassOffset);
    void addDepthRow(QFormLayout& form);
    QWidget* makeEditor(const deployment::KeyInfo& k);
    void addPositionEcho(QFormLayout& form, const std::string& key, QLineEdit* editor);
    void addCompassOffsetNote(QFormLayout& form, double compassOffset);
    void arrange(std::map<std::string, QGroupBox*>& boxes, const QString& sidecar);

    deployment::Record record_;
    std::map<std::string, QWidget*> editors_;
    QComboBox* depthKind_ = nullptr;     // instrument depth or height above the bottom
    QLineEdit* depth_ = nullptr;
    QLabel* latitudeEcho_ = nullptr;
    QLabel* longitudeEcho_ = nullptr;
};

} // namespace gui
