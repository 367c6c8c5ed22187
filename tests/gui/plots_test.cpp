// The Plots tab on the simulated bench: the cable corrections as loaded and cleared, the
// markers at the frequencies an Apply set, the converter's gain at the measured temperature,
// the empty states, zoom and pan, and the export as PNG and CSV.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <map>

#include "controller/controller.h"
#include "controller/file_dialog.h"
#include "controller/guarded.h"
#include "model.h"
#include "number_text.h"
#include "simulated/parameters.h"
#include "support/bench_data.h"
#include "support/gui_bench.h"
#include "ui_externalcorrections.h"
#include "ui_mainwindow.h"
#include "ui_outputsettings.h"
#include "ui_plots.h"
#include "ui_touchstone_widget.h"
#include "units/touchstone_widget.h"
#include "widgets/curve_plot.h"
#include "widgets/externalcorrections.h"
#include "widgets/mainwindow.h"
#include "widgets/outputsettings.h"
#include "widgets/plots.h"

#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_picker.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_text_label.h>

namespace {

// A cable whose loss grows faster than linearly, on an uneven frequency grid: a curve drawn
// through other points, or at other frequencies, shows.
QString write_sloped_cable(const QString& dir, const QString& name) {
    // The option line declares frequencies in GHz and S-parameters as dB/angle pairs, with a
    // 50-ohm reference. Each data line then lists the frequency followed by S11, S21, S12 and S22.
    QString text = QStringLiteral("! sloped cable\n# GHz S DB R 50\n");
    // Twelve unevenly spaced frequencies. The correction tests expect exactly twelve drawn points.
    for (double f : {0.5, 1.0, 2.5, 4.0, 7.0, 12.0, 17.0, 17.5, 25.0, 31.0, 40.0, 50.0}) {
        // S21 in dB is -0.05 f - 0.001 f², with f in GHz. For example, 4 GHz gives -0.2 - 0.016 =
        // -0.216 dB, and 50 GHz gives -2.5 - 2.5 = -5 dB.
        const double s21 = -0.05 * f - 0.001 * f * f;
        // S11 and S22 are -30 dB, S12 is 0 dB and every angle is 0. Only S21 varies with
        // frequency.
        text += QString::fromStdString(number_text(f) + " -30 0 " + number_text(s21) +
                                       " 0 0 0 -30 0\n");
    }
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The text is plain ASCII, so Latin-1 bytes equal the intended file content.
    file.write(text.toLatin1());
    return path;
}

widgets::CurvePlot& corrections_plot(GuiBench& bench) {
    return *bench.view().ui->plots->corrections_plot();
}
widgets::CurvePlot& gain_plot(GuiBench& bench) {
    return *bench.view().ui->plots->gain_plot();
}

QVector<QPointF> samples_of(const QwtPlotCurve* curve) {
    QVector<QPointF> samples;
    // Copies the curve's points in drawing order. dataSize() is unsigned while sample() takes an
    // int, hence the cast.
    for (std::size_t i = 0; i < curve->dataSize(); ++i)
        samples << curve->sample(static_cast<int>(i));
    return samples;
}

// Types the path into a row of the External Corrections panel and presses its "Load"
// (an empty path clears the row).
void load(GuiBench& bench, const QString& row, const QString& path) {
    // Any row name other than "IF" or "LO" selects the XMU chooser and button.
    auto& ui = *bench.view().ui->externalCorrections->ui;
    TouchstoneWidget* chooser = row == "IF"   ? ui.ifCorrection
                                : row == "LO" ? ui.loCorrection
                                              : ui.xmuCorrection;
    // The field is cleared first, so the typed path replaces old text instead of extending it.
    chooser->ui->filename->clear();
    // The path is typed key by key as an operator would. An empty path types nothing, so Load sees
    // an empty field.
    QTest::keyClicks(chooser->ui->filename, path);
    QTest::mouseClick(row == "IF"   ? ui.loadIF
                      : row == "LO" ? ui.loadLO
                                    : ui.loadXMU,
                      Qt::LeftButton);
}

const TouchstoneFile* correction(GuiBench& bench, const QString& row) {
    Model& model = bench.model();
    // The correction the model holds for the row, or null if none is loaded.
    return row == "IF"   ? model.if_in_corrections()
           : row == "LO" ? model.lo_in_corrections()
                         : model.xmu_out_corrections();
}

// Output Control "Apply" at the frequency, -10 dBm, band "Auto", in the gain state.
bool apply_output(GuiBench& bench, double frequency_Hz, const QString& gain_state) {
    auto& panel = *bench.view().ui->outputSettings->ui;
    // The frequency, level and gain state are written into the view's fields before Apply reads
    // them.
    bench.view().set_output_frequency_Hz(frequency_Hz);
    bench.view().set_output_power_dBm(-10.0);
    bench.view().set_gain_state(gain_state);
    QTest::mouseClick(panel.apply, Qt::LeftButton);
    // Success is judged only by the status message. Any other message, such as a refusal, gives
    // false.
    return bench.message() == QStringLiteral("Output settings applied");
}

// Every curve's points at the frequencies of the curve, as the controller gave them.
std::map<QString, std::map<double, double>> by_name(const std::vector<PlotCurve>& curves) {
    // Maps each curve name to its points by frequency. A frequency repeated within one curve keeps
    // the last value. Both levels are ordered, so comparing with the CSV table ignores order.
    std::map<QString, std::map<double, double>> table;
    for (const PlotCurve& curve : curves)
        for (const PlotPoint& p : curve.points)
            table[QString::fromStdString(curve.name)][p.frequency_Hz] = p.value_dB;
    return table;
}

// A CSV as written by the export, read back into the same shape (false: not that shape).
bool read_csv(const QString& path, QStringList& header,
              std::map<QString, std::map<double, double>>& table) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Empty lines are skipped, so a trailing newline does not create an empty row.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    if (lines.isEmpty()) return false;
    // The first header cell names the frequency column. Every other cell is a curve name followed
    // by " dB".
    header = lines[0].split(',');
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(',');
        // A row with a different cell count from the header means the file is not in the export's
        // shape.
        if (cells.size() != header.size()) return false;
        const auto f = parse_double(cells[0].toStdString());
        if (!f) return false;
        for (int c = 1; c < cells.size(); ++c) {
            // An empty cell means that curve has no point at this frequency, so nothing is stored
            // for it.
            if (cells[c].isEmpty()) continue;
            const auto value = parse_double(cells[c].toStdString());
            if (!value) return false;
            QString name = header[c];
            // For example, "XMU Out dB" becomes "XMU Out", which matches the names by_name uses.
            name.chop(3);  // " dB"
            table[name][*f] = *value;
        }
    }
    return true;
}

// The relative luminance of a colour and the contrast ratio of two, as the accessibility
// guidelines for the web define them (WCAG 2).
double luminance(const QColor& color) {
    // Converts an 8-bit sRGB channel to linear light. Small values are scaled linearly; the rest
    // follow the 2.4-power curve.
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // Green weighs most and blue least in perceived brightness.
    return 0.2126 * linear(color.red()) + 0.7152 * linear(color.green()) +
           0.0722 * linear(color.blue());
}
double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top. For example, white on black gives (1 + 0.05) / (0 + 0.05) =
    // 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of `rect` have: what a text there is drawn on.
QColor background_in(const QImage& image, const QRect& rect) {
    std::map<QRgb, int> counts;
    // The rectangle is clipped to the image, so only pixels inside it count. A rectangle wholly
    // outside leaves counts empty and yields an invalid QColor.
    const QRect inside = rect & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
    // On a tie, max_element keeps the first maximum, which is the smallest QRgb because the map is
    // ordered.
    const auto most =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor(most->first);
}

}  // namespace

class PlotsTest : public QObject {
    Q_OBJECT

  private slots:
    void loadedCorrectionIsDrawnAndClearedAtOnce_data() {
        // Each row gives the name load() takes and the name the drawn curve carries.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("curve");
        QTest::newRow("IF In") << "IF"
                               << "IF In";
        QTest::newRow("LO In") << "LO"
                               << "LO In";
        QTest::newRow("XMU Out") << "XMU"
                                 << "XMU Out";
    }

    void loadedCorrectionIsDrawnAndClearedAtOnce() {
        QFETCH(QString, row);
        QFETCH(QString, curve);
        GuiBench bench;
        QVERIFY(bench.start_connected());
        // Showing the Plots tab builds the plots before anything is loaded.
        bench.view().set_tab_index(to_int(Tabs::PLOTS));
        QCOMPARE(corrections_plot(bench).empty_text(), QStringLiteral("No correction loaded"));
        QTemporaryDir dir;
        load(bench, row, write_sloped_cable(dir.path(), "cable.s2p"));
        const TouchstoneFile* loaded = correction(bench, row);
        QVERIFY(loaded);

        const QwtPlotCurve* drawn = corrections_plot(bench).curve(curve);
        QVERIFY(drawn);
        QVector<QPointF> expected;
        // Expected points are one per file frequency: x in GHz, y the S21 in dB that the model
        // reports.
        for (double f : loaded->network()->frequencies_Hz)
            expected << QPointF(f / 1e9, loaded->s21_dB(f));
        QCOMPARE(samples_of(drawn), expected);
        // The twelve frequencies written by write_sloped_cable.
        QCOMPARE(expected.size(), 12);
        QCOMPARE(corrections_plot(bench).empty_text(), QString());
        // Only the loaded row's curve is drawn. The other two names have no curve.
        for (const QString other : {"IF In", "LO In", "XMU Out"})
            if (other != curve) QVERIFY(!corrections_plot(bench).curve(other));

        // Loading an empty path clears the row from both the model and the plot in the same step.
        load(bench, row, QString());
        QVERIFY(!correction(bench, row));
        QVERIFY(!corrections_plot(bench).curve(curve));
        QCOMPARE(corrections_plot(bench).empty_text(), QStringLiteral("No correction loaded"));
    }

    void markersSitAtTheAppliedFrequencies_data() {
        QTest::addColumn<double>("output_Hz");
        QTest::addColumn<QString>("gain_state");
        QTest::addColumn<double>("if_Hz");
        QTest::addColumn<double>("lo_Hz");
        // Band 3 mixes 2 f_LO - f_IF, band 1 2 f_LO + f_IF.
        QTest::newRow("30 GHz, Low") << 30e9 << "Low" << 4.5e9 << 17.25e9;
        QTest::newRow("22 GHz, High") << 22e9 << "High" << 4e9 << 9e9;
    }

    void markersSitAtTheAppliedFrequencies() {
        QFETCH(double, output_Hz);
        QFETCH(QString, gain_state);
        QFETCH(double, if_Hz);
        QFETCH(double, lo_Hz);
        GuiBench bench;
        QVERIFY(bench.start_connected());
        QTemporaryDir dir;
        // All three rows get the same sloped cable, so their curves coincide.
        for (const QString row : {"IF", "LO", "XMU"})
            load(bench, row, write_sloped_cable(dir.path(), row + ".s2p"));
        QVERIFY(apply_output(bench, output_Hz, gain_state));

        const std::pair<const char*, double> expected[] = {
            {"IF In", if_Hz}, {"LO In", lo_Hz}, {"XMU Out", output_Hz}};
        for (const auto& [name, frequency_Hz] : expected) {
            const QwtPlotMarker* marker = corrections_plot(bench).marker(name);
            QVERIFY2(marker, name);
            // Marker x values are in GHz, like the curve samples.
            QCOMPARE(marker->xValue(), frequency_Hz / 1e9);
            // All three cables are alike: the marker sits on the curve.
            QCOMPARE(marker->yValue(), correction(bench, "IF")->s21_dB(frequency_Hz));
        }

        // The gain plot marks the output frequency, on the curve of the gain state in use at
        // the converter's gain there.
        QVERIFY(gain_plot(bench).frequency_line());
        QCOMPARE(gain_plot(bench).frequency_line()->xValue(), output_Hz / 1e9);
        // "High" maps to the "High gain" curve and "Low" to "Low gain". Only the curve in use
        // carries a marker.
        const QString in_use = gain_state + " gain";
        const QString other = gain_state == "High" ? "Low gain" : "High gain";
        QVERIFY(gain_plot(bench).marker(in_use));
        QVERIFY(!gain_plot(bench).marker(other));
        QCOMPARE(gain_plot(bench).marker(in_use)->xValue(), output_Hz / 1e9);
        const std::optional<double> model_gain = bench.model().xmu_gain_dB();
        QVERIFY(model_gain);
        // The marker height equals the gain the model reports after the Apply.
        QCOMPARE(gain_plot(bench).marker(in_use)->yValue(), *model_gain);
    }

    void gainCurveIsTheModelsGainAtTheMeasuredTemperature_data() {
        // Each row gives the simulated ambient temperature, an output frequency in the band, the
        // band's SCPI name, the band's span, and the title expected, with the temperature to two
        // decimals.
        QTest::addColumn<double>("ambient_C");
        QTest::addColumn<double>("output_Hz");
        QTest::addColumn<QString>("band_scpi");
        QTest::addColumn<double>("min_Hz");
        QTest::addColumn<double>("max_Hz");
        QTest::addColumn<QString>("title");
        QTest::newRow("band 1, between two records")
            << 31.7 << 22e9 << "BAND1" << 20e9 << 24e9 << "Converter gain, band 1 at 31.70 °C";
        QTest::newRow("band 3, colder than every record")
            << -30.0 << 30e9 << "BAND3" << 28.5e9 << 32.5e9
            << "Converter gain, band 3 at -30.00 °C";
        QTest::newRow("band 4, near room temperature")
            << 24.25 << 34e9 << "BAND4" << 32.5e9 << 36.5e9 << "Converter gain, band 4 at 24.25 °C";
    }

    void gainCurveIsTheModelsGainAtTheMeasuredTemperature() {
        QFETCH(double, ambient_C);
        QFETCH(double, output_Hz);
        QFETCH(QString, band_scpi);
        QFETCH(double, min_Hz);
        QFETCH(double, max_Hz);
        QFETCH(QString, title);
        GuiBench bench;
        // The simulated converter's ambient temperature is set before the bench starts, and the
        // title then shows it.
        simulated::xmu_parameters().ambient_temp_C = ambient_C;
        QVERIFY(bench.start_connected());
        QVERIFY(apply_output(bench, output_Hz, "High"));
        QCOMPARE(QString::fromStdString(gain_plot(bench).content().title), title);
        const GainCorrections* gain = bench.model().xmu_corrections();
        QVERIFY(gain);
        // Each drawn curve name is paired with the SCPI gain state the model is asked for.
        for (const auto& [name, scpi] : {std::pair<QString, std::string>{"High gain", "HI"},
                                         std::pair<QString, std::string>{"Low gain", "LO"}}) {
            const QwtPlotCurve* drawn = gain_plot(bench).curve(name);
            QVERIFY2(drawn, qPrintable(name));
            const QVector<QPointF> samples = samples_of(drawn);
            // The curve spans exactly the band, from its lowest to its highest frequency.
            QCOMPARE(samples.front().x(), min_Hz / 1e9);
            QCOMPARE(samples.back().x(), max_Hz / 1e9);
            std::vector<double> xs;
            std::vector<double> ys;
            for (const QPointF& p : samples) {
                xs.push_back(p.x());
                ys.push_back(p.y());
            }
            // Between the drawn points, straight lines: the gain at any frequency of the band.
            for (int k = 0; k <= 500; ++k) {
                const double f = min_Hz + (max_Hz - min_Hz) * k / 500.0;
                const double model_gain = gain->s21_dB(f, band_scpi.toStdString(), scpi, ambient_C);
                // The samples' x values are in GHz, so the frequency is divided by 1e9 before
                // interpolating.
                const double drawn_gain = interpolate(xs, ys, f / 1e9);
                QVERIFY2(std::abs(drawn_gain - model_gain) < 1e-9,
                         qPrintable(QStringLiteral("%1 at %2 Hz: %3 drawn, %4 in the model")
                                        .arg(name, QString::fromStdString(number_text(f)),
                                             QString::fromStdString(number_text(drawn_gain)),
                                             QString::fromStdString(number_text(model_gain)))));
            }
        }
        // The factory records' own points, behind the curves.
        QVERIFY(!gain_plot(bench).content().measured.empty());
    }

    void emptyPlotsSayWhy_data() {
        // Each row gives a bench state, then the empty text expected on the corrections plot and
        // on the gain plot.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("corrections");
        QTest::addColumn<QString>("gain");
        QTest::newRow("not connected") << "disconnected"
                                       << "Not connected"
                                       << "Not connected";
        QTest::newRow("no factory gain data") << "no gain data"
                                              << "No correction loaded"
                                              << "No factory gain data";
        QTest::newRow("no gain records for the band in use") << "band without records"
                                                             << "No correction loaded"
                                                             << "No factory gain data for band 3a";
    }

    void emptyPlotsSayWhy() {
        QFETCH(QString, state);
        QFETCH(QString, corrections);
        QFETCH(QString, gain);
        GuiBench bench;
        if (state == "no gain data")
            simulated::xmu_parameters().factory_cal = factory_data_with_gain(std::nullopt);
        if (state == "band without records")
            simulated::xmu_parameters().factory_cal =
                factory_data(shared_scpi_band_table(), 20.0, {"BAND1"});
        if (state == "disconnected") {
            // Started but not connected, so both plots say "Not connected".
            QVERIFY(bench.start());
        } else {
            QVERIFY(bench.start_connected());
        }
        if (state == "band without records") {
            // Band 3a by hand: an Apply there is refused for want of the gain.
            bench.model().set_lo_frequency_Hz(17e9);
            bench.model().set_xmu_band("BAND3");
            // As the operator starts a cycle: the level chain ends it, finding no gain.
            controller::guarded("test", [&] { bench.controller().update_view_from_model(); });
        }
        // No row loads a cable, so the corrections plot shows either "Not connected" or "No
        // correction loaded".
        QCOMPARE(corrections_plot(bench).empty_text(), corrections);
        QCOMPARE(gain_plot(bench).empty_text(), gain);
        QVERIFY(!corrections_plot(bench).curve("IF In"));
        QVERIFY(!gain_plot(bench).curve("High gain"));
        // In each of these states there is nothing to export, so the export button is disabled.
        QVERIFY(!bench.view().ui->plots->ui->exportButton->isEnabled());
    }

    // A cable that passes nothing at 3 GHz: the curve the controller hands over holds minus
    // infinity there, and the drawn line breaks at it instead of joining 2 GHz to 4 GHz.
    void curveBreaksWhereTheCablePassesNothing() {
        GuiBench bench;
        QVERIFY(bench.start_connected());
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("dead.s2p");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The option line sets magnitude/angle format. S21's magnitude is 0.5 everywhere except 0
        // at 3 GHz. 0.5 is about -6.02 dB; 0 has no finite dB value.
        file.write(
            "# GHz S MA\n1 0 0 0.5 0 0 0 0 0\n2 0 0 0.5 0 0 0 0 0\n3 0 0 0 0 0 0 0 0\n"
            "4 0 0 0.5 0 0 0 0 0\n5 0 0 0.5 0 0 0 0 0\n");
        file.close();
        load(bench, "IF", path);
        QVERIFY(correction(bench, "IF"));
        const PlotContent content = bench.view().correction_plot();
        // Only the IF row is loaded, so the content holds a single curve.
        QCOMPARE(content.curves.size(), std::size_t(1));
        PlotCurve curve = content.curves.front();
        QCOMPARE(curve.points.size(), std::size_t(5));
        // Index 2 is the 3 GHz point, which holds minus infinity.
        QVERIFY(std::isinf(curve.points[2].value_dB) && curve.points[2].value_dB < 0);
        // The drawn curve keeps four of the five points; the infinite one is not among them.
        QCOMPARE(corrections_plot(bench).curve("IF In")->dataSize(), std::size_t(4));

        // Drawn on its own, in colours a pixel tells apart.
        curve.marker.reset();
        PlotContent alone;
        alone.curves.push_back(curve);
        widgets::CurvePlot plot;
        widgets::PlotColors colors;
        // The canvas and grid are both black, so the only green pixels can come from the curve.
        colors.canvas = Qt::black;
        colors.grid = Qt::black;
        colors.curves["IF In"] = QColor(0, 255, 0);
        plot.set_colors(colors);
        plot.resize(600, 400);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.set_content(alone);
        plot.replot();
        const QImage image = plot.canvas()->grab().toImage();
        const QwtScaleMap x_map = plot.canvasMap(QwtPlot::xBottom);
        // Whether any pixel of the column at `f_GHz` is the curve's green.
        auto green_at = [&](double f_GHz) {
            // The bottom-axis map converts a frequency in GHz to the canvas pixel column.
            const int x = static_cast<int>(std::lround(x_map.transform(f_GHz)));
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts as the curve's green when green is strong and red and blue are
                // weak, which allows for antialiasing.
                if (c.green() > 200 && c.red() < 60 && c.blue() < 60) return true;
            }
            return false;
        };
        // 1.5 and 4.5 GHz lie between live points (1–2 and 4–5 GHz), so the line is drawn there.
        QVERIFY(green_at(1.5));
        QVERIFY(green_at(4.5));
        // 2.3, 3.0 and 3.7 GHz lie in the gap between 2 and 4 GHz, where the line must break.
        for (double f_GHz : {2.3, 3.0, 3.7}) QVERIFY2(!green_at(f_GHz), number_text(f_GHz).c_str());
    }

    // The wheel zooms in around the middle, dragging moves the curves, a double click shows
    // the whole curves again; and a later update cycle leaves the operator's view alone.
    void wheelZoomsDragPansDoubleClickShowsAll() {
        GuiBench bench;
        QVERIFY(bench.start_connected());
        bench.view().set_tab_index(to_int(Tabs::PLOTS));
        QTemporaryDir dir;
        load(bench, "IF", write_sloped_cable(dir.path(), "cable.s2p"));
        widgets::CurvePlot& plot = corrections_plot(bench);
        QWidget* canvas = plot.canvas();
        // The canvas becomes visible only after the tab switch is processed, so this waits for it.
        QTRY_VERIFY(canvas->isVisible());
        const QwtInterval whole = plot.axisInterval(QwtPlot::xBottom);
        QVERIFY(whole.width() > 0);

        const QPoint middle(canvas->width() / 2, canvas->height() / 2);
        // An angle delta of (0, 120) is one forward notch of a standard mouse wheel, at the canvas
        // middle.
        QWheelEvent wheel(middle, canvas->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
        const QwtInterval zoomed = plot.axisInterval(QwtPlot::xBottom);
        QVERIFY2(zoomed.width() < whole.width(), "the wheel turned forward zooms in");

        const QPoint from = middle;
        const QPoint to = from + QPoint(60, 0);
        // Press, move 60 pixels right and release, all with the left button, make one drag.
        QMouseEvent press(QEvent::MouseButtonPress, from, canvas->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &press);
        QMouseEvent move(QEvent::MouseMove, to, canvas->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, canvas->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &release);
        const QwtInterval panned = plot.axisInterval(QwtPlot::xBottom);
        QVERIFY2(panned.minValue() < zoomed.minValue(), "dragging right shows lower frequencies");
        // Panning moves the range without changing its width, within a relative tolerance of 1e-9.
        QVERIFY(std::abs(panned.width() - zoomed.width()) < 1e-9 * zoomed.width());

        // An update cycle that finds the same corrections keeps the view.
        bench.controller().update_view_from_model();
        QCOMPARE(plot.axisInterval(QwtPlot::xBottom).minValue(), panned.minValue());

        QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, from);
        // The double click restores exactly the range shown before the zoom.
        QCOMPARE(plot.axisInterval(QwtPlot::xBottom).minValue(), whole.minValue());
        QCOMPARE(plot.axisInterval(QwtPlot::xBottom).maxValue(), whole.maxValue());
    }

    // Numbers are written as everywhere in the program, whatever the user's locale.
    // Markers' labels stay inside the canvas and clear of each other: a marker at the right or
    // top edge, two markers close together, three on one spot.
    // Every text of the plots can be read: a contrast ratio of at least 4.5 to 1 between its
    // colour, as the widgets hold it, and what lies under it, as the window draws it.
    void everyTextOfThePlotsCanBeRead() {
        GuiBench bench;
        QVERIFY(bench.start_connected());
        QTemporaryDir dir;
        for (const QString row : {"IF", "LO", "XMU"})
            load(bench, row, write_sloped_cable(dir.path(), row + ".s2p"));
        QVERIFY(apply_output(bench, 30e9, QStringLiteral("Low")));
        bench.view().set_tab_index(to_int(Tabs::PLOTS));
        // Marker labels are placed only after layout and painting, so this waits until all three
        // exist.
        QTRY_COMPARE(corrections_plot(bench).marker_label_places().size(), std::size_t(3));
        const QImage window = bench.view().grab().toImage();
        // The grab is in device pixels. Widget coordinates are scaled by this ratio to address the
        // image.
        const qreal ratio = window.devicePixelRatio();

        // One text to check: a name for failure messages, the widget it is drawn in, its rectangle
        // in that widget's coordinates, and its colour.
        struct Text {
            QString what;
            const QWidget* widget;
            QRect rect;  // in the widget
            QColor color;
        };
        std::vector<Text> texts;
        for (widgets::CurvePlot* plot : {&corrections_plot(bench), &gain_plot(bench)}) {
            const QString name = plot->title().text();
            texts.push_back({name + ": title", plot->titleLabel(), plot->titleLabel()->rect(),
                             plot->title().color()});
            for (int axis : {QwtPlot::xBottom, QwtPlot::yLeft}) {
                const QwtScaleWidget* scale = plot->axisWidget(axis);
                // Axis text colours come from each scale widget's palette.
                texts.push_back({name + ": axis " + scale->title().text(), scale, scale->rect(),
                                 scale->palette().color(QPalette::Text)});
            }
            const auto entries = plot->legend()->findChildren<QwtLegendLabel*>();
            QVERIFY(!entries.isEmpty());
            for (const QwtLegendLabel* entry : entries)
                texts.push_back({name + ": legend " + entry->text().text(), entry, entry->rect(),
                                 entry->palette().color(QPalette::Text)});
            const auto places = plot->marker_label_places();
            for (std::size_t i = 0; i < places.size(); ++i)
                texts.push_back({name + ": marker " + plot->marker_label_texts()[int(i)],
                                 plot->canvas(), places[i].toRect(), plot->colors().marker});
        }
        const auto* hint = bench.view().ui->plots->findChild<QLabel*>(QStringLiteral("hint"));
        QVERIFY(hint);
        // The hint is drawn in its palette's WindowText colour.
        texts.push_back({"hint", hint, hint->rect(), hint->palette().color(QPalette::WindowText)});

        for (const Text& text : texts) {
            // A hidden widget is not in the grab, so its text could not be judged.
            QVERIFY2(text.widget->isVisible(), qPrintable(text.what));
            // The rectangle's top-left is mapped into window coordinates, then position and size
            // are scaled to device pixels.
            const QRect in_window(text.widget->mapTo(&bench.view(), text.rect.topLeft()) * ratio,
                                  text.rect.size() * ratio);
            // Text covers fewer pixels than its background, so the commonest colour in the
            // rectangle is taken as the background.
            const QColor background = background_in(window, in_window);
            const double ratio_found = contrast_ratio(text.color, background);
            // Each text needs at least 4.5 to 1. The message gives both colours and the ratio
            // found, to two decimals.
            QVERIFY2(ratio_found >= 4.5,
                     qPrintable(QStringLiteral("%1: %2 on %3, %4:1")
                                    .arg(text.what, text.color.name(), background.name())
                                    .arg(ratio_found, 0, 'f', 2)));
        }
    }

    void markerLabelsStayInsideAndApart_data() {
        // Anchor points in a 400 × 300 canvas: edges, corners, near neighbours, and repeats of one
        // spot.
        QTest::addColumn<QList<QPointF>>("anchors");
        const QList<QPointF> none;
        QTest::newRow("one in the middle") << QList<QPointF>{{200, 150}};
        QTest::newRow("at the right edge") << QList<QPointF>{{399, 150}};
        QTest::newRow("at the top right corner") << QList<QPointF>{{399, 1}};
        QTest::newRow("at the left bottom corner") << QList<QPointF>{{1, 299}};
        QTest::newRow("two close together") << QList<QPointF>{{60, 20}, {100, 22}};
        QTest::newRow("three on one spot") << QList<QPointF>{{300, 150}, {300, 150}, {300, 150}};
        QTest::newRow("four along the top")
            << QList<QPointF>{{10, 5}, {60, 8}, {110, 10}, {160, 12}};
    }

    void markerLabelsStayInsideAndApart() {
        QFETCH(QList<QPointF>, anchors);
        const QRectF canvas(0, 0, 400, 300);
        const std::vector<QPointF> points(anchors.begin(), anchors.end());
        const std::vector<QSizeF> sizes(points.size(), QSizeF(130, 18));
        // Each label is 130 × 18, and 7.0 is the offset passed for placing a label beside its
        // marker.
        const auto places = widgets::marker_label_rects(points, sizes, canvas, 7.0);
        QCOMPARE(places.size(), points.size());
        for (std::size_t i = 0; i < places.size(); ++i) {
            QVERIFY2(canvas.contains(places[i]), qPrintable(QString::number(i)));
            // A label is moved to fit, never resized.
            QCOMPARE(places[i].size(), sizes[i]);
            // Beside its marker: within a label's size of it.
            QVERIFY(std::abs(places[i].center().x() - points[i].x()) < 130);
            for (std::size_t j = 0; j < i; ++j)
                QVERIFY2((places[i] & places[j]).isEmpty(),
                         qPrintable(QStringLiteral("%1 over %2").arg(i).arg(j)));
        }
        // Where there is room, above and to the right of the marker.
        if (points.size() == 1 && points[0] == QPointF(200, 150))
            QCOMPARE(places[0].bottomLeft(), QPointF(207, 143));
    }

    // On the plot itself: the labels as drawn lie inside the canvas and apart, also where the
    // curves lie on top of each other and their markers on one spot.
    void markerLabelsAsDrawnStayInsideAndApart_data() {
        QTest::addColumn<QList<double>>("marker_GHz");
        // Marker positions along the shared line, or all on one spot, with the label text each
        // must show.
        QTest::addColumn<QList<double>>("marker_dB");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("along the curves")
            << QList<double>{6, 11.25, 50} << QList<double>{-0.5, -0.75, -3.0}
            << QStringList{"6 GHz, -0.5 dB", "11.25 GHz, -0.75 dB", "50 GHz, -3 dB"};
        QTest::newRow("curves on top of each other")
            << QList<double>{30, 30, 30} << QList<double>{-1.5, -1.5, -1.5}
            << QStringList{"30 GHz, -1.5 dB", "30 GHz, -1.5 dB", "30 GHz, -1.5 dB"};
    }

    void markerLabelsAsDrawnStayInsideAndApart() {
        QFETCH(QList<double>, marker_GHz);
        QFETCH(QList<double>, marker_dB);
        QFETCH(QStringList, texts);
        widgets::CurvePlot plot;
        plot.resize(500, 300);
        PlotContent content;
        // All three curves share one straight line from 1 GHz at -0.1 dB to 50 GHz at -3 dB, so
        // they are drawn on top of each other.
        const std::vector<PlotPoint> line{{1e9, -0.1}, {50e9, -3.0}};
        const char* names[] = {"IF In", "LO In", "XMU Out"};
        for (int i = 0; i < 3; ++i)
            content.curves.push_back(
                PlotCurve{names[i], line, PlotPoint{marker_GHz[i] * 1e9, marker_dB[i]}});
        plot.set_content(content);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        QTRY_COMPARE(plot.marker_label_places().size(), std::size_t(3));
        // Label numbers drop trailing zeros: 6.0 shows as "6" and -3.0 as "-3".
        QCOMPARE(plot.marker_label_texts(), texts);
        const auto places = plot.marker_label_places();
        // Labels must lie within the canvas's contents rectangle, excluding its frame.
        const QRectF canvas = plot.canvas()->contentsRect();
        for (std::size_t i = 0; i < places.size(); ++i) {
            QVERIFY2(canvas.contains(places[i]), qPrintable(plot.marker_label_texts()[int(i)]));
            for (std::size_t j = 0; j < i; ++j) QVERIFY((places[i] & places[j]).isEmpty());
        }
    }

    void readoutAndTicksIgnoreTheLocale() {
        const QLocale before;
        // The German default locale writes decimals with a comma, so a locale-dependent formatter
        // would give "28,5".
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        widgets::CurvePlot plot;
        const QString tick = plot.axisScaleDraw(QwtPlot::xBottom)->label(28.5).text();
        const QString readout = widgets::readout_text(22.125, -1.25);
        // The default locale is restored before any QCOMPARE can return early, so later tests do
        // not run under German.
        QLocale::setDefault(before);
        QCOMPARE(tick, QStringLiteral("28.5"));
        QCOMPARE(readout, QStringLiteral("22.125 GHz, -1.25 dB"));
    }

    // The readout under the pointer gives each plot's values in that plot's unit: gains and
    // cables in dB, the sweep's levels in dBm.
    void readoutGivesEachPlotsUnit() {
        widgets::Plots plots;
        // set_sweep builds the plots even though the widget is hidden, so all three CurvePlot
        // children can be found by name.
        plots.set_sweep(PlotContent{});
        const std::pair<const char*, const char*> cases[] = {
            {"correctionsPlot", " dB"}, {"gainPlot", " dB"}, {"sweepPlot", " dBm"}};
        for (const auto& [name, unit] : cases) {
            auto* plot = plots.findChild<widgets::CurvePlot*>(QString::fromLatin1(name));
            QVERIFY2(plot, name);
            QwtPicker* readout = plot->canvas()->findChild<QwtPicker*>();
            QVERIFY2(readout, name);
            // The tracker text at an arbitrary canvas point must end with the plot's unit.
            const QString text = readout->trackerText(QPoint(10, 10)).text();
            QVERIFY2(text.endsWith(QString::fromLatin1(unit)), qPrintable(name + (": " + text)));
        }
    }

    // The plots are built only when the tab is first shown; what the update cycles gave the
    // tab before is drawn then, in the style sheet's colours, and later cycles go on drawing.
    void plotsBuiltWhenFirstShownDrawWhatCameBefore() {
        GuiBench bench;
        QVERIFY(bench.start_connected());
        // The window is shown, but the Plots tab is not selected yet.
        bench.view().show();
        QTemporaryDir dir;
        load(bench, "IF", write_sloped_cable(dir.path(), "cable.s2p"));
        QVERIFY(apply_output(bench, 30.25e9, "High"));
        widgets::Plots& plots = *bench.view().ui->plots;
        // Nothing is built yet, but export is already possible: the button is enabled with no
        // CurvePlot in existence.
        QVERIFY(!plots.plots_built());
        QCOMPARE(plots.findChildren<widgets::CurvePlot*>().size(), 0);
        QVERIFY(plots.ui->exportButton->isEnabled());

        // Switching to the tab builds the plots and draws what earlier cycles produced.
        bench.view().set_tab_index(to_int(Tabs::PLOTS));
        QVERIFY(plots.plots_built());
        widgets::CurvePlot* drawn = plots.findChild<widgets::CurvePlot*>("correctionsPlot");
        QVERIFY(drawn);
        QTRY_VERIFY(drawn->canvas()->isVisible());
        // The canvas has been laid out to a real height, not left at a default size.
        QVERIFY(drawn->canvas()->height() > 50);
        const TouchstoneFile* loaded = correction(bench, "IF");
        QVERIFY(loaded);
        QVector<QPointF> expected;
        for (double f : loaded->network()->frequencies_Hz)
            expected << QPointF(f / 1e9, loaded->s21_dB(f));
        QVERIFY(drawn->curve("IF In"));
        QCOMPARE(samples_of(drawn->curve("IF In")), expected);
        // The curve and canvas colours are the style sheet's, applied when the plot is built.
        QCOMPARE(drawn->curve("IF In")->pen().color(), QColor("#4fa3d9"));
        QCOMPARE(drawn->canvasBackground().color(), QColor("#1d2126"));
        QVERIFY(drawn->marker("IF In"));
        QVERIFY(gain_plot(bench).curve("High gain"));
        QVERIFY(gain_plot(bench).frequency_line());
        QCOMPARE(gain_plot(bench).frequency_line()->xValue(), 30.25);

        // After the build, clearing the correction removes its curve straight away.
        load(bench, "IF", QString());
        QVERIFY(!drawn->curve("IF In"));
    }

    // Each plot's legend names its curves as soon as they are drawn, on the first visit too,
    // whether the plots were built when the tab was first shown or before, hidden (a sweep's
    // plot, a picture saved).
    void legendsShowOnTheFirstVisit_data() {
        QTest::addColumn<bool>("built_hidden");
        QTest::newRow("built when shown") << false;
        QTest::newRow("built hidden") << true;
    }

    void legendsShowOnTheFirstVisit() {
        QFETCH(bool, built_hidden);
        GuiBench bench;
        QVERIFY(bench.start_connected());
        bench.view().show();
        widgets::Plots& plots = *bench.view().ui->plots;
        PlotContent sweep;
        sweep.curves = {PlotCurve{"Output estimate", {{24e9, -10}, {25e9, -10}}, std::nullopt},
                        PlotCurve{"IF level sent", {{24e9, -30}, {25e9, -31}}, std::nullopt}};
        if (built_hidden) {
            // set_sweep builds the plots while the tab is still hidden.
            plots.set_sweep(sweep);
            QVERIFY(plots.plots_built());
        }
        QTemporaryDir dir;
        load(bench, "IF", write_sloped_cable(dir.path(), "cable.s2p"));
        QVERIFY(apply_output(bench, 30.25e9, "High"));
        bench.view().set_tab_index(to_int(Tabs::PLOTS));
        if (!built_hidden) plots.set_sweep(sweep);
        const QList<widgets::CurvePlot*> drawn = plots.findChildren<widgets::CurvePlot*>();
        QCOMPARE(drawn.size(), 3);
        const std::map<QString, int> entries{
            {"correctionsPlot", 1}, {"gainPlot", 3}, {"sweepPlot", 2}};
        for (widgets::CurvePlot* plot : drawn) {
            QTRY_VERIFY(plot->canvas()->isVisible());
            auto* legend = qobject_cast<QwtLegend*>(plot->legend());
            QVERIFY(legend);
            // What the legend draws: each entry's line and name on its background.
            const auto drawn_entries = [legend] {
                // The lambda is called again on each QTRY retry, so each call grabs what the
                // legend currently draws.
                const QImage picture = legend->grab().toImage();
                QStringList names;
                for (const QwtLegendLabel* label : legend->findChildren<QwtLegendLabel*>()) {
                    if (!label->isVisible()) continue;  // one on its way out
                    const QRect area =
                        QRect(label->mapTo(legend, QPoint(0, 0)), label->size()) & picture.rect();
                    QSet<QRgb> colours;
                    for (int y = area.top(); y <= area.bottom(); ++y)
                        for (int x = area.left(); x <= area.right(); ++x)
                            colours.insert(picture.pixel(x, y));
                    // A label counts as drawn when its area holds more than two distinct pixel
                    // colours; a blank label area is a single background colour.
                    if (colours.size() > 2) names << label->text().text();
                }
                return names;
            };
            // Legend updates arrive asynchronously, so the count is retried until it matches or
            // the wait ends.
            QTRY_VERIFY2(drawn_entries().size() == entries.at(plot->objectName()),
                         qPrintable(plot->objectName() + ": " + drawn_entries().join(", ")));
        }
    }

    void coloursComeFromTheStyleSheet() {
        GuiBench bench;
        QVERIFY(bench.start_connected());
        QTemporaryDir dir;
        load(bench, "LO", write_sloped_cable(dir.path(), "cable.s2p"));
        // Polishing applies the style sheet without showing the tab, so the colours are resolved
        // already.
        bench.view().ui->plots->ensurePolished();
        QCOMPARE(corrections_plot(bench).canvasBackground().color(), QColor("#1d2126"));
        QCOMPARE(corrections_plot(bench).curve("LO In")->pen().color(), QColor("#e8a33d"));
    }

    void exportWritesAPictureAndATableOfTheCurves() {
        GuiBench bench;
        QVERIFY(bench.start_connected());
        QTemporaryDir dir;
        for (const QString row : {"IF", "LO", "XMU"})
            load(bench, row, write_sloped_cable(dir.path(), row + ".s2p"));
        QVERIFY(apply_output(bench, 30e9, "High"));
        QStringList offered;
        // The replaced dialog records the initial name it was offered and answers with a CSV path.
        // The export writes both a PNG and a CSV named after that choice: "bench plots.csv" gives
        // "bench plots.png" and "bench plots.csv".
        controller::set_save_file_dialog([&](QWidget*, const QString&, const QString& initial,
                                             const QString&) -> std::optional<QString> {
            offered << initial;
            return QDir(dir.path()).filePath("bench plots.csv");
        });
        QVERIFY(bench.view().ui->plots->ui->exportButton->isEnabled());
        QTest::mouseClick(bench.view().ui->plots->ui->exportButton, Qt::LeftButton);
        // On the first export, the offered name is a bare file name with no folder.
        QCOMPARE(offered, QStringList{"xmu_plots.png"});
        QCOMPARE(bench.message(),
                 QStringLiteral("'bench plots.png' and 'bench plots.csv' saved successfully"));

        const QImage picture(QDir(dir.path()).filePath("bench plots.png"));
        QVERIFY(!picture.isNull());
        // The picture is 1000 × 900 pixels.
        QCOMPARE(picture.size(), QSize(1000, 900));
        // Dark as the window, with the curves on it.
        QCOMPARE(QColor(picture.pixel(2, 2)), QColor("#262b31"));
        // At least one of the two centres, in the upper and lower halves, differs from the corner
        // colour, so something is drawn over the background.
        QVERIFY(picture.pixel(2, 2) != picture.pixel(500, 225) ||
                picture.pixel(2, 2) != picture.pixel(500, 675));

        QStringList header;
        std::map<QString, std::map<double, double>> table;
        QVERIFY(read_csv(QDir(dir.path()).filePath("bench plots.csv"), header, table));
        // The header is the frequency column, then one " dB" column per curve, corrections first
        // and gain curves after.
        QCOMPARE(header, (QStringList{"frequency_Hz", "IF In dB", "LO In dB", "XMU Out dB",
                                      "High gain dB", "Low gain dB"}));
        const auto shown = by_name(bench.view().plot_curves());
        // Five curves: three cable corrections and the two gain curves.
        QCOMPARE(shown.size(), std::size_t(5));
        QVERIFY(table == shown);
        // 17 GHz is one of the cable file's own frequencies, so the table holds the file value
        // unchanged.
        QCOMPARE(table["IF In"][17e9], correction(bench, "IF")->s21_dB(17e9));

        // The next export starts in the folder of this one.
        QTest::mouseClick(bench.view().ui->plots->ui->exportButton, Qt::LeftButton);
        // The second offer is the default name in the folder of the first save. cleanPath removes
        // separators that would otherwise spoil the comparison.
        QCOMPARE(QDir::cleanPath(offered.value(1)), QDir(dir.path()).filePath("xmu_plots.png"));
    }

    void cancelledOrRefusedExportLeavesNoFile() {
        GuiBench bench;
        QVERIFY(bench.start_connected());
        QTemporaryDir dir;
        load(bench, "IF", write_sloped_cable(dir.path(), "cable.s2p"));
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);

        controller::set_save_file_dialog(
            [](QWidget*, const QString&, const QString&, const QString&) { return std::nullopt; });
        // A message is set first so the check below shows that a cancelled export clears it.
        bench.view().show_error(QStringLiteral("*an earlier message"));
        QTest::mouseClick(bench.view().ui->plots->ui->exportButton, Qt::LeftButton);
        QCOMPARE(bench.message(), QString());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);

        // A path inside a folder that does not exist, with no extension. The export names the
        // picture 'plots.png' from it.
        const QString nowhere = QDir(dir.path()).filePath("no such folder/plots");
        controller::set_save_file_dialog(
            [&](QWidget*, const QString&, const QString&, const QString&) {
                return std::optional<QString>(nowhere);
            });
        QTest::mouseClick(bench.view().ui->plots->ui->exportButton, Qt::LeftButton);
        // A failed save is reported in red, with a leading "*", naming the picture it could not
        // write.
        QCOMPARE(bench.message(), QStringLiteral("*cannot save 'plots.png'"));
        QCOMPARE(bench.message_color(), QStringLiteral("red"));
        // Neither the cancel nor the failed save left any new file in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    }
};

// QTEST_MAIN provides main() with the QApplication the plots need, and runs every private slot.
// The .moc include compiles the meta-object code for this file's Q_OBJECT class.
QTEST_MAIN(PlotsTest)
#include "plots_test.moc"
