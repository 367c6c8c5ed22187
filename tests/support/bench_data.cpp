#include "support/bench_data.h"

#include <QDir>
#include <QFile>

#include "number_text.h"

std::string flat_s2p(double s21_dB) {
    const std::string s21 = number_text(s21_dB);
    return "# GHz S DB R 50\n0.1 0 0 " + s21 + " 0 0 0 0 0\n50 0 0 " + s21 + " 0 0 0 0 0\n";
}

QString write_flat_s2p(const QString& dir, const QString& name, double s21_dB) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(flat_s2p(s21_dB)));
    return path;
}

QByteArray factory_data_with_gain(std::optional<double> gain_dB) {
    if (!gain_dB) return QByteArray("");
    QFile shipped(QStringLiteral(XMU_SOURCE_DIR "/src/factory_cal_file/data/default_bands.yaml"));
    shipped.open(QIODevice::ReadOnly);
    QByteArray data = shipped.readAll();
    int index = 1;
    for (const char* state : {"HI", "LO"})
        data += "!*" + QByteArray::number(index++) + "\n!25.0\n!BAND1\n!" + state + "\n" +
                QByteArray::fromStdString(flat_s2p(*gain_dB));
    return data;
}
