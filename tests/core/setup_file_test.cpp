// Set-up files: what is written reads back the same, and a file that is missing or damaged is
// refused whole with its name, the line and column of the fault and the reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>

#include "setup_file.h"
#include "support/bench_data.h"

namespace {

class SetupFileTest : public ::testing::Test {
  protected:
    std::string path(const char* name) const {
        return QDir(dir_.path()).filePath(name).toStdString();
    }
    std::string write(const char* name, const std::string& text) const {
        QFile file(QString::fromStdString(path(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path(name);
    }
    std::string cable(const char* name) const {
        return write_flat_s2p(dir_.path(), QString::fromLatin1(name), -2.0).toStdString();
    }

    QTemporaryDir dir_;
};

TEST_F(SetupFileTest, WhatIsWrittenReadsBackTheSame) {
    BenchSetup setup;
    setup.if_address = "192.168.1.20";
    setup.lo_address = "lo-gen.lab:5026";
    setup.xmu_address = "[fe80::1]:5027";
    setup.sensor_address = "sensor.lab:5030";
    setup.if_cable = cable("if.s2p");
    setup.out_cable = cable("out cable.s2p");  // a blank in the name
    setup.output_correction =
        write("correction.csv", "frequency_Hz,correction_dB\n20000000000,0.5\n30000000000,0.25\n");
    setup.output = SetupOutput{28e9, -10.000000000000002, "3", "High", "On", true};
    SetupSweep sweep;
    sweep.start_Hz = 24e9;
    sweep.stop_Hz = 28.5e9;
    sweep.by_step = false;
    sweep.step_Hz = std::nullopt;  // an empty field stays empty
    sweep.points = 101;
    sweep.level_dBm = -7.25;
    sweep.dwell_ms = 200;
    sweep.band = "Auto";
    sweep.gain_state = "Low";
    sweep.iq_swap = "Off";
    sweep.mod = false;
    sweep.rf_off_at_end = true;
    setup.sweep = sweep;

    write_setup_file(path("bench.yaml"), setup);
    EXPECT_EQ(read_setup_file(path("bench.yaml")), setup) << setup_text(setup);
}

TEST_F(SetupFileTest, AnEmptyFileChangesNothing) {
    EXPECT_EQ(read_setup_file(write("empty.yaml", "")), BenchSetup{});
    EXPECT_EQ(read_setup_file(write("comment.yaml", "# nothing yet\n")), BenchSetup{});
}

TEST_F(SetupFileTest, ARelativeCableFileLiesBesideTheSetup) {
    cable("if.s2p");
    const BenchSetup setup = read_setup_file(write("bench.yaml", "if_cable_file: if.s2p\n"));
    ASSERT_TRUE(setup.if_cable);
    EXPECT_EQ(QFileInfo(QString::fromStdString(*setup.if_cable)).canonicalFilePath(),
              QFileInfo(QString::fromStdString(path("if.s2p"))).canonicalFilePath());
}

TEST_F(SetupFileTest, AMissingFileIsRefusedWithItsName) {
    try {
        read_setup_file(path("nowhere.yaml"));
        FAIL() << "a missing file was read";
    } catch (const SetupFileError& e) {
        EXPECT_EQ(std::string(e.what()), path("nowhere.yaml") + ": the file does not exist");
    }
}

struct Damaged {
    const char* name;
    const char* text;
    // "line L, column C: <reason>", as what() ends; `reason` the text after that.
    int line;
    int column;
    const char* reason;
};

void PrintTo(const Damaged& d, std::ostream* os) {
    *os << d.name;
}

class DamagedSetup : public SetupFileTest, public ::testing::WithParamInterface<Damaged> {};

TEST_P(DamagedSetup, IsRefusedWithTheLineAndTheReason) {
    const Damaged& d = GetParam();
    cable("if.s2p");
    write("broken.s2p", "# Hz S RI R 50\n1e9 0 0 x\n");
    write("broken.csv", "frequency_Hz,correction_dB\n20e9,0\n21e9,x\n");
    const std::string file = write("bench.yaml", d.text);
    try {
        const BenchSetup setup = read_setup_file(file);
        FAIL() << d.name << " was read: " << setup_text(setup);
    } catch (const SetupFileError& e) {
        const std::string head = file + ": line " + std::to_string(d.line) + ", column " +
                                 std::to_string(d.column) + ": ";
        const std::string what = e.what();
        EXPECT_EQ(what.rfind(head, 0), 0u) << what;
        EXPECT_NE(what.find(d.reason), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSetup,
    ::testing::Values(
        Damaged{"notYaml", "if_ip_address: 10.0.0.1\nlo_ip_address: [unclosed\n", 3, 1,
                "end of sequence"},
        Damaged{"notAMapping", "- 10.0.0.1\n", 1, 1, "a set-up must be a mapping"},
        Damaged{"unknownKey", "if_ip_address: 10.0.0.1\nif_ip_adress: 10.0.0.2\n", 2, 1,
                "unknown key 'if_ip_adress'; did you mean 'if_ip_address'?"},
        Damaged{"badPort", "xmu_ip_address: xmu.lab:70000\n", 1, 17,
                "port '70000' is not 1 to 65535"},
        Damaged{"emptyAddress", "lo_ip_address:\n", 1, 1, "'lo_ip_address' must be a text"},
        Damaged{"bareHostWithBlank", "if_ip_address: \"if gen\"\n", 1, 16,
                "'if gen' is not an IP address"},
        Damaged{"missingCable", "lo_cable_file: nowhere.s2p\n", 1, 16, "LO cable file '"},
        Damaged{"damagedCable", "if_cable_file: broken.s2p\n", 1, 16, "line 2"},
        Damaged{"missingOutputCorrection", "output_correction_file: nowhere.csv\n", 1, 25,
                "output correction file '"},
        Damaged{"damagedOutputCorrection", "output_correction_file: broken.csv\n", 1, 25,
                "broken.csv: line 3"},
        Damaged{"frequencyNotANumber", "output:\n  frequency_Hz: 28 GHz\n  level_dBm: -10\n", 2, 17,
                "'frequency_Hz' must be a finite number"},
        Damaged{"levelNotFinite", "output: {frequency_Hz: 28e9, level_dBm: .inf}\n", 1, 41,
                "'level_dBm' must be a finite number"},
        Damaged{"outputWithoutLevel", "output:\n  frequency_Hz: 28e9\n", 2, 3,
                "'output' needs frequency_Hz and level_dBm"},
        Damaged{"gainState", "output: {frequency_Hz: 28e9, level_dBm: -10, gain_state: Mid}\n", 1,
                58, "'gain_state' must be High or Low"},
        Damaged{"iqSwap", "sweep:\n  iq_swap: Maybe\n", 2, 12, "must be Auto, On or Off"},
        Damaged{"pointsZero", "sweep:\n  points: 0\n", 2, 11, "'points' must be a whole number"},
        Damaged{"dwellNegative", "sweep:\n  dwell_ms: -5\n", 2, 13, "'dwell_ms' must be"},
        Damaged{"boolean", "sweep:\n  mod: perhaps\n", 2, 8, "'mod' must be true or false"},
        Damaged{"sweepNotAMapping", "sweep: 5\n", 1, 8, "'sweep' must be a mapping"},
        Damaged{"bandNotUtf8", "sweep:\n  band: \"3\xcf2\"\n", 2, 9, "'band' is not UTF-8 text"},
        Damaged{"unknownSweepKey", "sweep:\n  start_Hz: 24e9\n  stepp_Hz: 1e9\n", 3, 3,
                "unknown key 'stepp_Hz'; did you mean 'step_Hz'?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupFileTest, AnUnwritableFileIsAnError) {
    EXPECT_THROW(write_setup_file(path("no-such-folder/bench.yaml"), BenchSetup{}), SetupFileError);
}

// A text that YAML cannot hold is refused, not written as a file cut short before it.
TEST_F(SetupFileTest, ATextThatIsNotUtf8IsNotWritten) {
    BenchSetup setup;
    setup.xmu_address = "127.0.0.1:5025";
    setup.output = SetupOutput{28e9, -10.0,
                               "3\xcf"
                               "2"};
    try {
        write_setup_file(path("bench.yaml"), setup);
        FAIL() << "written: " << setup_text(setup);
    } catch (const SetupFileError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(path("bench.yaml") + ": ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("bench.yaml"))));
}

// Every address key of the list is read and written: a further instrument joins by its entry.
TEST_F(SetupFileTest, EveryAddressKeyReadsAndWrites) {
    for (const SetupAddressKey& key : setup_address_keys()) {
        const std::string text = std::string(key.key) + ": \"host-" + key.instrument + ":5030\"\n";
        const BenchSetup setup = read_setup_text(text, "bench.yaml", dir_.path().toStdString());
        ASSERT_TRUE(setup.*key.address) << key.key;
        EXPECT_EQ(*(setup.*key.address), std::string("host-") + key.instrument + ":5030");
        EXPECT_NE(setup_text(setup).find(key.key), std::string::npos);
    }
}

}  // namespace
