#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace Ui {
class IQSwap;
}

namespace widgets {

// IQ-swap selector: "On", "Off", preceded by "Auto" while auto is enabled. While "Auto" is
// chosen, the label beside the combo shows the state in use, once one is recorded.
class IQSwap : public QWidget {
    Q_OBJECT
  public:
    static inline const QString AUTO = QStringLiteral("Auto");
    static inline const QString ON = QStringLiteral("On");
    static inline const QString OFF = QStringLiteral("Off");

    explicit IQSwap(QWidget* parent = nullptr);
    ~IQSwap() override;

    // The combo's text: "Auto", "On" or "Off"; empty while the state in use is unknown.
    QString state() const;
    // Precondition: "On" or "Off" (PreconditionError otherwise). Records it as the state in
    // use; the combo moves to it unless it shows "Auto". No value: the state in use is
    // unknown; beside "Auto" the label shows "?", otherwise the combo shows nothing until a
    // state is set or chosen.
    void set_state(const std::optional<QString>& state);
    // No state in use to tell (no converter connected): the label beside "Auto" shows nothing.
    void forget_state();

    bool auto_enabled() const { return auto_enabled_; }
    void set_auto_enabled(bool enabled);

    bool is_auto() const;
    // Precondition: auto enabled. Chooses "Auto".
    void select_auto();
    // Selects the entry of that text ("Auto", "On" or "Off") as the operator would; false,
    // selection unchanged, when there is none.
    bool select(const QString& text);

    std::unique_ptr<Ui::IQSwap> ui;

  private:
    void rebuild_entries(std::optional<QString> select);
    void update_label();
    void refresh_display();

    bool auto_enabled_ = false;
    std::optional<QString> current_state_;
    bool unknown_ = false;  // the state in use could not be read
};

}  // namespace widgets
