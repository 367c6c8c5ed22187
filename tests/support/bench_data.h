#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <vector>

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

// Factory calibration data holding `band_table` (factory band-table YAML) and a flat gain
// record of `gain_dB` at 25 °C in both gain states for each SCPI value of `gain_bands`.
QByteArray factory_data(const QByteArray& band_table, double gain_dB,
                        const std::vector<std::string>& gain_bands);

// A factory band table in which two bands share a SCPI value: "3a" (BAND3, LO 17 GHz,
// f_out = 2 f_LO - f_IF, 28 to 33 GHz) and "3b" (BAND3, LO 15 GHz, f_out = 2 f_LO + f_IF,
// 33 to 37 GHz), beside "1" (BAND1, 20 to 27 GHz) and "4" (BAND4, 39 to 45 GHz). No band
// covers 27 to 28 GHz nor 37 to 39 GHz.
QByteArray shared_scpi_band_table();
// Factory calibration data of shared_scpi_band_table() with a flat gain of `gain_dB` in every
// one of its bands.
QByteArray shared_scpi_factory_data(double gain_dB);
