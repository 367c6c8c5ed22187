#include "bench_connection.h"

#include <QHostAddress>
#include <QString>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "host_address.h"
#include "instrument/tcp_transport.h"
#include "model.h"
#include "xmu.h"

const char* to_text(BenchInstrument instrument) {
    switch (instrument) {
        case BenchInstrument::IF:
            return "IF";
        case BenchInstrument::LO:
            return "LO";
        case BenchInstrument::XMU:
            return "XMU";
        case BenchInstrument::Sensor:
            return "Sensor";
    }
    return "";
}

namespace {

// One check of a connected instrument: no value when it passes, else the operator's message.
using Check = std::function<std::optional<std::string>(Model&)>;

Check refuse_unless(std::function<bool(Model&)> ask, const char* refused) {
    return [ask = std::move(ask), refused](Model& model) -> std::optional<std::string> {
        if (ask(model)) return std::nullopt;
        return std::string(refused);
    };
}

// The identity an instrument gave when its link was opened, as a message quotes it.
std::string quoted_identity(const std::optional<std::string>& identity) {
    return "'" + identity.value_or("") + "'";
}

// A generator's place refuses the converter: its messages would reach the wrong instrument.
Check not_the_converter(BenchInstrument instrument,
                        const std::optional<std::string>& (Model::*identity)() const,
                        std::string address) {
    return [=](Model& model) -> std::optional<std::string> {
        const auto& given = (model.*identity)();
        if (!given || !identifies_as_xmu(*given)) return std::nullopt;
        return std::string("*") + to_text(instrument) + " " + address +
               " is not a signal generator: it identifies as " + quoted_identity(given);
    };
}

// The converter's place takes the converter only, before its factory data are asked for.
Check the_converter(std::string address) {
    return [=](Model& model) -> std::optional<std::string> {
        const auto& given = model.xmu_identity();
        if (given && identifies_as_xmu(*given)) return std::nullopt;
        return "*XMU " + address + " is not an " + kXmuModel + " converter: it identifies as " +
               quoted_identity(given);
    };
}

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

std::string address_text(const std::string& host, int port) {
    return host + ":" + std::to_string(port);
}

// One instrument: its link opened (`connect`), then `checks` asked in order, then `complete`
// (when given) finishes connecting it. A failure of `connect` or `complete` is the link's.
std::optional<ConnectFailure> connect_one(Model& model, BenchInstrument instrument,
                                          const std::string& address,
                                          const std::function<bool(Model&)>& connect,
                                          const std::vector<Check>& checks,
                                          const std::function<bool(Model&)>& complete = {}) {
    const auto failed = [&](ConnectFailure::Cause cause, std::string kind, std::string reason) {
        return ConnectFailure{instrument,
                              cause,
                              link_failure_message(instrument, address, reason),
                              std::move(kind),
                              std::move(reason),
                              address};
    };
    const auto link_failed = [&] {
        const auto& why = model.last_connect_failure();
        return failed(ConnectFailure::Cause::LINK, why ? why->kind : std::string(),
                      why ? why->text : std::string());
    };
    if (!connect(model)) return link_failed();
    for (const Check& check : checks) {
        try {
            if (auto refused = check(model))
                return ConnectFailure{
                    instrument, ConnectFailure::Cause::ANSWER, std::move(*refused), "", "",
                    address};
        } catch (const std::exception& e) {
            return failed(ConnectFailure::Cause::CHECK, failure_category(e), e.what());
        }
    }
    if (complete && !complete(model)) return link_failed();
    return std::nullopt;
}

// An address as the link reaches it, so that two texts for one address compare equal: a
// literal IP address in one form (the transport reads it the same way), a host name in lower
// case without a final dot. Two names of one host are not found out.
std::string reached_address(const std::string& host, int port) {
    const QString text = QString::fromStdString(host);
    QHostAddress literal;
    QString reached = literal.setAddress(text) ? literal.toString() : text.toLower();
    if (reached.endsWith(QLatin1Char('.'))) reached.chop(1);
    return reached.toStdString() + ":" + std::to_string(port);
}

// Each instrument connected and checked in turn, at its host and the model's port.
std::optional<ConnectFailure> connect_hosts(Model& model, const BenchAddresses& addresses) {
    // With a thread per instrument, the three links open at the same time and what the checks
    // ask is read ahead; the checks below then run in their order on those answers.
    model.open_links_at_once(addresses.if_address, addresses.lo_address, addresses.xmu_address);
    const std::string if_address = address_text(addresses.if_address, model.if_port());
    const std::string lo_address = address_text(addresses.lo_address, model.lo_port());
    const std::string xmu_address = address_text(addresses.xmu_address, model.xmu_port());
    auto failure =
        connect_one(model, BenchInstrument::IF, if_address,
                    [&](Model& m) { return m.connect_if(addresses.if_address); },
                    {refuse_unless([](Model& m) { return m.is_if_koravel(); },
                                   "*IF is not a Koravel instrument"),
                     not_the_converter(BenchInstrument::IF, &Model::if_identity, if_address),
                     refuse_unless([](Model& m) { return m.is_if_q705_option(); },
                                   "*IF requires TGX-Q705 option")});
    if (!failure)
        failure =
            connect_one(model, BenchInstrument::LO, lo_address,
                        [&](Model& m) { return m.connect_lo(addresses.lo_address); },
                        {refuse_unless([](Model& m) { return m.is_lo_koravel(); },
                                       "*LO is not a Koravel instrument"),
                         not_the_converter(BenchInstrument::LO, &Model::lo_identity, lo_address)});
    if (!failure)
        failure = connect_one(
            model, BenchInstrument::XMU, xmu_address,
            [&](Model& m) { return m.open_xmu(addresses.xmu_address); },
            {refuse_unless([](Model& m) { return m.is_xmu_koravel(); },
                           "*XMU is not a Koravel instrument"),
             the_converter(xmu_address)},
            [](Model& m) { return m.complete_xmu_connect(); });
    if (failure) model.disconnect_all();
    return failure;
}

}  // namespace

std::optional<ConnectFailure> connect_bench(Model& model, const BenchAddresses& addresses) {
    struct Place {
        BenchInstrument instrument;
        const std::string& text;
        int default_port;
        std::string host = {};
        int port = 0;
    };
    Place places[] = {{BenchInstrument::IF, addresses.if_address, model.default_if_port()},
                      {BenchInstrument::LO, addresses.lo_address, model.default_lo_port()},
                      {BenchInstrument::XMU, addresses.xmu_address, model.default_xmu_port()}};
    for (Place& place : places) {
        const auto parsed = parse_host_port(place.text);
        const auto* address = std::get_if<HostPort>(&parsed);
        if (!address)
            return ConnectFailure{
                place.instrument,
                ConnectFailure::Cause::ADDRESS,
                std::string("*Invalid ") + to_text(place.instrument) + " IP address or hostname",
                "",
                std::get<std::string>(parsed),
                place.text};
        place.host = address->host;
        place.port = address->port.value_or(place.default_port);
    }
    // One instrument cannot stand in two places: no link is opened while two addresses agree.
    for (std::size_t first = 0; first < std::size(places); ++first)
        for (std::size_t second = first + 1; second < std::size(places); ++second) {
            const Place& a = places[first];
            const Place& b = places[second];
            if (reached_address(a.host, a.port) != reached_address(b.host, b.port)) continue;
            const std::string address = address_text(b.host, b.port);
            return ConnectFailure{b.instrument,
                                  ConnectFailure::Cause::SAME_ADDRESS,
                                  std::string("*") + to_text(a.instrument) + " and " +
                                      to_text(b.instrument) + " have the same address " +
                                      address_text(a.host, a.port),
                                  "",
                                  "",
                                  address};
        }
    model.set_ports(places[0].port, places[1].port, places[2].port);
    const BenchAddresses hosts{places[0].host, places[1].host, places[2].host};
    return connect_hosts(model, hosts);
}

std::optional<ConnectFailure> connect_power_sensor(Model& model, const std::string& text) {
    const auto parsed = parse_host_port(text);
    const auto* given = std::get_if<HostPort>(&parsed);
    if (!given)
        return ConnectFailure{BenchInstrument::Sensor,
                              ConnectFailure::Cause::ADDRESS,
                              "*Invalid Sensor IP address or hostname",
                              "",
                              std::get<std::string>(parsed),
                              text};
    const std::string host = given->host;
    const int port = given->port.value_or(model.sensor_port());
    const std::string address = address_text(host, port);
    struct Other {
        BenchInstrument instrument;
        const std::optional<std::string>& host;
        int port;
    };
    for (const Other& other :
         {Other{BenchInstrument::IF, model.if_ip_address(), model.if_port()},
          Other{BenchInstrument::LO, model.lo_ip_address(), model.lo_port()},
          Other{BenchInstrument::XMU, model.xmu_ip_address(), model.xmu_port()}})
        if (other.host && reached_address(*other.host, other.port) == reached_address(host, port))
            return ConnectFailure{BenchInstrument::Sensor,
                                  ConnectFailure::Cause::SAME_ADDRESS,
                                  std::string("*") + to_text(other.instrument) +
                                      " and Sensor have the same address " +
                                      address_text(*other.host, other.port),
                                  "",
                                  "",
                                  address};
    model.set_sensor_port(port);
    return connect_one(model, BenchInstrument::Sensor, address,
                       [&](Model& m) { return m.connect_sensor(host); }, {});
}
