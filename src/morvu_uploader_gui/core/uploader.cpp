// The one-row upload flow: the steps a person takes on the illustration upload page, from
// choosing the file to the completion message, with random waits between them and abort
// checks at fixed points.

#include "morvu_uploader_gui/core/uploader.h"

#include "morvu_uploader_gui/core/browser_session.h"
#include "morvu_uploader_gui/core/csv_input.h"
#include "morvu_uploader_gui/core/marketplace.h"
#include "morvu_uploader_gui/core/pending_items.h"
#include "morvu_uploader_gui/paths.h"
#include "morvu_uploader_gui/core/sleeper.h"
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/logging_utils.h"

#include <QDateTime>
#include <QFile>

namespace morvu_uploader_gui::core::uploader {

using errors::ErrorOptions;
using errors::KeruSystemError;
using errors::ValidationError;
namespace fs = std::filesystem;

namespace {

logging_utils::Logger& _logger() { return logging_utils::logger(); }

// Time-outs of the flow's own assertions, in milliseconds.
constexpr double kPreviewTimeout = 60000;
constexpr double kItemTimeout = 60000;
constexpr double kFieldTimeout = 30000;
constexpr double kReviewTimeout = 60000;
constexpr double kCompletionTimeout = 60000;
constexpr double kFileChooserTimeout = 30000;

// How long the upload page may take to settle (no request for 500 ms) before its list of
// pending items is read, and the page the registration led to to load before its review
// button is looked for. Either goes on when the bound passes: the page is then read as it is.
constexpr double kSettleTimeout = 30000;

// E2031: the row has no selection checkbox of its own to take.
KeruSystemError no_selection_checkbox() {
    return KeruSystemError(QStringLiteral("E2031: 投稿対象の選択欄が見つかりません。"), {.code = QStringLiteral("E2031")});
}

// The selectors of the new item, all built from the id of its selection checkbox.
struct ItemSelectors {
    explicit ItemSelectors(const QString& checkbox_id)
        : item_id(checkbox_id),
          row_checkbox(by_id(checkbox_id)),
          title(by_id(checkbox_id + QStringLiteral("-title"))),
          tags(by_id(checkbox_id + QStringLiteral("-input-tags"))),
          comment(by_id(checkbox_id + QStringLiteral("-comment"))),
          comment_toggle(
              detail::descendant(by_id(checkbox_id + QStringLiteral("-input-field")), QStringLiteral("a.supplement"))),
          min_size(by_id(checkbox_id + QStringLiteral("-min_size"))),
          ai_generated(by_id(checkbox_id + QString::fromUtf16(AI_GENERATED_SELECTOR_SUFFIX))) {}

    static QString by_id(const QString& id) { return detail::exact_id_selector(id); }

    QString item_id;
    QString row_checkbox;
    QString title;
    QString tags;
    QString comment;
    QString comment_toggle;
    QString min_size;
    QString ai_generated;
};

// One call of the flow: its steps and the three local operations that see the call's
// `sleep_value` and `should_abort`.
class UploadFlow {
public:
    explicit UploadFlow(const UploadOneArgs& args) : args_(args), page_(args.page), row_(args.row) {}

    void run(const fs::path& image_path) const {
        try {
            steps(image_path);
        } catch (...) {
            handle_failure(std::current_exception());
        }
    }

private:
    bool _must_abort() const { return args_.should_abort && args_.should_abort(); }

    void _raise_if_abort_requested() const {
        if (_must_abort()) {
            throw ValidationError(QStringLiteral("E2090: 強制停止要求により処理を中断しました。"),
                                  {.code = QStringLiteral("E2090")});
        }
    }

    void _sleep_between_actions() const {
        if (!args_.sleep_value) return;
        _raise_if_abort_requested();
        const double base = *args_.sleep_value;
        sleeper::sleep_seconds(sleeper::uniform_seconds(base, base + 2));
        _raise_if_abort_requested();
    }

    void log_url(const QString& record) const { _logger().info(record, page_.url()); }

    void fill_text(const playwright::Locator& field, const QString& selector, const QString& value) const {
        _logger().debug(QStringLiteral("テキスト操作前: selector=%s action=fill"), selector);
        field.fill(value);
    }

    // The page phases in the order a person goes through them.
    void steps(const fs::path& image_path) const {
        const QString upload_url = UPLOAD_ILLUST_URL();
        choose_file(upload_url, image_path);
        wait_for_preview();
        // The page lists the item under the name the browser uploaded: the file's own name,
        // without the folders the row's name may hold.
        const QString item_id = upload_and_find_item(upload_url, path_text(image_path.filename()));
        fill_in_item(ItemSelectors(item_id));
        register_item();
        if (args_.dry_run) return;
        apply_for_review();
        wait_for_completion();
    }

    // Opens the upload page and hands the image to the file chooser that "作品を選択" opens.
    void choose_file(const QString& upload_url, const fs::path& image_path) const {
        _raise_if_abort_requested();
        page_.goto_(upload_url);
        log_url(QStringLiteral("現在URL[upload page goto後]: %s"));

        const playwright::FileChooser chooser = page_.expect_file_chooser(
            [this] {
                _logger().info(QStringLiteral("ボタン操作: role=link name=作品を選択 click"));
                page_.get_by_role(QStringLiteral("link"), {.name = QStringLiteral("作品を選択")}).click();
            },
            {.timeout = kFileChooserTimeout});
        chooser.set_files(path_text(image_path));
        _sleep_between_actions();
    }

    // The preview area leaves its empty state and shows an entry.
    void wait_for_preview() const {
        _raise_if_abort_requested();
        use_cases::expect(page_.locator(QStringLiteral("#file_preview p.dd-up-txt")))
            .to_be_hidden({.timeout = kPreviewTimeout});
        const playwright::Locator preview_any = page_.locator(QStringLiteral(
            "#file_preview img, #file_preview li, #file_preview .item, #file_preview .work, #file_preview .thumb"));
        use_cases::expect(preview_any.first()).to_be_visible({.timeout = kPreviewTimeout});
        _sleep_between_actions();
    }

    // Presses upload, makes sure the page stayed the upload page and returns the id of the
    // new item's selection checkbox.
    QString upload_and_find_item(const QString& upload_url, const QString& uploaded_name) const {
        const QStringList listed_before = listed_item_ids();
        _logger().info(QStringLiteral("ボタン操作: role=button name=アップロード click"));
        page_.get_by_role(QStringLiteral("button"), {.name = QStringLiteral("アップロード")}).click();
        log_url(QStringLiteral("現在URL[アップロードクリック後]: %s"));
        const QString current_url = page_.url();
        if (!current_url.startsWith(upload_url)) {
            throw KeruSystemError(QStringLiteral("E2035: アップロード画面以外へ遷移しました: ") + current_url,
                                  {.code = QStringLiteral("E2035")});
        }
        _raise_if_abort_requested();

        const pending_items::NewItem item = new_item(listed_before, uploaded_name);
        if (item.ambiguous || !item.has_checkbox) throw no_selection_checkbox();
        if (!item.checkbox_id || item.checkbox_id->isEmpty()) {
            throw KeruSystemError(QStringLiteral("E2032: 投稿対象IDを取得できません。"), {.code = QStringLiteral("E2032")});
        }
        return *item.checkbox_id;
    }

    // The ids of the items that the list shows before the upload: the row's item is none of
    // them, whatever else shares its file name. A page may fill its list by script after it
    // has loaded, so the list is read once the page has settled: no request open for 500 ms.
    QStringList listed_item_ids() const {
        try {
            page_.wait_for_load_state(QStringLiteral("networkidle"), {.timeout = kSettleTimeout});
        } catch (const playwright::TimeoutError&) {
        }
        return pending_items::listed_ids(page_);
    }

    // The box of the file name that was not listed before the upload, once it shows. When
    // several could be it, the one that shows exactly the file name is; when that does not
    // decide, the row has no item of its own to register. When only older boxes of the name
    // show, neither.
    pending_items::NewItem new_item(const QStringList& listed_before, const QString& uploaded_name) const {
        try {
            return pending_items::wait_for_new_item(page_, listed_before, uploaded_name, kItemTimeout);
        } catch (const playwright::TimeoutError&) {
            if (page_.locator(QString::fromUtf16(pending_items::kItemBoxes), {.has_text = uploaded_name}).count() > 0)
                throw no_selection_checkbox();
            throw;
        }
    }

    // Makes the item the only selected one and enters the row's values into its fields and
    // the page's switches.
    void fill_in_item(const ItemSelectors& selectors) const {
        select_only(selectors);
        fill_title(selectors);
        fill_tags(selectors);
        if (!row_.comment.isEmpty()) fill_comment(selectors);
        _raise_if_abort_requested();
        choose_size_and_switches(selectors);
    }

    void select_only(const ItemSelectors& selectors) const {
        unselect_other_items(selectors.item_id);
        _logger().debug(QStringLiteral("チェックボックス操作前: selector=%s action=check"), selectors.row_checkbox);
        page_.locator(selectors.row_checkbox).check();
    }

    void fill_title(const ItemSelectors& selectors) const {
        const playwright::Locator title = page_.locator(selectors.title);
        use_cases::expect(title).to_be_visible({.timeout = kFieldTimeout});
        fill_text(title, selectors.title, row_.title);
        _sleep_between_actions();
    }

    // Each tag typed whole and confirmed with Enter; one wait after the last.
    void fill_tags(const ItemSelectors& selectors) const {
        const playwright::Locator tags = page_.locator(selectors.tags);
        use_cases::expect(tags).to_be_visible({.timeout = kFieldTimeout});
        for (const QString& tag : row_.tags) {
            _raise_if_abort_requested();
            fill_text(tags, selectors.tags, tag);
            page_.keyboard().press(QStringLiteral("Enter"));
        }
        _sleep_between_actions();
    }

    // A hidden comment input is opened through its toggle first.
    void fill_comment(const ItemSelectors& selectors) const {
        const playwright::Locator comment = page_.locator(selectors.comment).first();
        if (!comment.is_visible()) {
            const playwright::Locator toggle = page_.locator(selectors.comment_toggle).first();
            if (toggle.count() == 0) {
                throw KeruSystemError(QStringLiteral("E2034: コメント入力欄の展開操作が見つかりません。"),
                                      {.code = QStringLiteral("E2034")});
            }
            _logger().info(QStringLiteral("ボタン操作: selector=a.supplement text=コメントを追加 click"));
            toggle.click();
        }
        use_cases::expect(comment).to_be_visible({.timeout = kFieldTimeout});
        fill_text(comment, selectors.comment, row_.comment);
        _sleep_between_actions();
    }

    void choose_size_and_switches(const ItemSelectors& selectors) const {
        const playwright::Locator min_size = page_.locator(selectors.min_size).first();
        use_cases::expect(min_size).to_be_visible({.timeout = kFieldTimeout});
        _logger().debug(QStringLiteral("選択操作前: selector=%s action=select_option"), selectors.min_size);
        min_size.select_option({.value = row_.min_size});

        _set_checkbox_by_label(page_, QString::fromUtf16(EXCLUSIVE_LABEL), row_.exclusive);
        _sleep_between_actions();
        _set_checkbox_by_label(page_, QString::fromUtf16(SUBSCRIPTION_LABEL), row_.subscription);
        _sleep_between_actions();
        _set_checkbox_by_selector(page_, selectors.ai_generated, row_.ai_generated);
        _sleep_between_actions();
    }

    void register_item() const {
        _raise_if_abort_requested();
        _logger().info(QStringLiteral("ボタン操作: role=button name=選択した作品を登録 click"));
        page_.get_by_role(QStringLiteral("button"), {.name = QStringLiteral("選択した作品を登録")}).click();
        log_url(QStringLiteral("現在URL[登録ボタンクリック後]: %s"));
        _sleep_between_actions();
    }

    // Only when the page offers it: the page the registration led to, once it has loaded.
    void apply_for_review() const {
        try {
            page_.wait_for_load_state(QStringLiteral("load"), {.timeout = kSettleTimeout});
        } catch (const playwright::TimeoutError&) {
        }
        const playwright::Locator submit_btn = page_.locator(QStringLiteral("#confirm_upload_btn"));
        if (submit_btn.count() == 0) return;
        use_cases::expect(submit_btn).to_be_visible({.timeout = kReviewTimeout});
        _logger().info(QStringLiteral("ボタン操作: selector=#confirm_upload_btn click"));
        submit_btn.click();
        log_url(QStringLiteral("現在URL[審査申請クリック後]: %s"));
        _sleep_between_actions();
    }

    void wait_for_completion() const {
        const playwright::Locator complete = page_.locator(QStringLiteral("div.main-3.mt-main section.component-6 h3"),
                                                           {.has_text = QStringLiteral("作品登録が完了しました")});
        use_cases::expect(complete).to_be_visible({.timeout = kCompletionTimeout});
        _sleep_between_actions();
    }

    // Every other selected item is unselected, so that the registration takes this one only:
    // the page is read once, and only the boxes to change are touched. A box that cannot be
    // read or changed is passed over.
    void unselect_other_items(const QString& item_id) const {
        const playwright::Locator all_checks = page_.locator(QStringLiteral("input.submit_items"));
        for (const pending_items::SelectedBox& box : pending_items::other_selected_boxes(page_, item_id)) {
            try {
                _logger().debug(QStringLiteral("チェックボックス操作前: selector=input.submit_items id=%s action=uncheck"),
                                box.id ? *box.id : QStringLiteral("None"));
                all_checks.nth(box.index).uncheck();
            } catch (...) {
            }
        }
    }

    // A forced stop passes untouched. Anything else leaves the page's address and a dump
    // first; the system's own errors then pass, every other failure becomes E2033.
    [[noreturn]] void handle_failure(std::exception_ptr failure) const {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            if (errors::is_forced_stop(error)) throw;
        } catch (...) {
        }
        _logger().error(QStringLiteral("投稿失敗時URL: %s"), page_.url());
        _dump_failure(page_, args_.log_dir, QStringLiteral("upload_one"));
        try {
            std::rethrow_exception(failure);
        } catch (const KeruSystemError&) {
            throw;
        } catch (...) {
            throw KeruSystemError(QStringLiteral("E2033: 投稿処理に失敗しました。"),
                                  ErrorOptions{.code = QStringLiteral("E2033"), .cause = failure});
        }
    }

    const UploadOneArgs& args_;
    const playwright::Page& page_;
    const UploadRow& row_;
};

// One checkbox to the wanted state; the records name it as `what` says.
void set_checkbox(const playwright::Locator& candidates, bool enabled, const QString& check_record,
                  const QString& uncheck_record, const QString& what) {
    if (candidates.count() == 0) return;
    const playwright::Locator target = candidates.first();
    if (enabled && !target.is_checked()) {
        _logger().debug(check_record, what);
        target.check();
    } else if (!enabled && target.is_checked()) {
        _logger().debug(uncheck_record, what);
        target.uncheck();
    }
}

bool is_css_control(char16_t ch) { return ch < 0x20 || ch == 0x7f; }

// `"value"s`: an exact match of the browser library's own attribute engine; only the
// backslash and the quote need escaping.
QString exact_engine_value(const QString& value) {
    QString escaped = value;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + QStringLiteral("\"s");
}

}  // namespace

QString UPLOAD_ILLUST_URL() { return marketplace::base_url() + QStringLiteral("/mypage/upload/illustration"); }

void upload_one(const UploadOneArgs& args) {
    const fs::path image_path = use_cases::_resolved_image_path(args.images_dir, args.row.filename);
    if (!paths::exists(image_path)) {
        throw ValidationError(QStringLiteral("画像ファイルが見つかりません: ") + path_text(image_path),
                              {.code = QStringLiteral("E2030")});
    }
    UploadFlow(args).run(image_path);
}

QString _timestamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")); }

void _dump_failure(const playwright::Page& page, const fs::path& log_dir, const QString& prefix) {
    const fs::path screenshot_dir = log_dir / "screenshots";
    const fs::path html_dir = log_dir / "html";
    fs::create_directories(screenshot_dir);
    fs::create_directories(html_dir);
    const QString stamp = _timestamp();
    const QString name = prefix + u'_' + stamp;
    const fs::path screenshot_path = screenshot_dir / text_path(name + QStringLiteral(".png"));
    const fs::path html_path = html_dir / text_path(name + QStringLiteral(".html"));
    try {
        page.screenshot({.path = path_text(screenshot_path), .full_page = true});
    } catch (...) {
    }
    try {
        const QByteArray html = page.content().toUtf8();
        QFile file(path_text(html_path));
        // Text mode: line feeds become the platform's line ends.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) file.write(html);
    } catch (...) {
    }
}

void _set_checkbox_by_label(const playwright::Page& page, const QString& label, bool enabled) {
    set_checkbox(page.get_by_role(QStringLiteral("checkbox"), {.name = label}), enabled,
                 QStringLiteral("チェックボックス操作前: role=checkbox name=%s action=check"),
                 QStringLiteral("チェックボックス操作前: role=checkbox name=%s action=uncheck"), label);
}

void _set_checkbox_by_selector(const playwright::Page& page, const QString& selector, bool enabled) {
    set_checkbox(page.locator(selector), enabled, QStringLiteral("チェックボックス操作前: selector=%s action=check"),
                 QStringLiteral("チェックボックス操作前: selector=%s action=uncheck"), selector);
}

namespace detail {

QString exact_attribute_selector(const QString& attribute, const QString& value) {
    QString selector = u'[' + attribute + QStringLiteral("=\"");
    for (const QChar ch : value) {
        const char16_t unit = ch.unicode();
        if (unit == u'"' || unit == u'\\') {
            selector += u'\\';
            selector += ch;
        } else if (is_css_control(unit)) {
            // A hex escape ends at the blank that follows it.
            selector += u'\\' + QString::number(unit, 16) + u' ';
        } else {
            selector += ch;
        }
    }
    selector += QStringLiteral("\"]");
    return selector;
}

QString exact_id_selector(const QString& id) {
    // CSS reads U+0000 as U+FFFD, escaped or not: it would name another element, or none.
    if (id.contains(QChar(u'\0'))) return QStringLiteral("internal:attr=[id=") + exact_engine_value(id) + u']';
    return exact_attribute_selector(QStringLiteral("id"), id);
}

QString descendant(const QString& selector, const QString& css) {
    return selector.startsWith(QStringLiteral("internal:")) ? selector + QStringLiteral(" >> ") + css
                                                            : selector + u' ' + css;
}

}  // namespace detail

}  // namespace morvu_uploader_gui::core::uploader
