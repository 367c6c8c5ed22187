#pragma once

#include <QGroupBox>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Ui {
class ExternalCorrections;
}

namespace widgets {

// The Touchstone files of the three cable corrections and the output correction's CSV file,
// each with its "Load" button; under the output correction its points, and "Measure output
// correction..." (with a power sensor).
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
    // The output correction's points, as shown under it: its frequency and correction texts.
    void set_correction_points(const std::vector<std::pair<QString, QString>>& points);
    // One more point at the end, as a measurement takes it.
    void add_correction_point(const QString& frequency, const QString& correction);
    int correction_point_count() const;
    // "Measure output correction..." needs a power sensor.
    void set_sensor_connected(bool connected);

    std::unique_ptr<Ui::ExternalCorrections> ui;

  signals:
    void load_if_clicked();
    void load_lo_clicked();
    void load_xmu_clicked();
    void load_output_correction_clicked();
    // Measures over the Sweep tab's range, as its own button does.
    void measure_output_correction_clicked();
};

}  // namespace widgets
