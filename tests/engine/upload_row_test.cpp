// A row to upload, and the arguments of its upload, cannot be built with a field left out:
// these checks are made by the compiler, so a record that lets one go by breaks the build.

#include "morvu_uploader_gui/core/uploader.h"

#include <gtest/gtest.h>

#include <type_traits>

using morvu_uploader_gui::core::uploader::UploadOneArgs;
using morvu_uploader_gui::core::uploader::UploadRow;
namespace fs = std::filesystem;

namespace {

// Each concept builds the record with designated initialisers, the named field left out
// (ALL leaves out none). A requires-expression only tests whether that compiles when it
// stands in a template, hence the parameter.
#define ROW_WITHOUT(NAME, ...)              \
    template <typename Row>                 \
    concept row_without_##NAME = requires { \
        Row{__VA_ARGS__};                   \
    };

#define F_FILENAME .filename = QString()
#define F_TITLE .title = QString()
#define F_TAGS .tags = QStringList()
#define F_COMMENT .comment = QString()
#define F_MIN_SIZE .min_size = QString()
#define F_EXCLUSIVE .exclusive = true
#define F_SUBSCRIPTION .subscription = false
#define F_AI_GENERATED .ai_generated = true

ROW_WITHOUT(nothing, F_FILENAME, F_TITLE, F_TAGS, F_COMMENT, F_MIN_SIZE, F_EXCLUSIVE, F_SUBSCRIPTION, F_AI_GENERATED)
ROW_WITHOUT(filename, F_TITLE, F_TAGS, F_COMMENT, F_MIN_SIZE, F_EXCLUSIVE, F_SUBSCRIPTION, F_AI_GENERATED)
ROW_WITHOUT(title, F_FILENAME, F_TAGS, F_COMMENT, F_MIN_SIZE, F_EXCLUSIVE, F_SUBSCRIPTION, F_AI_GENERATED)
ROW_WITHOUT(tags, F_FILENAME, F_TITLE, F_COMMENT, F_MIN_SIZE, F_EXCLUSIVE, F_SUBSCRIPTION, F_AI_GENERATED)
ROW_WITHOUT(comment, F_FILENAME, F_TITLE, F_TAGS, F_MIN_SIZE, F_EXCLUSIVE, F_SUBSCRIPTION, F_AI_GENERATED)
ROW_WITHOUT(min_size, F_FILENAME, F_TITLE, F_TAGS, F_COMMENT, F_EXCLUSIVE, F_SUBSCRIPTION, F_AI_GENERATED)
ROW_WITHOUT(exclusive, F_FILENAME, F_TITLE, F_TAGS, F_COMMENT, F_MIN_SIZE, F_SUBSCRIPTION, F_AI_GENERATED)
ROW_WITHOUT(subscription, F_FILENAME, F_TITLE, F_TAGS, F_COMMENT, F_MIN_SIZE, F_EXCLUSIVE, F_AI_GENERATED)
ROW_WITHOUT(ai_generated, F_FILENAME, F_TITLE, F_TAGS, F_COMMENT, F_MIN_SIZE, F_EXCLUSIVE, F_SUBSCRIPTION)
// A number does not pass for a switch.
ROW_WITHOUT(a_switch_but_a_number, F_FILENAME, F_TITLE, F_TAGS, F_COMMENT, F_MIN_SIZE, .exclusive = 1, F_SUBSCRIPTION,
            F_AI_GENERATED)

static_assert(row_without_nothing<UploadRow>);
static_assert(!row_without_filename<UploadRow>);
static_assert(!row_without_title<UploadRow>);
static_assert(!row_without_tags<UploadRow>);
static_assert(!row_without_comment<UploadRow>);
static_assert(!row_without_min_size<UploadRow>);
static_assert(!row_without_exclusive<UploadRow>);
static_assert(!row_without_subscription<UploadRow>);
static_assert(!row_without_ai_generated<UploadRow>);
static_assert(!row_without_a_switch_but_a_number<UploadRow>);
static_assert(!std::is_default_constructible_v<UploadRow>);
// Immutable once built.
static_assert(!std::is_copy_assignable_v<UploadRow>);

// The upload's arguments: everything but the wait and the stop predicate must be given.
template <typename Args>
concept args_complete = requires(const UploadRow& row, const playwright::Page& page) {
    Args{.row = row, .images_dir = fs::path(), .page = page, .log_dir = fs::path(), .dry_run = false};
    Args{.row = row,
         .images_dir = fs::path(),
         .page = page,
         .log_dir = fs::path(),
         .dry_run = true,
         .sleep_value = 3,
         .should_abort = [] { return false; }};
};
template <typename Args>
concept args_without_images_dir = requires(const UploadRow& row, const playwright::Page& page) {
    Args{.row = row, .page = page, .log_dir = fs::path(), .dry_run = false};
};
template <typename Args>
concept args_without_log_dir = requires(const UploadRow& row, const playwright::Page& page) {
    Args{.row = row, .images_dir = fs::path(), .page = page, .dry_run = false};
};
template <typename Args>
concept args_without_dry_run = requires(const UploadRow& row, const playwright::Page& page) {
    Args{.row = row, .images_dir = fs::path(), .page = page, .log_dir = fs::path()};
};

static_assert(args_complete<UploadOneArgs>);
static_assert(!args_without_images_dir<UploadOneArgs>);
static_assert(!args_without_log_dir<UploadOneArgs>);
static_assert(!args_without_dry_run<UploadOneArgs>);

}  // namespace

// A built row reads as the plain values it was given.
TEST(UploadRow, ReadsAsItsValues) {
    const UploadRow row{.filename = QStringLiteral("a.png"),
                        .title = QStringLiteral("題"),
                        .tags = {QStringLiteral("x"), QStringLiteral("y")},
                        .comment = QString(),
                        .min_size = QStringLiteral("2"),
                        .exclusive = true,
                        .subscription = false,
                        .ai_generated = true};
    const QString& filename = row.filename;
    EXPECT_EQ(filename, QStringLiteral("a.png"));
    EXPECT_EQ(QStringView(row.title), u"題");
    EXPECT_EQ(row.tags.join(u','), QStringLiteral("x,y"));
    EXPECT_TRUE(row.comment.isEmpty());
    EXPECT_EQ(row.min_size, QStringLiteral("2"));
    EXPECT_TRUE(row.exclusive);
    EXPECT_FALSE(row.subscription);
    EXPECT_TRUE(row.ai_generated);
    const UploadRow copy = row;
    EXPECT_EQ(copy.tags, row.tags);
}
