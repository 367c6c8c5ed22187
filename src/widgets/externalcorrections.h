#pragma once

#include <QGroupBox>
#include <QString>
#include <memory>
#include <optional>

namespace Ui {
class ExternalCorrections;
}

namespace widgets {

// The Touchstone files of the three cable corrections and the output correction's CSV file,
// each with its "Load" button.
// A file name reads as no value while its field is empty; writing no value empties it.
class ExternalCorrections : public QGroupBox {
    Q_OBJECT
  public:
    explicit ExternalCorrections(QWidget* parent = nullptr);
    ~ExternalCorrections() override;

    std::optional<QString> if_filename() const;
    void set_if_filename(const std::optional<QString>& filename);
    std::optional<QString> lo_filename() const;
    void set_lo_filename(const std::optional<QString>& filename);
    std::optional<QString> xmu_filename() const;
    void set_xmu_filename(const std::optional<QString>& filename);

    void choose_if_filename();
    void choose_lo_filename();
    void choose_xmu_filename();
    // The output correction measured with a power sensor (CSV).
    std::optional<QString> output_correction_filename() const;
    void set_output_correction_filename(const std::optional<QString>& filename);
    void choose_output_correction_filename();

    std::unique_ptr<Ui::ExternalCorrections> ui;

  signals:
    void load_if_clicked();
    void load_lo_clicked();
    void load_xmu_clicked();
    void load_output_correction_clicked();
};

}  // namespace widgets
