#pragma once

#include <QGroupBox>
#include <memory>
#include <optional>

#include "mode.h"

namespace Ui {
class ControlMode;
}

namespace widgets {

// The control-mode panel: one combo box offering every mode's text.
class ControlMode : public QGroupBox {
    Q_OBJECT
  public:
    explicit ControlMode(QWidget* parent = nullptr);
    ~ControlMode() override;

    // The mode whose text the combo shows, or no value.
    std::optional<Mode> mode() const;
    // Selects the mode's entry; fires mode_changed only when the shown text changes.
    void set_mode(Mode mode);

    std::unique_ptr<Ui::ControlMode> ui;

  signals:
    void mode_changed(const QString& text);
};

}  // namespace widgets
