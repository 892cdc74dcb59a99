// fake_marketplace: the marketplace's login and illustration upload pages on 127.0.0.1,
// with a read-back of what arrived and switchable misbehaviours, for the program's tests.
#include "market.h"
#include "options.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <sys/socket.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fm = fake_marketplace;

namespace {

// Name of the session cookie that login sets and user reads back; storage_state exports a cookie
// under the same name, so a saved browser state gets past logged_in without the form.
constexpr const char* session_cookie = "morvu_session";
constexpr const char* login_path = "/user_login/login";
constexpr const char* upload_path = "/mypage/upload/illustration";
constexpr const char* register_path = "/mypage/upload/register";
constexpr const char* confirm_path = "/mypage/upload/confirm";
constexpr const char* local_storage_key = "morvu.session.user";

// Reads the whole file in binary through rdbuf; an unreadable path throws runtime_error, which the
// handler set in install answers with a 500 carrying that message.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Splits the Cookie header at each ';', trims leading spaces and returns the text after the first
// part starting with name plus '='. An absent header or cookie gives an empty string. Example:
// "a=1; morvu_session=xyz" fails on "a=1", then " morvu_session=xyz" is trimmed and gives "xyz".
std::string cookie_value(const httplib::Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(start, end - start);
        // A part made only of spaces has no non-space character, so find_first_not_of gives npos
        // and erase clears the whole part.
        part.erase(0, part.find_first_not_of(' '));
        // rfind at position 0 is a prefix test, and the '=' in the prefix keeps a cookie whose
        // name merely begins with the wanted one from matching.
        if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

void send_json(httplib::Response& res, const fm::Json& body, int status = 200) {
    res.status = status;
    // no-store keeps the browser from reusing an earlier answer after the market's state has
    // changed.
    res.set_header("Cache-Control", "no-store");
    res.set_content(fm::dump(body), "application/json; charset=utf-8");
}

void send_error(httplib::Response& res, int status, const std::string& message) {
    send_json(res, fm::Json{{"error", message}}, status);
}

// An empty body parses as an empty object; malformed JSON becomes BadRequest, which the exception
// handler answers with 400.
fm::Json parse_body(const httplib::Request& req) {
    try {
        return fm::Json::parse(req.body.empty() ? "{}" : req.body);
    } catch (const fm::Json::parse_error& e) {
        throw fm::BadRequest(std::string("body is not JSON: ") + e.what());
    }
}

// Keeps a reference to the Market, which must outlive the Site and the server. origin_ stays empty
// until set_origin, and only storage_state reads it.
class Site {
public:
    Site(fm::Market& market, std::filesystem::path www) : market_(market), www_(std::move(www)) {}

    void set_origin(std::string origin) { origin_ = std::move(origin); }

    // Must run before the server binds. Page routes answer a missing session with a redirect to
    // the login page, while /api routes answer it with a 401 JSON error.
    void install(httplib::Server& server) {
        server.set_mount_point("/assets", (www_ / "assets").string());
        server.set_file_extension_and_mimetype_mapping("js", "text/javascript; charset=utf-8");
        server.set_file_extension_and_mimetype_mapping("css", "text/css; charset=utf-8");
        // Request bodies up to 64 MiB are accepted, which leaves room for large image uploads.
        server.set_payload_max_length(64 * 1024 * 1024);
        server.set_tcp_nodelay(true);
        // SO_REUSEADDR only: the library's default SO_REUSEPORT would let a second server take
        // the same port and share its requests instead of failing.
        server.set_socket_options([](int sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });

        server.Get("/", [](const auto&, auto& res) { res.set_redirect("/mypage/"); });
        server.Get(login_path, [this](const auto&, auto& res) { page(res, "login.html"); });
        server.Post(login_path, [this](const auto& req, auto& res) { login(req, res); });
        server.Get("/mypage", [](const auto&, auto& res) { res.set_redirect("/mypage/"); });
        server.Get("/mypage/", [this](const auto& req, auto& res) {
            if (logged_in(req, res)) page(res, "mypage.html");
        });
        server.Get(upload_path, [this](const auto& req, auto& res) {
            if (logged_in(req, res)) page(res, "upload.html");
        });
        server.Post(upload_path, [this](const auto& req, auto& res) { upload(req, res); });
        server.Post(register_path, [this](const auto& req, auto& res) { register_by_form(req, res); });
        server.Get(confirm_path, [this](const auto& req, auto& res) {
            if (logged_in(req, res)) confirm_page(res);
        });

        server.Get("/api/session", [this](const auto& req, auto& res) {
            if (auto user = api_user(req, res)) send_json(res, {{"email", *user}});
        });
        server.Get("/api/login-page", [this](const auto&, auto& res) {
            send_json(res, {{"auto_login_ms", market_.config()["auto_login_ms"]}});
        });
        server.Get("/api/upload-page", [this](const auto& req, auto& res) {
            if (api_user(req, res)) send_json(res, market_.upload_page_data());
        });
        server.Get("/api/pending-items", [this](const auto& req, auto& res) {
            if (!api_user(req, res)) return;
            // A slow site: the list's own request is answered late.
            std::this_thread::sleep_for(std::chrono::milliseconds(market_.config()["list_delay_ms"].get<long>()));
            send_json(res, {{"items", market_.pending_items()}});
        });
        server.Post("/api/register", [this](const auto& req, auto& res) {
            if (!api_user(req, res)) return;
            market_.register_items(parse_body(req));
            send_json(res, {{"ok", true}});
        });
        server.Post("/api/review", [this](const auto& req, auto& res) {
            if (!api_user(req, res)) return;
            // A false result from apply_review becomes 409 instead of a success.
            if (market_.apply_review())
                send_json(res, {{"ok", true}});
            else
                send_error(res, 409, "nothing awaits review");
        });

        // The /__test routes skip the session check, so a test can read and steer the market
        // without logging in.
        server.Get("/__test/records", [this](const auto&, auto& res) { send_json(res, market_.records()); });
        server.Post("/__test/reset", [this](const auto&, auto& res) {
            market_.reset();
            send_json(res, {{"ok", true}});
        });
        server.Get("/__test/config", [this](const auto&, auto& res) { send_json(res, market_.config()); });
        server.Post("/__test/config", [this](const auto& req, auto& res) {
            market_.apply_config(parse_body(req));
            send_json(res, market_.config());
        });
        server.Get("/__test/storage_state", [this](const auto& req, auto& res) { storage_state(req, res); });

        // BadRequest maps to 400 and any other std::exception to 500, both with the message in the
        // "error" field.
        server.set_exception_handler([](const auto&, auto& res, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const fm::BadRequest& e) {
                send_error(res, 400, e.what());
            } catch (const std::exception& e) {
                send_error(res, 500, e.what());
            }
        });
        server.set_logger([](const auto& req, const auto& res) {
            std::cerr << req.method << ' ' << req.path << ' ' << res.status << '\n';
        });
    }

private:
    // The page is read from disk on every request, so edited pages in the www directory are served
    // without a restart.
    void page(httplib::Response& res, const char* name) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(read_file(www_ / name), "text/html; charset=utf-8");
    }

    // Without the cookie the market is not asked at all; otherwise the answer is whatever
    // session_user returns for the token.
    std::optional<std::string> user(const httplib::Request& req) const {
        const std::string token = cookie_value(req, session_cookie);
        if (token.empty()) return std::nullopt;
        return market_.session_user(token);
    }

    // On a missing session the redirect is already set when false comes back, so callers only need
    // to return.
    bool logged_in(const httplib::Request& req, httplib::Response& res) const {
        if (user(req)) return true;
        res.set_redirect(login_path);
        return false;
    }

    std::optional<std::string> api_user(const httplib::Request& req, httplib::Response& res) const {
        auto found = user(req);
        if (!found) send_error(res, 401, "not logged in");
        return found;
    }

    // Any non-empty email and password open a session. If either is empty, a 303 sends the browser
    // back to the login page with error=1, so it follows with a GET.
    void login(const httplib::Request& req, httplib::Response& res) {
        const std::string email = req.get_param_value("email");
        const std::string password = req.get_param_value("password");
        if (email.empty() || password.empty()) {
            res.set_redirect(std::string(login_path) + "?error=1", 303);
            return;
        }
        res.set_header("Set-Cookie",
                       std::string(session_cookie) + "=" + market_.open_session(email) + "; Path=/; HttpOnly; SameSite=Lax");
        res.set_redirect("/mypage/", 303);
    }

    void upload(const httplib::Request& req, httplib::Response& res) {
        // The session is checked before the file, so an anonymous post is redirected rather than
        // rejected with 400.
        if (!logged_in(req, res)) return;
        if (!req.has_file("file") || req.get_file_value("file").filename.empty()) throw fm::BadRequest("no file chosen");
        const auto file = req.get_file_value("file");
        const fm::UploadOutcome outcome = market_.upload(file.filename, file.content);
        // The outcome decides where the browser lands: /mypage/ when redirect_away is set, or the
        // upload page with uploaded=1 otherwise.
        res.set_redirect(outcome.redirect_away ? "/mypage/" : std::string(upload_path) + "?uploaded=1", 303);
    }

    // The registration posted as a form (`registration`: the JSON the script would post), then
    // the confirm page.
    void register_by_form(const httplib::Request& req, httplib::Response& res) {
        if (!logged_in(req, res)) return;
        fm::Json body;
        try {
            // A missing registration parameter gives an empty string, which fails to parse and
            // becomes the same 400 as malformed JSON.
            body = fm::Json::parse(req.get_param_value("registration"));
        } catch (const fm::Json::parse_error& e) {
            throw fm::BadRequest(std::string("registration is not JSON: ") + e.what());
        }
        market_.register_items(body);
        res.set_redirect(confirm_path, 303);
    }

    // The review button (or, without one, the completion) comes `confirm_page_delay_ms` after
    // the page's beginning, as from a slow server: the page is there before it has loaded.
    void confirm_page(httplib::Response& res) {
        // The config is read once, when the request arrives; the delay and the review flag are
        // captured by value, so a config change during the wait does not alter this response.
        // Example: with confirm_page_delay_ms 2000, the heading arrives at once and the button or
        // the completion about two seconds later.
        const fm::Json config = market_.config();
        const auto delay = std::chrono::milliseconds(config["confirm_page_delay_ms"].get<long>());
        const bool review = !config["no_review_button"].get<bool>();
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider("text/html; charset=utf-8", [delay, review](std::size_t, httplib::DataSink& sink) {
            const std::string head =
                "<!DOCTYPE html>\n<html lang=\"ja\">\n<head><meta charset=\"utf-8\"><title>登録内容の確認 | morvu</title>"
                "<link rel=\"stylesheet\" href=\"/assets/site.css\"></head>\n<body>\n<div class=\"main-3 mt-main\">\n"
                "<section class=\"component-6\"><h3>登録内容の確認</h3></section>\n";
            sink.write(head.data(), head.size());
            // Sleeping between the two writes of a chunked response lets the browser render the
            // head while the rest is still missing.
            std::this_thread::sleep_for(delay);
            const std::string rest =
                std::string(review
                                ? "<button type=\"button\" id=\"confirm_upload_btn\">審査を申請する</button>\n"
                                : "<section class=\"component-6 completion\"><h3>作品登録が完了しました</h3></section>\n") +
                "</div>\n<script src=\"/assets/confirm.js\"></script>\n</body>\n</html>\n";
            sink.write(rest.data(), rest.size());
            sink.done();
            return true;
        });
    }

    // A logged-in storage state as the browser library exports it, without a browser.
    void storage_state(const httplib::Request& req, httplib::Response& res) {
        // The session opened here is a real market session, so the exported cookie passes user()
        // just as a form login would. An expires of -1 marks a session cookie.
        std::string email = req.get_param_value("email");
        if (email.empty()) email = "contributor@example.test";
        const std::string token = market_.open_session(email);
        send_json(res, {{"cookies", fm::Json::array({{{"name", session_cookie},
                                                      {"value", token},
                                                      {"domain", "127.0.0.1"},
                                                      {"path", "/"},
                                                      {"expires", -1},
                                                      {"httpOnly", true},
                                                      {"secure", false},
                                                      {"sameSite", "Lax"}}})},
                        {"origins", fm::Json::array({{{"origin", origin_},
                                                      {"localStorage", fm::Json::array({{
                                                                           {"name", local_storage_key},
                                                                           {"value", email},
                                                                       }})}}})}});
    }

    fm::Market& market_;
    std::filesystem::path www_;
    std::string origin_;
};

}  // namespace

int main(int argc, char** argv) {
    fm::Options options;
    try {
        // Bad arguments print the message and the usage text, then exit with status 2.
        options = fm::parse_options(std::vector<std::string>(argv + 1, argv + argc), FAKE_MARKETPLACE_WWW);
    } catch (const fm::BadRequest& e) {
        std::cerr << "fake_marketplace: " << e.what() << '\n' << fm::usage();
        return 2;
    }
    if (options.help) {
        std::cout << fm::usage();
        return 0;
    }
    // The presence of upload.html is taken as the sign that the pages directory is usable.
    if (!std::filesystem::is_regular_file(std::filesystem::path(options.www_dir) / "upload.html")) {
        std::cerr << "fake_marketplace: no pages in " << options.www_dir << '\n';
        return 1;
    }

    // SIGINT and SIGTERM end the process through one waiting thread. All state is in memory,
    // so it exits at once instead of waiting for idle keep-alive connections to time out.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Blocking these signals before any thread starts makes every later thread inherit the mask,
    // so they stay pending until the sigwait thread takes them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    fm::Market market(options.config);
    Site site(market, options.www_dir);
    httplib::Server server;
    site.install(server);

    const std::string host = "127.0.0.1";
    int port = options.port;
    // Port 0 lets the system choose a port. A failed fixed-port bind is folded into -1, so one
    // check below covers both kinds of failure.
    if (port == 0) {
        port = server.bind_to_any_port(host);
    } else if (!server.bind_to_port(host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "fake_marketplace: cannot listen on " << host << ':' << options.port << '\n';
        return 1;
    }
    const std::string origin = "http://" + host + ":" + std::to_string(port);
    // The origin is set before listening, because storage_state builds its origins entry from it.
    site.set_origin(origin);

    std::thread([stop_signals] {
        int signal = 0;
        sigwait(&stop_signals, &signal);
        // _Exit skips destructors and atexit handlers, so open keep-alive connections do not delay
        // the exit.
        std::_Exit(0);
    }).detach();
    if (options.stop_on_stdin_eof) {
        // The parent holds our stdin; when it goes away, so do we.
        std::thread([] {
            char buffer[256];
            // The loop ends on end of input or on a read error, and either one ends the process.
            while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            std::_Exit(0);
        }).detach();
    }

    // The port is bound by the time the origin is printed. endl flushes it, so a parent reading
    // stdout learns the chosen port as soon as it can connect.
    std::cout << origin << std::endl;
    // Exits with 0 when listen_after_bind returns true and with 1 otherwise.
    return server.listen_after_bind() ? 0 : 1;
}
