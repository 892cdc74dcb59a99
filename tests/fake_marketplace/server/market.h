// State of the fake marketplace: one contributor account with its pending items, the
// sessions, what arrived (uploads, registrations) and the switchable misbehaviours.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fake_marketplace {

using Json = nlohmann::ordered_json;

// Bad input from a page or a test; the request is refused and nothing changes.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every misbehaviour with its default (all off): booleans, milliseconds and one text.
Json default_config();

// Checks `patch` against the known keys and their types and merges it into `config`.
// All or nothing: a bad key or value throws BadRequest and leaves `config` unchanged.
void merge_config(Json& config, const Json& patch);

enum class CheckboxShape { normal, missing, without_id, empty_id };

// Ids are UTF-8 text, where a lone surrogate (which UTF-8 cannot hold) is spelled as the six
// characters `\udXXX`; the page's script turns that into the code unit and back.
struct Item {
    std::string id;
    std::string file_name;
    bool checked = false;
    CheckboxShape checkbox = CheckboxShape::normal;
    // Shown after every other item, whatever the order of the list.
    bool listed_last = false;
};

struct UploadOutcome {
    std::string item_id;
    bool redirect_away = false;
};

class Market {
public:
    explicit Market(Json start_config);

    Json config() const;
    void apply_config(const Json& patch);

    // A fresh session for `email`; the token goes into the session cookie.
    std::string open_session(const std::string& email);
    // The user of a live session; none when the token is unknown or sessions "expired".
    std::optional<std::string> session_user(const std::string& token) const;

    Json upload_page_data() const;
    // The pending items in the order the page shows them.
    Json pending_items() const;
    UploadOutcome upload(const std::string& file_name, const std::string& content);
    // Records one registration per item of `body`; throws BadRequest on any bad item.
    void register_items(const Json& body);
    // Applies for review of the last registration; false when there is none pending.
    bool apply_review();

    Json records() const;
    // Back to the seeded account, no records and the start configuration; sessions stay,
    // so a saved login state keeps working across tests.
    void reset();

private:
    void seed();
    // Set to a name, `older_item_name` puts an unselected item of that name into the list;
    // `odd_id_items` three of that name with odd ids; `older_item_count` that many more.
    void add_older_item();
    void add_odd_id_items();
    void add_older_items();
    Json pending_items_locked() const;
    std::string next_item_id();

    mutable std::mutex mutex_;
    const Json start_config_;
    Json config_;
    std::map<std::string, std::string> session_users_;  // token -> e-mail
    std::vector<Item> items_;
    long next_id_ = 0;
    Json uploads_ = Json::array();
    Json registrations_ = Json::array();
    std::vector<std::size_t> awaiting_review_;
};

// JSON text for a response; bytes that are not UTF-8 become U+FFFD instead of throwing.
std::string dump(const Json& value);

}  // namespace fake_marketplace
