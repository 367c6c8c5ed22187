/*
 * Turns a caught exception into text for people and for machines. failure_kind gives its type
 * name, failure_category gives a fixed word chosen by the first listed class it belongs to, and
 * failure_text builds an operator sentence from the FailureSite when the failure carries one that
 * names an instrument.
 */
#include "errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

std::string failure_kind(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    // __cxa_demangle returns malloc'd memory, so the pointer is freed with std::free; when
    // demangling fails the mangled name is returned instead.
    std::unique_ptr<char, void (*)(void*)> plain(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(mangled);
}

const char* failure_category(const std::exception& e) {
    // Derived kinds are tested before InstrumentError, so a timeout reports "timeout", not
    // "instrument"; InstrumentSilent derives from InstrumentTimeout and also reports "timeout".
    if (dynamic_cast<const InstrumentTimeout*>(&e)) return "timeout";
    if (dynamic_cast<const InstrumentConnectionLost*>(&e)) return "connection-lost";
    if (dynamic_cast<const BlockFormatError*>(&e)) return "block-format";
    if (dynamic_cast<const InstrumentError*>(&e)) return "instrument";
    if (dynamic_cast<const ParseError*>(&e)) return "unreadable-answer";
    if (dynamic_cast<const MissingKeyError*>(&e)) return "missing-key";
    if (dynamic_cast<const TouchstoneError*>(&e)) return "touchstone";
    if (dynamic_cast<const SetupFileError*>(&e)) return "setup-file";
    if (dynamic_cast<const ActionInterrupted*>(&e)) return "interrupted";
    if (dynamic_cast<const OutputNotWritten*>(&e)) return "output-not-written";
    if (dynamic_cast<const LevellingError*>(&e)) return "levelling";
    return "failure";
}

namespace {

// "127.0.0.1:5025: no answer ..." loses the address in front, which the site names already.
std::string without_address(std::string text, const std::string& address) {
    if (!address.empty() && text.rfind(address + ": ", 0) == 0) text.erase(0, address.size() + 2);
    return text;
}

std::string seconds_text(int timeout_ms) {
    // 5000 gives "5 s", 2500 gives "2500 ms".
    if (timeout_ms % 1000 == 0) return std::to_string(timeout_ms / 1000) + " s";
    return std::to_string(timeout_ms) + " ms";
}

}  // namespace

std::string failure_text(const std::exception& e) {
    const auto* sited = dynamic_cast<const SitedFailure*>(&e);
    if (!sited || sited->site().instrument.empty()) return e.what();
    const FailureSite& site = sited->site();
    std::string text = site.instrument;
    if (!site.address.empty()) text += " " + site.address;
    // The timeout sentence needs both the message and a positive wait; without either it falls
    // through to the generic "<instrument>: <text>" form.
    if (dynamic_cast<const InstrumentTimeout*>(&e) && !site.message.empty() && site.timeout_ms > 0)
        return text + " did not answer " + site.message + " within " +
               seconds_text(site.timeout_ms);
    if (dynamic_cast<const InstrumentConnectionLost*>(&e))
        return text + " closed the link" + (site.message.empty() ? "" : " at " + site.message);
    return text + ": " + without_address(e.what(), site.address);
}
