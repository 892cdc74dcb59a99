/*
 * Pins down the contract of the error types by building each one directly and checking its public
 * fields. It covers what the constructor options set (code, detail, fatal, cause) and how message,
 * user_message, text() and what() relate. It also checks the fixed order of to_dict's entries and
 * that a ValidationError is caught by a KeruUserError handler but not the reverse. The last tests
 * check that is_forced_stop and error_text read these same fields, so any change to a default
 * shows here first.
 */
#include "morvu_uploader_gui/errors.h"

#include <gtest/gtest.h>

using namespace morvu_uploader_gui::errors;

TEST(ErrorTypes, ValidationErrorCarriesMessageAsUserMessageAndIsNotFatal) {
    // On a ValidationError the message doubles as user_message, so what is shown to the user reads
    // exactly as raised; the options here set only the code.
    const ValidationError error(QStringLiteral("必須列が空です: row=2 col=title"), {.code = QStringLiteral("E2010")});
    EXPECT_EQ(error.message, QStringLiteral("必須列が空です: row=2 col=title"));
    EXPECT_EQ(error.user_message, error.message);
    EXPECT_EQ(error.text(), error.message);
    // what() returns the same text as UTF-8 bytes, so the non-ASCII message compares equal as a
    // narrow string.
    EXPECT_STREQ(error.what(), "必須列が空です: row=2 col=title");
    EXPECT_EQ(error.code, QStringLiteral("E2010"));
    EXPECT_FALSE(error.fatal);
    EXPECT_FALSE(error.detail.has_value());
}

// The two base types differ in fatality: a system error defaults to fatal with no user_message, a
// user error defaults to non-fatal, and the fatal option overrides that.
TEST(ErrorTypes, DefaultsOfTheBaseTypes) {
    const KeruSystemError system(QStringLiteral("boom"));
    EXPECT_FALSE(system.code.has_value());
    EXPECT_FALSE(system.user_message.has_value());
    EXPECT_TRUE(system.fatal);
    // With no details given, args holds just the message.
    EXPECT_EQ(system.args, QStringList{QStringLiteral("boom")});

    const KeruUserError user(QStringLiteral("boom"));
    EXPECT_FALSE(user.fatal);
    EXPECT_TRUE(KeruUserError(QStringLiteral("x"), {.fatal = true}).fatal);
}

TEST(ErrorTypes, DetailsJoinTheTextButNotTheMessage) {
    // The third argument is a list of details: they follow the message in args and appear in
    // text(), while message stays as given; only containment is checked, so the separator used in
    // text() is not fixed here.
    const KeruSystemError error(QStringLiteral("failed"), {}, {QStringLiteral("a"), QStringLiteral("1")});
    EXPECT_EQ(error.message, QStringLiteral("failed"));
    EXPECT_EQ(error.args, (QStringList{QStringLiteral("failed"), QStringLiteral("a"), QStringLiteral("1")}));
    EXPECT_TRUE(error.text().contains(QStringLiteral("failed")));
    EXPECT_TRUE(error.text().contains(QStringLiteral("a")));
    EXPECT_TRUE(error.text().contains(QStringLiteral("1")));
}

TEST(ErrorTypes, ToDictHasFourEntriesInOrderWithoutDetail) {
    const ValidationError error(QStringLiteral("m"), {.detail = QStringLiteral("d"), .code = QStringLiteral("E2028")});
    const ErrorDict dict = error.to_dict();
    // detail is left out even when set ("d" here), so exactly four entries remain; an unset code
    // stays as an invalid QVariant instead of being removed, which keeps code at index 1 in every
    // case.
    ASSERT_EQ(dict.size(), 4);
    EXPECT_EQ(dict[0].first, QStringLiteral("message"));
    EXPECT_EQ(dict[1].first, QStringLiteral("code"));
    EXPECT_EQ(dict[2].first, QStringLiteral("user_message"));
    EXPECT_EQ(dict[3].first, QStringLiteral("fatal"));
    EXPECT_EQ(dict[1].second.toString(), QStringLiteral("E2028"));
    EXPECT_EQ(dict[3].second.toBool(), false);
    EXPECT_FALSE(KeruSystemError(QStringLiteral("m")).to_dict()[1].second.isValid());
}

TEST(ErrorTypes, HandlersFollowTheHierarchy) {
    bool caught_as_user = false;
    try {
        throw ValidationError(QStringLiteral("v"), {.code = QStringLiteral("E2010")});
    } catch (const KeruUserError&) {
        caught_as_user = true;
    }
    EXPECT_TRUE(caught_as_user);

    // The inner ValidationError handler must be skipped and the outer one reached, because the
    // derivation runs from ValidationError to KeruUserError and not the other way.
    bool passed_validation_handler = false;
    try {
        try {
            throw KeruUserError(QStringLiteral("u"));
        } catch (const ValidationError&) {
            FAIL() << "a KeruUserError is not a ValidationError";
        }
    } catch (const KeruUserError&) {
        passed_validation_handler = true;
    }
    EXPECT_TRUE(passed_validation_handler);
}

// Both the type and the code must match: the same code on a system error, or another code on a
// ValidationError, gives false.
TEST(ErrorTypes, OnlyAValidationErrorWithE2090IsAForcedStop) {
    EXPECT_TRUE(is_forced_stop(ValidationError(QStringLiteral("E2090: 強制停止要求により処理を中断しました。"),
                                               {.code = QStringLiteral("E2090")})));
    EXPECT_FALSE(is_forced_stop(KeruSystemError(QStringLiteral("x"), {.code = QStringLiteral("E2090")})));
    EXPECT_FALSE(is_forced_stop(ValidationError(QStringLiteral("x"), {.code = QStringLiteral("E2033")})));
}

TEST(ErrorTypes, CauseIsKeptAndRethrowable) {
    std::exception_ptr inner;
    try {
        throw std::runtime_error("Timeout 60000ms exceeded.");
    } catch (...) {
        inner = std::current_exception();
    }
    // cause holds a std::exception_ptr, so the inner exception keeps its own type and can be
    // rethrown and caught as std::runtime_error; error_text gives the text of a standard exception
    // and of a Keru error alike.
    const KeruSystemError outer(QStringLiteral("E2033: 投稿処理に失敗しました。"),
                                {.code = QStringLiteral("E2033"), .cause = inner});
    ASSERT_TRUE(outer.cause);
    try {
        std::rethrow_exception(outer.cause);
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(error_text(e), QStringLiteral("Timeout 60000ms exceeded."));
    }
    EXPECT_EQ(error_text(outer), QStringLiteral("E2033: 投稿処理に失敗しました。"));
}
