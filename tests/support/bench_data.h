#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

// Data files for tests of the bench.

// A two-port Touchstone text (GHz, dB) whose S21 is `s21_dB` at every frequency from 0.1 to
// 50 GHz; the other parameters are 0 dB.
std::string flat_s2p(double s21_dB);

// Writes flat_s2p(s21_dB) as `name` into the folder `dir` and gives the file's path.
QString write_flat_s2p(const QString& dir, const QString& name, double s21_dB);

// Factory calibration data of the simulated converter: the shipped band table of the current
// generation followed by a flat gain record of `gain_dB` at 25 °C for BAND1 in both gain
// states. Without a gain, empty data (the converter's gain is then unknown).
QByteArray factory_data_with_gain(std::optional<double> gain_dB);
