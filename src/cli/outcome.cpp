#include "cli/outcome.h"

#include <cctype>
#include <ostream>

#include "bench_action.h"
#include "cli/report.h"

namespace cli {

std::string lower(const char* text) {
    std::string s(text);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// As failures name them, the converter said in full for a reader of standard error.
const char* instrument_name(BenchInstrument instrument) {
    return instrument == BenchInstrument::XMU ? "XMU converter" : bench_instrument_name(instrument);
}
void refuse_if(const std::optional<Refusal>& refusal) {
    if (refusal) throw Refused{*refusal};
}

// Warnings of an action that was done: "Output 118 GHz lies outside band 1 (20–24 GHz)".
void add_warning(Node& doc, const std::string& warning) {
    const Node* existing = doc.find("warnings");
    Node warnings = existing ? *existing : Node::list();
    warnings.append(warning);
    doc.set("warnings", warnings);
}

// A warning in the document and on standard error.
void warn(Node& doc, std::ostream& err, const std::vector<std::string>& warnings) {
    for (const auto& warning : warnings) {
        add_warning(doc, warning);
        err << "xmu-ctl: warning: " << warning << std::endl;
    }
}

Node error_node(const std::string& kind, const std::optional<BenchInstrument>& instrument,
                const std::string& address, const std::string& message, const std::string& reason) {
    return Node::record()
        .set("kind", kind)
        .set("instrument", instrument ? Node(lower(to_text(*instrument))) : Node())
        .set("address", instrument ? Node(address) : Node())
        .set("message", shown_message(message))
        .set("reason", reason.empty() ? Node() : Node(reason));
}

// A usage error, as a line of a session tells it: {"kind": "usage", "message": ..., the rest
// null}.
Node usage_error_node(const std::string& message) {
    return error_node("usage", std::nullopt, "", message, "");
}

// The instrument a failure happened at, as the failure itself says.
std::optional<BenchInstrument> instrument_of(const FailureSite& site) {
    for (const auto instrument :
         {BenchInstrument::IF, BenchInstrument::LO, BenchInstrument::XMU, BenchInstrument::Sensor})
        if (site.instrument == bench_instrument_name(instrument)) return instrument;
    return std::nullopt;
}

// Where a failure happened, as the failure itself says; an empty site when it does not know.
FailureSite site_of(const std::exception& e) {
    const auto* sited = dynamic_cast<const SitedFailure*>(&e);
    return sited ? sited->site() : FailureSite{};
}

// The safe state generator by generator: "rf_switched_off" (read back off), "not_confirmed"
// (off sent, not read back off) and "not_reached" (RF state unknown).
Node safe_state_node(const SafeState& safe) {
    const auto with_reasons = [](const std::vector<std::pair<std::string, std::string>>& list) {
        Node node = Node::list();
        for (const auto& [name, why] : list)
            node.append(Node::record().set("instrument", name).set("reason", why));
        return node;
    };
    return Node::record()
        .set("rf_switched_off", Node::list_of(safe.rf_off))
        .set("not_confirmed", with_reasons(safe.not_confirmed))
        .set("not_reached", with_reasons(safe.not_reached))
        .set("text", safe_state_text(safe));
}

}  // namespace cli
