// libFuzzer target for set-up files. The bytes are read as a set-up: it is refused with the
// file, the line and the reason, or gives finite numbers and counts within their bounds, and
// written out reads back the same. The bytes also make a set-up of values the program can hold
// (addresses that read as addresses, any finite numbers, any band name, an existing cable
// file): written and read back, it is the same set-up.
#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>

#include "errors.h"
#include "fuzz_support.h"
#include "host_address.h"
#include "setup_file.h"

using fuzz::require;

namespace {

const std::string& folder() {
    static const std::string path = fuzz::scratch_folder().toStdString();
    return path;
}

// A two-port file the set-ups may name as a cable.
const std::string& cable_file() {
    static const std::string path = [] {
        const QString name = QDir(fuzz::scratch_folder()).filePath(QStringLiteral("cable.s2p"));
        QFile file(name);
        file.open(QIODevice::WriteOnly);
        file.write("# GHz S DB R 50\n1 0 0 -1 0 -1 0 0 0\n2 0 0 -2 0 -2 0 0 0\n");
        return name.toStdString();
    }();
    return path;
}

BenchSetup read_back(const BenchSetup& setup) {
    return read_setup_text(setup_text(setup), "setup.yaml", folder());
}

void check(const BenchSetup& setup) {
    if (setup.output) {
        require(std::isfinite(setup.output->frequency_Hz) &&
                std::isfinite(setup.output->level_dBm));
    }
    if (const auto& s = setup.sweep) {
        for (const auto& v : {s->start_Hz, s->stop_Hz, s->step_Hz, s->level_dBm})
            require(!v || std::isfinite(*v));
        require(s->points >= 1 && s->points <= 100000);
        require(s->dwell_ms >= 0 && s->dwell_ms <= 3600000);
    }
}

std::optional<std::string> address(FuzzedDataProvider& in) {
    if (!in.ConsumeBool()) return std::nullopt;
    const std::string raw = in.ConsumeRandomLengthString(64);
    std::string text = QString::fromUtf8(raw.data(), static_cast<int>(raw.size())).toStdString();
    if (std::holds_alternative<std::string>(parse_host_port(text))) return "127.0.0.1:5025";
    return text;
}

std::optional<double> number(FuzzedDataProvider& in) {
    if (!in.ConsumeBool()) return std::nullopt;
    const double v = in.ConsumeFloatingPoint<double>();
    return std::isfinite(v) ? v : 0.0;
}

// A band's name as the window holds it: UTF-8 (QString), not empty.
std::string name(FuzzedDataProvider& in) {
    const std::string raw = in.ConsumeRandomLengthString(32);
    const std::string text =
        QString::fromUtf8(raw.data(), static_cast<int>(raw.size())).toStdString();
    return text.empty() ? "Auto" : text;
}

template <std::size_t N>
std::string one_of(FuzzedDataProvider& in, const char* const (&choices)[N]) {
    return choices[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

const char* const kGainStates[] = {"High", "Low"};
const char* const kIqSwaps[] = {"Auto", "On", "Off"};

BenchSetup made_setup(FuzzedDataProvider& in) {
    BenchSetup setup;
    for (const SetupAddressKey& key : setup_address_keys()) setup.*key.address = address(in);
    for (const SetupCableKey& key : setup_cable_keys())
        if (in.ConsumeBool()) setup.*key.file = cable_file();
    if (in.ConsumeBool()) {
        SetupOutput o;
        o.frequency_Hz = number(in).value_or(0.0);
        o.level_dBm = number(in).value_or(0.0);
        o.band = name(in);
        o.gain_state = one_of(in, kGainStates);
        o.iq_swap = one_of(in, kIqSwaps);
        o.mod = in.ConsumeBool();
        setup.output = o;
    }
    if (in.ConsumeBool()) {
        SetupSweep s;
        s.start_Hz = number(in);
        s.stop_Hz = number(in);
        s.by_step = in.ConsumeBool();
        s.step_Hz = number(in);
        s.points = in.ConsumeIntegralInRange(1, 100000);
        s.level_dBm = number(in);
        s.dwell_ms = in.ConsumeIntegralInRange(0, 3600000);
        s.band = name(in);
        s.gain_state = one_of(in, kGainStates);
        s.iq_swap = one_of(in, kIqSwaps);
        s.mod = in.ConsumeBool();
        s.rf_off_at_end = in.ConsumeBool();
        setup.sweep = s;
    }
    return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const BenchSetup setup = read_setup_text(
            std::string(reinterpret_cast<const char*>(data), size), "setup.yaml", folder());
        check(setup);
        require(read_back(setup) == setup);
    } catch (const SetupFileError& e) {
        fuzz::require_refusal(e.what(), "setup.yaml");
    }

    FuzzedDataProvider in(data, size);
    const BenchSetup made = made_setup(in);
    if (!(read_back(made) == made) && std::getenv("XMU_FUZZ_SHOW"))
        std::cerr << setup_text(made) << "--- reads back as\n" << setup_text(read_back(made));
    require(read_back(made) == made);
    return 0;
}
