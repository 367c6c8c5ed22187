#include "bench_connection.h"

#include <QString>
#include <functional>

#include "errors.h"
#include "host_address.h"
#include "model.h"

const char* to_text(BenchInstrument instrument) {
    switch (instrument) {
        case BenchInstrument::IF:
            return "IF";
        case BenchInstrument::LO:
            return "LO";
        case BenchInstrument::XMU:
            return "XMU";
    }
    return "";
}

namespace {

// One instrument's connect and checks; `checks` are asked in order, each with the message for
// a "no" answer.
struct Check {
    std::function<bool(Model&)> ask;
    const char* refused;
};

std::optional<ConnectFailure> connect_one(Model& model, BenchInstrument instrument,
                                          const std::function<bool(Model&)>& connect,
                                          std::initializer_list<Check> checks) {
    const std::string error = std::string("*Error connecting to ") + to_text(instrument);
    if (!connect(model)) {
        ConnectFailure failure{instrument, ConnectFailure::Cause::LINK, error, "", ""};
        if (const auto& why = model.last_connect_failure()) {
            failure.kind = why->kind;
            failure.reason = why->text;
        }
        return failure;
    }
    for (const Check& check : checks) {
        try {
            if (!check.ask(model))
                return ConnectFailure{instrument, ConnectFailure::Cause::ANSWER, check.refused, "",
                                      ""};
        } catch (const std::exception& e) {
            return ConnectFailure{instrument, ConnectFailure::Cause::CHECK, error, failure_kind(e),
                                  e.what()};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ConnectFailure> connect_bench(Model& model, const BenchAddresses& addresses) {
    const std::pair<BenchInstrument, const std::string*> fields[] = {
        {BenchInstrument::IF, &addresses.if_address},
        {BenchInstrument::LO, &addresses.lo_address},
        {BenchInstrument::XMU, &addresses.xmu_address}};
    for (const auto& [instrument, address] : fields)
        if (!is_acceptable_host_address(QString::fromStdString(*address)))
            return ConnectFailure{
                instrument, ConnectFailure::Cause::ADDRESS,
                std::string("*Invalid ") + to_text(instrument) + " IP address or hostname", "", ""};

    auto failure = connect_one(
        model, BenchInstrument::IF, [&](Model& m) { return m.connect_if(addresses.if_address); },
        {{[](Model& m) { return m.is_if_koravel(); }, "*IF is not a Koravel instrument"},
         {[](Model& m) { return m.is_if_q705_option(); }, "*IF requires TGX-Q705 option"}});
    if (!failure)
        failure = connect_one(
            model, BenchInstrument::LO,
            [&](Model& m) { return m.connect_lo(addresses.lo_address); },
            {{[](Model& m) { return m.is_lo_koravel(); }, "*LO is not a Koravel instrument"}});
    if (!failure)
        failure = connect_one(
            model, BenchInstrument::XMU,
            [&](Model& m) { return m.connect_xmu(addresses.xmu_address); },
            {{[](Model& m) { return m.is_xmu_koravel(); }, "*XMU is not a Koravel instrument"}});
    if (failure) model.disconnect_all();
    return failure;
}
