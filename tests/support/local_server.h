#pragma once
// A small HTTP server on 127.0.0.1 for tests: the operating system picks the port, a thread of
// its own serves, the destructor stops it. Pages are added by path; anything richer goes
// through server() (cpp-httplib). Add routes before the requests that need them.

#include <httplib.h>

#include <string>
#include <thread>

namespace test_support {

class LocalServer {
public:
    LocalServer();
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Serves `body` at `path` for GET (replacing an earlier page there).
    void add_page(const std::string& path, std::string body, std::string content_type = "text/html; charset=utf-8");

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "/") const;
    httplib::Server& server() { return server_; }

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

}  // namespace test_support
