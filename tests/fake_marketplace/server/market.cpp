/*
 * Holds the whole state of a fake marketplace behind one mutex and serves it to request handlers:
 * a seeded item list, sessions, recorded uploads and registrations, and a JSON configuration of
 * misbehaviours. Each public Market method takes the lock, so private helpers such as
 * pending_items_locked and the add_* seeders assume the caller already holds it. Uploads add
 * pending items, and register_items moves chosen items out of that list into registrations_. It
 * also marks them as the batch awaiting review, which apply_review then flags. Configuration
 * patches checked by merge_config can add items at once, and reset rebuilds the seeded state from
 * the start configuration.
 */
#include "market.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <random>

namespace fake_marketplace {

namespace {

// Ids are handed out as decimal text counting up from here. seed restarts the count, so after a
// reset the seeded items get the same ids again.
constexpr long first_item_number = 90001;
// Upper bound merge_config sets on every integer setting, counts included; read as milliseconds it
// is ten minutes.
constexpr long max_delay_ms = 600000;

// The only texts register_items accepts for min_size; they are compared as whole strings, so "01"
// or " 1" is refused.
const char* const min_sizes[] = {"0", "1", "2", "3"};

// Lowercase hex of the SHA-256 digest, 64 characters. The bytes are hashed as they are, NUL bytes
// included, because the view takes the explicit size.
std::string sha256_hex(const std::string& bytes) {
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                                       QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

// Session token of 32 lowercase hex characters, each drawn separately from std::random_device,
// giving 128 random bits.
std::string random_token() {
    std::random_device device;
    std::uniform_int_distribution<int> nibble(0, 15);
    std::string token;
    for (int i = 0; i < 32; ++i) token += "0123456789abcdef"[nibble(device)];
    return token;
}

// Returns a reference into `object`, so it is valid only as long as the request body is. A missing
// key throws BadRequest naming the field.
const Json& field(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) throw BadRequest(std::string("missing field: ") + name);
    return *it;
}

// Presence and type are both required: a number or null in place of the text throws.
std::string text_field(const Json& object, const char* name) {
    const Json& value = field(object, name);
    if (!value.is_string()) throw BadRequest(std::string("not a text: ") + name);
    return value.get<std::string>();
}

bool bool_field(const Json& object, const char* name) {
    const Json& value = field(object, name);
    if (!value.is_boolean()) throw BadRequest(std::string("not a boolean: ") + name);
    return value.get<bool>();
}

// A page checkbox the page did not have arrives as null and is recorded as such.
Json optional_bool_field(const Json& object, const char* name) {
    // The key itself must still be there; only its value may be null, and the null is kept as is
    // in the record.
    const Json& value = field(object, name);
    if (!value.is_boolean() && !value.is_null()) throw BadRequest(std::string("not a boolean or null: ") + name);
    return value;
}

// Label sent to the page for the checkbox it builds; normal leaves the switch and takes the common
// return.
const char* shape_name(CheckboxShape shape) {
    switch (shape) {
    case CheckboxShape::missing: return "missing";
    case CheckboxShape::without_id: return "without_id";
    case CheckboxShape::empty_id: return "empty_id";
    case CheckboxShape::normal: break;
    }
    return "normal";
}

}  // namespace

// ordered_json keeps the keys in this order, so usage lists the flags in it. The type of each
// default fixes the type merge_config accepts for that key.
Json default_config() {
    return Json{
        {"redirect_after_upload", false},
        {"no_comment_toggle", false},
        {"no_review_button", false},
        {"completion_never", false},
        {"completion_delay_ms", 0},
        {"duplicate_file_name", false},
        {"box_without_checkbox", false},
        {"checkbox_without_id", false},
        {"checkbox_with_empty_id", false},
        {"quote_in_id", false},
        {"no_page_checkboxes", false},
        {"preview_delay_ms", 0},
        {"session_expired", false},
        {"auto_login_ms", 0},
        {"newest_first", false},
        {"older_item_name", ""},
        {"script_upload", false},
        {"script_upload_delay_ms", 0},
        {"list_after_load", false},
        {"list_delay_ms", 0},
        {"odd_id_items", ""},
        {"nul_in_id", false},
        {"surrogate_in_id", false},
        {"older_item_count", 0},
        {"confirm_page", false},
        {"confirm_page_delay_ms", 0},
    };
}

void merge_config(Json& config, const Json& patch) {
    if (!patch.is_object()) throw BadRequest("config must be a JSON object");
    // The first pass only checks, so a bad entry anywhere throws before the second pass writes
    // anything. For example {"no_review_button": true, "list_delay_ms": -1} leaves config
    // untouched.
    for (const auto& [key, value] : patch.items()) {
        const auto known = config.find(key);
        if (known == config.end()) throw BadRequest("unknown misbehaviour: " + key);
        // The default's type decides: a boolean key refuses 1 or "true", and a text key refuses
        // null.
        if (known->is_boolean() && !value.is_boolean()) throw BadRequest(key + " takes true or false");
        if (known->is_string() && !value.is_string()) throw BadRequest(key + " takes a text");
        // Integer keys take 0 to 600000 inclusive; 2.5, -1 and 600001 are all refused.
        if (known->is_number_integer() &&
            !(value.is_number_integer() && value.get<long>() >= 0 && value.get<long>() <= max_delay_ms))
            throw BadRequest(key + " takes a whole number from 0 to " + std::to_string(max_delay_ms));
    }
    for (const auto& [key, value] : patch.items()) config[key] = value;
}

// start_config_ is declared before config_, so it is already set when config_ copies it. seed then
// reads the copy.
Market::Market(Json start_config) : start_config_(std::move(start_config)), config_(start_config_) { seed(); }

// With every setting off, the seeded items get ids 90001 to 90003. Because the add_* helpers run
// after them, an older_item_name item would get 90004.
void Market::seed() {
    next_id_ = first_item_number;
    items_.clear();
    // Items of the account from earlier sessions, some still selected, as a real list shows them.
    for (const auto& [name, checked] : {std::pair{"existing_sunrise.png", true}, std::pair{"existing_harbor.png", false},
                                        std::pair{"existing_meadow.jpg", true}}) {
        items_.push_back({.id = next_item_id(), .file_name = name, .checked = checked});
    }
    add_older_item();
    add_odd_id_items();
    add_older_items();
}

void Market::add_odd_id_items() {
    const std::string name = config_["odd_id_items"].get<std::string>();
    if (name.empty()) return;
    // U+0000, a lone surrogate, and the same id with U+FFFD where the surrogate stands.
    const std::string nul = next_item_id() + std::string(1, '\0') + "z";
    const std::string number = next_item_id();
    // The second id carries the six-character surrogate escape described at Item. All three items
    // share one file name and are placed after every other item.
    for (const std::string& id : {nul, number + "\\ud800", number + "\xEF\xBF\xBD"})
        items_.push_back({.id = id, .file_name = name, .listed_last = true});
}

void Market::add_older_items() {
    const long count = config_["older_item_count"].get<long>();
    for (long k = 1; k <= count; ++k) {
        std::string number = std::to_string(k);
        // Pads to four digits: k = 7 gives older_0007.png, while k = 12345 stays older_12345.png.
        // Each call appends another `count` items and does not replace earlier ones.
        number.insert(0, number.size() < 4 ? 4 - number.size() : 0, '0');
        items_.push_back({.id = next_item_id(), .file_name = "older_" + number + ".png"});
    }
}

void Market::add_older_item() {
    const std::string name = config_["older_item_name"].get<std::string>();
    if (name.empty()) return;
    Item item{.id = next_item_id(), .file_name = name};
    // The quote goes after the number, so 90004 becomes 90004"q.
    if (config_["quote_in_id"].get<bool>()) item.id += "\"q";
    items_.push_back(item);
}

// Post-increment returns the current number and moves the counter on, so each call yields a new id
// until the next seed.
std::string Market::next_item_id() { return std::to_string(next_id_++); }

Json Market::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void Market::apply_config(const Json& patch) {
    std::lock_guard lock(mutex_);
    merge_config(config_, patch);
    // Runs only once merge_config has accepted the patch. Each patch that names one of these keys
    // adds its items again, even with an unchanged value, and items added before stay.
    if (patch.contains("older_item_name")) add_older_item();
    if (patch.contains("odd_id_items")) add_odd_id_items();
    if (patch.contains("older_item_count")) add_older_items();
}

std::string Market::open_session(const std::string& email) {
    std::lock_guard lock(mutex_);
    std::string token = random_token();
    // A repeated token would overwrite the earlier e-mail. One e-mail may hold several tokens.
    session_users_[token] = email;
    return token;
}

std::optional<std::string> Market::session_user(const std::string& token) const {
    std::lock_guard lock(mutex_);
    // While session_expired is on, every token fails but the stored sessions remain, so turning it
    // off restores them.
    if (config_["session_expired"].get<bool>()) return std::nullopt;
    const auto it = session_users_.find(token);
    if (it == session_users_.end()) return std::nullopt;
    return it->second;
}

Json Market::upload_page_data() const {
    std::lock_guard lock(mutex_);
    // A list that comes after the page has loaded is asked for on its own.
    Json items = config_["list_after_load"].get<bool>() ? Json::array() : pending_items_locked();
    return Json{{"items", std::move(items)}, {"config", config_}};
}

Json Market::pending_items() const {
    std::lock_guard lock(mutex_);
    return pending_items_locked();
}

// Caller must hold mutex_. Take items A, B, C where C is listed_last: with newest_first on, items
// becomes B, A and the result is B, A, C; with it off, the result is A, B, C.
Json Market::pending_items_locked() const {
    Json items = Json::array();
    Json last = Json::array();
    for (const Item& item : items_) {
        Json shown{{"id", item.id},
                   {"file_name", item.file_name},
                   {"checked", item.checked},
                   {"checkbox", shape_name(item.checkbox)}};
        Json& list = item.listed_last ? last : items;
        // Newest first: each item goes before the ones that came earlier.
        list.insert(config_["newest_first"].get<bool>() ? list.begin() : list.end(), std::move(shown));
    }
    // listed_last items are appended only after the loop, so no ordering setting can move them
    // ahead.
    for (Json& item : last) items.push_back(std::move(item));
    return items;
}

UploadOutcome Market::upload(const std::string& file_name, const std::string& content) {
    std::lock_guard lock(mutex_);
    if (config_["duplicate_file_name"].get<bool>()) {
        // An older item of the same name stands before the new one.
        items_.push_back({.id = next_item_id(), .file_name = file_name});
    }
    Item item{.id = next_item_id(), .file_name = file_name};
    // Suffixes stack in this order: with quote_in_id and nul_in_id both on, 90005 becomes 90005"q,
    // a NUL and n.
    if (config_["quote_in_id"].get<bool>()) item.id += "\"q";
    if (config_["nul_in_id"].get<bool>()) item.id += std::string(1, '\0') + "n";
    if (config_["surrogate_in_id"].get<bool>()) item.id += "\\ud800";
    // Only the first enabled checkbox misbehaviour applies: missing wins over without_id, which
    // wins over empty_id.
    if (config_["box_without_checkbox"].get<bool>())
        item.checkbox = CheckboxShape::missing;
    else if (config_["checkbox_without_id"].get<bool>())
        item.checkbox = CheckboxShape::without_id;
    else if (config_["checkbox_with_empty_id"].get<bool>())
        item.checkbox = CheckboxShape::empty_id;
    items_.push_back(item);
    // The record keeps the final id with its suffixes, the byte count and the hash, but not the
    // content itself.
    uploads_.push_back(
        {{"file_name", file_name}, {"bytes", content.size()}, {"sha256", sha256_hex(content)}, {"item_id", item.id}});
    return {.item_id = item.id, .redirect_away = config_["redirect_after_upload"].get<bool>()};
}

void Market::register_items(const Json& body) {
    std::lock_guard lock(mutex_);
    if (!body.is_object()) throw BadRequest("registration must be a JSON object");
    // Both flags apply to the whole batch and are copied into every record. Each key must be
    // present, though its value may be null.
    const Json exclusive = optional_bool_field(body, "exclusive");
    const Json subscription = optional_bool_field(body, "subscription");
    const Json& entries = field(body, "items");
    // A missing items key throws inside field. An items value that is not a non-empty array is
    // refused as an empty selection.
    if (!entries.is_array() || entries.empty()) throw BadRequest("no items selected");

    // Everything is checked before anything is recorded.
    Json batch = Json::array();
    std::vector<std::string> ids;
    // Each entry is checked against the pending items and against the ids already seen in this
    // body. This way nothing is half recorded when a later entry is bad.
    for (const Json& entry : entries) {
        if (!entry.is_object()) throw BadRequest("an item must be a JSON object");
        std::string id = text_field(entry, "item_id");
        const auto item =
            std::find_if(items_.begin(), items_.end(), [&](const Item& candidate) { return candidate.id == id; });
        if (item == items_.end()) throw BadRequest("unknown item: " + id);
        // Ids are compared as whole std::string values, so an id with an embedded NUL matches only
        // in full.
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) throw BadRequest("item listed twice: " + id);
        const Json& tags = field(entry, "tags");
        // An empty tags array passes all_of and is accepted.
        if (!tags.is_array() || !std::all_of(tags.begin(), tags.end(), [](const Json& tag) { return tag.is_string(); }))
            throw BadRequest("tags must be a list of texts");
        std::string min_size = text_field(entry, "min_size");
        if (std::none_of(std::begin(min_sizes), std::end(min_sizes), [&](const char* size) { return min_size == size; }))
            throw BadRequest("min_size must be 0, 1, 2 or 3");
        // title, comment and ai_generated are read here, so if one is missing or has the wrong
        // type, it still throws before anything is recorded.
        batch.push_back({{"item_id", id},
                         {"file_name", item->file_name},
                         {"title", text_field(entry, "title")},
                         {"tags", tags},
                         {"comment", text_field(entry, "comment")},
                         {"min_size", min_size},
                         {"exclusive", exclusive},
                         {"subscription", subscription},
                         {"ai_generated", bool_field(entry, "ai_generated")},
                         {"review_applied", false}});
        ids.push_back(std::move(id));
    }

    // Only the newest batch awaits review: indexes from earlier batches are dropped even if they
    // were never reviewed.
    awaiting_review_.clear();
    for (Json& record : batch) {
        // The index is taken before the push, so it is the position the record lands at in
        // registrations_.
        awaiting_review_.push_back(registrations_.size());
        registrations_.push_back(std::move(record));
    }
    // Registered items leave the list of pending items.
    std::erase_if(items_, [&](const Item& item) { return std::find(ids.begin(), ids.end(), item.id) != ids.end(); });
}

bool Market::apply_review() {
    std::lock_guard lock(mutex_);
    if (awaiting_review_.empty()) return false;
    // Every record of the batch gets the flag. Clearing the list afterwards makes a second call
    // return false until another registration.
    for (std::size_t index : awaiting_review_) registrations_[index]["review_applied"] = true;
    awaiting_review_.clear();
    return true;
}

Json Market::records() const {
    std::lock_guard lock(mutex_);
    return Json{{"uploads", uploads_}, {"registrations", registrations_}};
}

void Market::reset() {
    std::lock_guard lock(mutex_);
    // Sessions are left as they are. config_ is restored before seed runs, so the add_* helpers
    // see the start settings and the id counter restarts.
    config_ = start_config_;
    uploads_ = Json::array();
    registrations_ = Json::array();
    awaiting_review_.clear();
    seed();
}

std::string dump(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace fake_marketplace
