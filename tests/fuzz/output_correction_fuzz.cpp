// libFuzzer target for output correction files. The bytes are read as a file: it is refused
// with the file, the line and the reason, or gives rising frequencies above 0 and finite
// corrections within the bound, and saved again reads back the same. The bytes also make a
// correction of values the program can hold (any rising frequencies, any corrections within
// the bound, any texts of where it was made): saved and loaded, its points are the same
// numbers and its texts the same but for what a header line cannot hold (line breaks and
// other control characters, blanks at the ends).
#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "number_text.h"
#include "output_correction.h"

using fuzz::require;

namespace {

const std::string& path() {
    static const std::string name =
        QDir(fuzz::scratch_folder()).filePath(QStringLiteral("correction.csv")).toStdString();
    return name;
}

void check(const OutputCorrection& c) {
    const auto& f = c.frequencies_Hz();
    const auto& v = c.corrections_dB();
    require(!f.empty() && f.size() == v.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        require(std::isfinite(f[i]) && f[i] > 0.0);
        if (i > 0) require(f[i] > f[i - 1]);
        require(std::isfinite(v[i]) && std::abs(v[i]) <= OutputCorrection::kMaxCorrection_dB);
    }
    require(!c.origin().ambient_temp_C || std::isfinite(*c.origin().ambient_temp_C));
}

// A header value as its line holds it: control characters as blanks, and (but for a cable's
// file name, which its checksum follows) no blanks at the ends.
std::optional<std::string> as_written(std::optional<std::string> value, bool trimmed = true) {
    if (!value) return value;
    for (char& c : *value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return trimmed ? std::string(trim(*value)) : *value;
}

bool same(const CorrectionOrigin& read, const CorrectionOrigin& made) {
    if (read.cables.size() != made.cables.size()) return false;
    for (std::size_t i = 0; i < read.cables.size(); ++i)
        if (read.cables[i].role != made.cables[i].role ||
            read.cables[i].file != as_written(made.cables[i].file, false) ||
            read.cables[i].sha256 != made.cables[i].sha256)
            return false;
    return read.xmu_serial_no == as_written(made.xmu_serial_no) &&
           read.band == as_written(made.band) && read.gain_state == as_written(made.gain_state) &&
           read.ambient_temp_C == made.ambient_temp_C && read.sensor == as_written(made.sensor) &&
           read.date == as_written(made.date);
}

OutputCorrection saved_and_loaded(const OutputCorrection& c) {
    c.save(path());
    return OutputCorrection::load(path());
}

std::optional<std::string> text(FuzzedDataProvider& in) {
    if (!in.ConsumeBool()) return std::nullopt;
    return in.ConsumeRandomLengthString(48);
}

OutputCorrection made(FuzzedDataProvider& in) {
    OutputCorrection c;
    CorrectionOrigin origin;
    origin.xmu_serial_no = text(in);
    origin.band = text(in);
    origin.gain_state = text(in);
    if (in.ConsumeBool()) {
        const double t = in.ConsumeFloatingPoint<double>();
        origin.ambient_temp_C = std::isfinite(t) ? t : 25.0;
    }
    for (const char* role : {"if", "lo", "out"}) {
        if (!in.ConsumeBool()) continue;
        std::string file = "/" + in.ConsumeRandomLengthString(48);
        origin.cables.push_back({role, file, std::string(64, 'a' + (file.size() % 6))});
    }
    origin.sensor = text(in);
    origin.date = text(in);
    c.set_origin(origin);
    double frequency = 0.0;
    const int points = in.ConsumeIntegralInRange(1, 64);
    for (int i = 0; i < points; ++i) {
        const double next = frequency + in.ConsumeFloatingPointInRange<double>(0.0, 1e10);
        if (!(next > frequency) || !std::isfinite(next)) break;
        frequency = next;
        c.add_point(frequency, in.ConsumeFloatingPointInRange(-OutputCorrection::kMaxCorrection_dB,
                                                              OutputCorrection::kMaxCorrection_dB));
    }
    if (c.frequencies_Hz().empty()) c.add_point(1e9, 0.0);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        QFile file(QString::fromStdString(path()));
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        require(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
                static_cast<qint64>(size));
    }
    try {
        const OutputCorrection read = OutputCorrection::load(path());
        check(read);
        const OutputCorrection again = saved_and_loaded(read);
        require(again.frequencies_Hz() == read.frequencies_Hz());
        require(again.corrections_dB() == read.corrections_dB());
        require(same(again.origin(), read.origin()));
    } catch (const OutputCorrectionError& e) {
        fuzz::require_refusal(e.what(), path());
    }

    FuzzedDataProvider in(data, size);
    const OutputCorrection correction = made(in);
    const OutputCorrection back = saved_and_loaded(correction);
    require(back.frequencies_Hz() == correction.frequencies_Hz());
    require(back.corrections_dB() == correction.corrections_dB());
    require(same(back.origin(), correction.origin()));
    return 0;
}
