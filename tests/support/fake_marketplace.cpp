/*
 * Runs the fake marketplace as a child and learns its address from the first line it prints. Each
 * call reaches its test endpoints with a fresh HTTP client. Stopping relies on
 * --stop-on-stdin-eof: closing stdin asks the server to exit, and it is killed only if it takes
 * more than five seconds.
 */
#include "support/fake_marketplace.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QUrl>

#include <fstream>
#include <stdexcept>

namespace test_support {

FakeMarketplace::FakeMarketplace(const QStringList& flags) {
    process_.setProgram(QStringLiteral(MORVU_FAKE_MARKETPLACE_PATH));
    // Port 0 lets the operating system pick a free port; the caller's flags come after the fixed
    // ones.
    process_.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--stop-on-stdin-eof")} +
                          flags);
    // Stderr goes straight to the test's stderr, while stdout stays readable for the address line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted(10000)) throw std::runtime_error("fake marketplace did not start");
    // A single readyRead may deliver only part of a line, so this keeps waiting. Each wait has its
    // own 10 s bound.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(10000)) throw std::runtime_error("fake marketplace printed no address");
    }
    base_url_ = QString::fromUtf8(process_.readLine()).trimmed();
    // QUrl::port returns -1 when the printed line has no port, and the check below catches that.
    port_ = QUrl(base_url_).port();
    if (port_ <= 0) throw std::runtime_error("fake marketplace printed no port: " + base_url_.toStdString());
}

FakeMarketplace::~FakeMarketplace() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QByteArray FakeMarketplace::get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    const auto answer = client.Get(path);
    // A null result (no connection or no answer) and any status other than 200 both throw, naming
    // the path.
    if (!answer || answer->status != 200) throw std::runtime_error("fake marketplace: GET " + path + " failed");
    return QByteArray::fromStdString(answer->body);
}

QJsonObject FakeMarketplace::records() const { return QJsonDocument::fromJson(get("/__test/records")).object(); }

void FakeMarketplace::configure(const QJsonObject& switches) const {
    httplib::Client client("127.0.0.1", port_);
    const auto answer = client.Post("/__test/config", QJsonDocument(switches).toJson().toStdString(), "application/json");
    if (!answer || answer->status != 200) throw std::runtime_error("fake marketplace: config refused");
}

void FakeMarketplace::reset() const {
    httplib::Client client("127.0.0.1", port_);
    const auto answer = client.Post("/__test/reset", "", "application/json");
    if (!answer || answer->status != 200) throw std::runtime_error("fake marketplace: reset refused");
}

void FakeMarketplace::write_storage_state(const std::filesystem::path& path) const {
    const QByteArray state = get("/__test/storage_state");
    // Binary mode writes the JSON bytes exactly as received.
    std::ofstream(path, std::ios::binary).write(state.constData(), state.size());
}

}  // namespace test_support
