#pragma once

#include <QLabel>
#include <optional>

// A label showing a gain in dB (up to four decimals), or nothing.
class dBLabel : public QLabel {
    Q_OBJECT
  public:
    explicit dBLabel(QWidget* parent = nullptr);

    // The number the label shows, or no value while it is empty.
    std::optional<double> value() const;
    void set_value(std::optional<double> value);
};
