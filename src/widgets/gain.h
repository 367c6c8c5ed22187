#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

namespace Ui {
class Gain;
}

namespace widgets {

// Gain-state selector with the converter's gain in dB beside it.
class Gain : public QWidget {
    Q_OBJECT
  public:
    explicit Gain(QWidget* parent = nullptr);
    ~Gain() override;

    // The selected entry's text; empty while the state is unknown.
    QString state() const;
    // Selects the entry with that text; a text that matches no entry changes nothing. No
    // value: unknown, no entry selected until one is set or chosen.
    void set_state(const std::optional<QString>& state);

    QStringList states() const { return states_; }
    // Replaces the entries; the first becomes selected.
    void set_states(const QStringList& states);

    std::optional<double> value_dB() const;
    void set_value_dB(std::optional<double> value);

    std::unique_ptr<Ui::Gain> ui;

  private:
    QStringList states_;
};

}  // namespace widgets
