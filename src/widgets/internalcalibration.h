#pragma once

#include <QGroupBox>
#include <memory>

namespace Ui {
class InternalCalibration;
}

namespace widgets {

// The "Download" button that saves the converter's factory calibration data.
class InternalCalibration : public QGroupBox {
    Q_OBJECT
  public:
    explicit InternalCalibration(QWidget* parent = nullptr);
    ~InternalCalibration() override;

    std::unique_ptr<Ui::InternalCalibration> ui;

  signals:
    void download_clicked();
};

}  // namespace widgets
