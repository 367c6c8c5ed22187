#pragma once

#include <QGroupBox>
#include <QString>
#include <memory>
#include <optional>

namespace Ui {
class Firmware;
}

namespace widgets {

// The converter's firmware version.
class Firmware : public QGroupBox {
    Q_OBJECT
  public:
    explicit Firmware(QWidget* parent = nullptr);
    ~Firmware() override;

    QString version() const;
    // No value or an empty text empties the field.
    void set_version(const std::optional<QString>& version);

    std::unique_ptr<Ui::Firmware> ui;
};

}  // namespace widgets
