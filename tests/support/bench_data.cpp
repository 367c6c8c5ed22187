/*
 * Builds test data as text: flat two-port Touchstone files, factory calibration data made of a
 * band-table YAML followed by numbered gain records, and a band table in which two bands share a
 * SCPI value. flat_s2p is the one source of Touchstone text: write_flat_s2p saves it to a file,
 * and factory_data appends one copy of it per gain record.
 */
#include "support/bench_data.h"

#include <QDir>
#include <QFile>

#include "number_text.h"

std::string flat_s2p(double s21_dB) {
    const std::string s21 = number_text(s21_dB);
    // Two rows, at 0.1 and 50 GHz. Each row holds the frequency and then dB/angle pairs for S11,
    // S21, S12 and S22, so only the fourth column, S21's magnitude, carries the value.
    return "# GHz S DB R 50\n0.1 0 0 " + s21 + " 0 0 0 0 0\n50 0 0 " + s21 + " 0 0 0 0 0\n";
}

QString write_flat_s2p(const QString& dir, const QString& name, double s21_dB) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(flat_s2p(s21_dB)));
    return path;
}

QByteArray factory_data(const QByteArray& band_table, double gain_dB,
                        const std::vector<std::string>& gain_bands) {
    QByteArray data = band_table;
    // Records are numbered from 1 across all bands, HI before LO. With {"BAND1", "BAND3"}, BAND1
    // gets records 1 and 2 and BAND3 gets 3 and 4. Each record's header is its number, the 25.0
    // temperature, the band and the state.
    int index = 1;
    for (const std::string& band : gain_bands)
        for (const char* state : {"HI", "LO"})
            data += "!*" + QByteArray::number(index++) + "\n!25.0\n!" +
                    QByteArray::fromStdString(band) + "\n!" + state + "\n" +
                    QByteArray::fromStdString(flat_s2p(gain_dB));
    return data;
}

QByteArray factory_data_with_gain(std::optional<double> gain_dB) {
    // No gain gives empty data rather than the band table alone.
    if (!gain_dB) return QByteArray("");
    QFile shipped(QStringLiteral(XMU_SOURCE_DIR "/src/factory_cal_file/data/default_bands.yaml"));
    shipped.open(QIODevice::ReadOnly);
    return factory_data(shipped.readAll(), *gain_dB, {"BAND1"});
}

QByteArray shared_scpi_factory_data(double gain_dB) {
    return factory_data(shared_scpi_band_table(), gain_dB, {"BAND1", "BAND3", "BAND4"});
}

QByteArray shared_scpi_band_table() {
    struct Band {
        const char* suffix;
        const char* scpi;
        const char* lo_GHz;
        const char* if_low_GHz;
        const char* if_high_GHz;
        const char* rf_low_GHz;
        const char* rf_high_GHz;
        const char* if_coefficient;
    };
    // Twice the LO plus the coefficient times the IF gives each RF range. For 3a: 2·17 − (1…6) =
    // 33…28 GHz. For 3b: 2·15 + (3…7) = 33…37 GHz. For 1: 18 + (2…9) = 20…27 GHz.
    const Band bands[] = {
        {"1", "BAND1", "9.0", "2.0", "9.0", "20.0", "27.0", "1"},
        {"3a", "BAND3", "17.0", "1.0", "6.0", "28.0", "33.0", "-1"},
        {"3b", "BAND3", "15.0", "3.0", "7.0", "33.0", "37.0", "1"},
        {"4", "BAND4", "17.0", "5.0", "11.0", "39.0", "45.0", "1"},
    };
    QByteArray text("FreqUnit: GHz\nPowUnit: dBm\n");
    for (const Band& b : bands) {
        const QByteArray n(b.suffix);
        // Every key carries the band's suffix, e.g. "BandScpi3a: BAND3". LO power, multiplier,
        // bandwidth and filter name are the same in every band.
        text += "BandName" + n + ": Band " + n + "\nBandScpi" + n + ": " + b.scpi + "\nLoIn_Freq" +
                n + ": " + b.lo_GHz + "\nLoIn_Pow" + n + ": 7.0\nLoIn_MulCoeff" + n +
                ": 2\nIfIn_FreqLow" + n + ": " + b.if_low_GHz + "\nIfIn_FreqHigh" + n + ": " +
                b.if_high_GHz + "\nRf_FreqLow" + n + ": " + b.rf_low_GHz + "\nRf_FreqHigh" + n +
                ": " + b.rf_high_GHz + "\nRf_BW" + n + ": 5.0\nRf_Bpf" + n + ": BPF-" + n +
                "\nRf_MixerCoeff" + n + ": " + b.if_coefficient + "\n";
    }
    return text;
}
