/*
 * Runs an httplib server on a loopback port that the system picks, on a thread of its own from
 * construction to destruction. add_page registers fixed GET responses.
 */
#include "support/local_server.h"

#include <chrono>
#include <stdexcept>

namespace test_support {

LocalServer::LocalServer() {
    // Returns the bound port number; a value of zero or less means binding failed.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a port on 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that is running: wait for it, so the destructor never hangs.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalServer::~LocalServer() {
    // Stopping makes listen_after_bind return, which lets the thread end so the join can finish.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void LocalServer::add_page(const std::string& path, std::string body, std::string content_type) {
    // The body and content type are moved into the handler, so each request answers from the
    // handler's own copies.
    server_.Get(path, [body = std::move(body), content_type = std::move(content_type)](const httplib::Request&,
                                                                                       httplib::Response& response) {
        response.set_content(body, content_type.c_str());
    });
}

std::string LocalServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

}  // namespace test_support
