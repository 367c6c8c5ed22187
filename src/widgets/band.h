#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;

namespace Ui {
class Band;
}

namespace widgets {

// The role of a band's text in a band combo's list: its name and range, "2 (24 GHz – 28.5 GHz)".
// The item's own text stays the band name, which is what the combo gives as its selection.
inline constexpr int kBandLabelRole = Qt::UserRole + 1;
// Makes `combo`'s list show each item's kBandLabelRole text where it has one.
void show_band_labels(QComboBox* combo);
// The combo's entries: `entries` as the item texts, and beside each band name its label from
// `labels` (same order as `names`; none when it is shorter) as kBandLabelRole and tool tip.
void set_band_items(QComboBox* combo, const QStringList& entries, const QStringList& names,
                    const QStringList& labels);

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
    // No band in use to tell (no converter connected): the label beside "Auto" shows nothing.
    void forget_band();

    QStringList bands() const { return bands_; }
    // Precondition: "Auto" is not among the names. `labels`, when given, are what the list shows
    // of each band, its name and range ("2 (24 GHz – 28.5 GHz)"), in the order of the names.
    void set_bands(const QStringList& bands, const QStringList& labels = {});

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
    QStringList labels_;
};

}  // namespace widgets
