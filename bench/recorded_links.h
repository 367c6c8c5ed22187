// What the benchmarks against a slow bench count: the queries each action sends.
#pragma once

#include <memory>
#include <string>

#include "instrument/transport_factory.h"
#include "simulated/recording_transport.h"

inline int queries(const LinkRecord& record) {
    int count = 0;
    for (const auto& m : record.sent_messages())
        if (m.back() == '?') ++count;
    return count;
}

// Records each link under "address:port", so the instruments of one host tell apart.
inline TransportFactory recording_by_port(std::shared_ptr<LinkRecord> record,
                                          TransportFactory inner) {
    return [record, inner](const LinkRequest& request) -> std::unique_ptr<Transport> {
        return std::make_unique<RecordingTransport>(
            inner(request), record, request.address + ":" + std::to_string(request.port),
            request.kind);
    };
}
