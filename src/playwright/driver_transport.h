#pragma once
// The driver process as the connection's transport: its message bodies parsed as JSON on the
// caller's thread, its errors as the client's.

#include "playwright/driver_process.h"
#include "playwright/transport.h"

namespace playwright::detail {

class DriverTransport final : public Transport {
public:
    // Starts the driver; throws playwright::Error when it cannot be started.
    explicit DriverTransport(const DriverCommand& command);

    bool send(const QByteArray& body, std::optional<Clock::time_point> deadline) override;
    Status receive(QJsonObject& message, std::optional<Clock::time_point> deadline, Awaiting awaiting) override;
    QString closed_reason() const override;
    void close() override { process_->close(); }
    void kill() override { process_->kill(); }

    const DriverProcess& process() const { return *process_; }

private:
    std::unique_ptr<DriverProcess> process_;
};

}  // namespace playwright::detail
