#include "bench_connection.h"

#include <QString>
#include <functional>

#include "errors.h"
#include "host_address.h"
#include "instrument/tcp_transport.h"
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

// The operator's message for a link that failed with `reason`, a text of the link's own: an
// unresolvable name as it is, anything else after the instrument and its address. The link's
// texts name the address first and then the cause ("127.0.0.1:5025: connection refused" gives
// "*Error connecting to IF 127.0.0.1:5025: connection refused"), so the address is not
// repeated.
std::string link_failure_message(BenchInstrument instrument, const std::string& address,
                                 const std::string& reason) {
    if (is_cannot_resolve_text(reason)) return "*" + reason;
    const std::string head = address + ": ";
    const auto at = reason.find(head);
    const std::string cause = at == std::string::npos ? reason : reason.substr(at + head.size());
    return std::string("*Error connecting to ") + to_text(instrument) + " " + address +
           (cause.empty() ? std::string() : ": " + cause);
}

std::optional<ConnectFailure> connect_one(Model& model, BenchInstrument instrument,
                                          const std::string& host, int port,
                                          const std::function<bool(Model&)>& connect,
                                          std::initializer_list<Check> checks) {
    const std::string address = host + ":" + std::to_string(port);
    const auto failed = [&](ConnectFailure::Cause cause, std::string kind, std::string reason) {
        return ConnectFailure{instrument,
                              cause,
                              link_failure_message(instrument, address, reason),
                              std::move(kind),
                              std::move(reason),
                              address};
    };
    if (!connect(model)) {
        const auto& why = model.last_connect_failure();
        return failed(ConnectFailure::Cause::LINK, why ? why->kind : std::string(),
                      why ? why->text : std::string());
    }
    for (const Check& check : checks) {
        try {
            if (!check.ask(model))
                return ConnectFailure{
                    instrument, ConnectFailure::Cause::ANSWER, check.refused, "", "", address};
        } catch (const std::exception& e) {
            return failed(ConnectFailure::Cause::CHECK, failure_category(e), e.what());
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
                instrument,
                ConnectFailure::Cause::ADDRESS,
                std::string("*Invalid ") + to_text(instrument) + " IP address or hostname",
                "",
                "",
                *address};

    auto failure = connect_one(
        model, BenchInstrument::IF, addresses.if_address, model.if_port(),
        [&](Model& m) { return m.connect_if(addresses.if_address); },
        {{[](Model& m) { return m.is_if_koravel(); }, "*IF is not a Koravel instrument"},
         {[](Model& m) { return m.is_if_q705_option(); }, "*IF requires TGX-Q705 option"}});
    if (!failure)
        failure = connect_one(
            model, BenchInstrument::LO, addresses.lo_address, model.lo_port(),
            [&](Model& m) { return m.connect_lo(addresses.lo_address); },
            {{[](Model& m) { return m.is_lo_koravel(); }, "*LO is not a Koravel instrument"}});
    if (!failure)
        failure = connect_one(
            model, BenchInstrument::XMU, addresses.xmu_address, model.xmu_port(),
            [&](Model& m) { return m.connect_xmu(addresses.xmu_address); },
            {{[](Model& m) { return m.is_xmu_koravel(); }, "*XMU is not a Koravel instrument"}});
    if (failure) model.disconnect_all();
    return failure;
}
