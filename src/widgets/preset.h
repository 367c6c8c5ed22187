/*
 * Declares a group box that exposes its form and turns each instrument's preset button click into
 * a separate signal.
 */
#pragma once

#include <QGroupBox>
#include <memory>

namespace Ui {
class Preset;
}

namespace widgets {

// One preset button per instrument.
class Preset : public QGroupBox {
    Q_OBJECT
  public:
    explicit Preset(QWidget* parent = nullptr);
    ~Preset() override;

    std::unique_ptr<Ui::Preset> ui;

  signals:
    void if_preset_clicked();
    void lo_preset_clicked();
    void xmu_preset_clicked();
};

}  // namespace widgets
