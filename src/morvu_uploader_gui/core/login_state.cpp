// The login-state folder and its state.json.

#include "morvu_uploader_gui/paths.h"
#include "morvu_uploader_gui/core/login_state.h"
#include "morvu_uploader_gui/core/login_state_contents.h"
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/text_rules.h"
#include "platform/files.h"
#include "playwright/playwright.h"

namespace fs = std::filesystem;
using morvu_uploader_gui::errors::ValidationError;

namespace morvu_uploader_gui::core::use_cases {

namespace {
const QString kFileGiven = QStringLiteral("ログイン情報保存先フォルダを指定してください（ファイルは指定できません）。");
const QString kFolderMissing = QStringLiteral("ログイン情報保存先フォルダが見つかりません: {path}");
const QString kStateMissing = QStringLiteral("ログイン情報ファイルが見つかりません: {path}");
const QString kStateNotAFile = QStringLiteral("ログイン情報ファイルが通常のファイルではありません: {path}");
const QString kStateTooLarge = QStringLiteral("ログイン情報ファイルが大きすぎます（64MBまで）: {path}");
const QString kStateUnreadable = QStringLiteral("ログイン情報ファイルを読み込めません（%1）: {path}");
const QString kStateUnusable =
    QStringLiteral("ログイン情報ファイルの内容が正しくありません（%1）。ログイン情報を作成し直してください: {path}");
const QString kUnusableStateCode = QStringLiteral("E2019");
// The check refuses what the browser client would refuse to read.
static_assert(playwright::kMaxStorageStateBytes == std::uintmax_t{64} << 20, "the message names the limit");

[[noreturn]] void fail(const QString& message, const QString& code, const fs::path* path = nullptr) {
    QString text = message;
    if (path) text.replace(QStringLiteral("{path}"), path_text(*path));
    throw ValidationError(text, {.code = code});
}
}  // namespace

const StateMessageSet CREATE_STATE_MESSAGES{
    .allow_missing_dir = true,
    .blank_message = QStringLiteral("ログイン情報保存先フォルダが未設定です。"),
    .blank_code = QStringLiteral("E2002"),
    .invalid_dir_message = kFileGiven,
    .invalid_dir_code = QStringLiteral("E2006"),
    .missing_dir_message = kFolderMissing,
    .missing_dir_code = QStringLiteral("E2002"),
    .missing_state_message = kStateMissing,
    .missing_state_code = QStringLiteral("E2002"),
};

namespace {
// The pre-run check and the CSV job differ only in the text for a blank path.
StateMessageSet strict_messages(const QString& blank_message) {
    return {
        .allow_missing_dir = false,
        .blank_message = blank_message,
        .blank_code = QStringLiteral("E2021"),
        .invalid_dir_message = kFileGiven,
        .invalid_dir_code = QStringLiteral("E2029"),
        .missing_dir_message = kFolderMissing,
        .missing_dir_code = QStringLiteral("E2030"),
        .missing_state_message = kStateMissing,
        .missing_state_code = QStringLiteral("E2024"),
    };
}
}  // namespace

const StateMessageSet CSV_CHECK_MESSAGES = strict_messages(QStringLiteral("ログイン情報保存先フォルダを指定してください。"));
const StateMessageSet CSV_JOB_MESSAGES = strict_messages(QStringLiteral("ログイン情報保存先フォルダが未設定です。"));

fs::path _resolve_state_file_path(QStringView state_path, const StateMessageSet& messages) {
    if (text_rules::is_blank(state_path)) fail(messages.blank_message, messages.blank_code);
    // The name alone decides, before anything is looked up: "login.JSON" stands for its folder.
    const fs::path folder = paths::state_folder(paths::expand_and_resolve(state_path));
    if (paths::exists(folder) && !paths::is_directory(folder)) fail(messages.invalid_dir_message, messages.invalid_dir_code);
    if (!messages.allow_missing_dir && !paths::exists(folder)) {
        fail(messages.missing_dir_message, messages.missing_dir_code, &folder);
    }
    fs::path state_file = folder / "state.json";
    if (messages.allow_missing_dir) return state_file;
    const paths::Entry state = paths::entry_at(state_file);
    if (state.kind == paths::EntryKind::none) fail(messages.missing_state_message, messages.missing_state_code, &state_file);
    // The browser reads it whole: a pipe would block that, a device never ends.
    if (state.kind != paths::EntryKind::regular_file) fail(kStateNotAFile, kUnusableStateCode, &state_file);
    if (state.size > playwright::kMaxStorageStateBytes) fail(kStateTooLarge, kUnusableStateCode, &state_file);
    // Read as the browser will read it: a state it cannot take fails here, before a result
    // file is opened or a browser started, not once the browser is up.
    std::string contents;
    try {
        contents = platform::read_regular_file(state_file, playwright::kMaxStorageStateBytes);
    } catch (const fs::filesystem_error& error) {
        fail(kStateUnreadable.arg(QString::fromStdString(error.code().message())), kUnusableStateCode, &state_file);
    }
    if (const std::optional<QString> problem = storage_state_problem(contents)) {
        fail(kStateUnusable.arg(*problem), kUnusableStateCode, &state_file);
    }
    return state_file;
}

}  // namespace morvu_uploader_gui::core::use_cases
