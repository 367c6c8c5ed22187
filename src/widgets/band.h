#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

namespace Ui {
class Band;
}

namespace widgets {

// Band selector: a combo of the band names, preceded by "Auto" while auto is enabled. While
// "Auto" is chosen, the label beside the combo names the band in use.
class Band : public QWidget {
    Q_OBJECT
  public:
    static inline const QString AUTO = QStringLiteral("Auto");

    explicit Band(QWidget* parent = nullptr);
    ~Band() override;

    // The combo's text: "Auto", a band name, or empty while the combo has no entries or the
    // band in use is unknown.
    QString band() const;
    // Precondition: `name` is in bands() (PreconditionError otherwise). Records it as the band
    // in use; the combo moves to it unless it shows "Auto". No value: the band in use is
    // unknown; beside "Auto" the label shows "?", otherwise the combo shows nothing until a
    // band is set or chosen.
    void set_band(const std::optional<QString>& name);

    QStringList bands() const { return bands_; }
    // Precondition: "Auto" is not among the names.
    void set_bands(const QStringList& bands);

    bool auto_enabled() const { return auto_enabled_; }
    void set_auto_enabled(bool enabled);

    // Precondition: auto enabled. Chooses "Auto".
    void select_auto();
    // Selects the entry of that text ("Auto" or a listed band) as the operator would; false,
    // selection unchanged, when there is none.
    bool select(const QString& text);

    std::unique_ptr<Ui::Band> ui;

  private:
    void refresh_display();

    bool auto_enabled_ = false;
    std::optional<QString> current_band_;
    bool unknown_ = false;  // the band in use could not be read
    QStringList bands_;
};

}  // namespace widgets
