#pragma once
// The fake marketplace (tests/fake_marketplace) as a child process of a test: started on a
// port the operating system picks, stopped with the test. The program is the one this build
// made, wherever the test runs from.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>

namespace test_support {

class FakeMarketplace {
public:
    // Starts the server with the given start flags (e.g. "--auto-login-ms=1500").
    explicit FakeMarketplace(const QStringList& flags = {});
    ~FakeMarketplace();
    FakeMarketplace(const FakeMarketplace&) = delete;
    FakeMarketplace& operator=(const FakeMarketplace&) = delete;

    // "http://127.0.0.1:<port>"
    const QString& base_url() const { return base_url_; }

    // GET /__test/records
    QJsonObject records() const;
    // POST /__test/config with the given switches.
    void configure(const QJsonObject& switches) const;
    // POST /__test/reset: the seeded items, no records, the start switches; sessions stay.
    void reset() const;
    // Writes the storage state of a fresh logged-in session to `path`.
    void write_storage_state(const std::filesystem::path& path) const;

private:
    QByteArray get(const std::string& path) const;
    QProcess process_;
    QString base_url_;
    int port_ = 0;
};

}  // namespace test_support
