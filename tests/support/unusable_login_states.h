#pragma once
// Contents of a state.json that is no storage state, each with the reason the engine names:
// the cases that both the pre-run check and the job's entry checks refuse.

namespace test_support {

struct UnusableLoginState {
    const char* contents;
    const char* reason;
};

inline constexpr UnusableLoginState kUnusableLoginStates[] = {
    {"", "ファイルが空です"},
    {"{", "JSONとして読めません（2バイト目）"},
    {"[]", "JSONのオブジェクトではなく配列です"},
    {"null", "JSONのオブジェクトではなくnullです"},
    {R"({"cookies": 5})", "cookies が配列ではありません"},
};

}  // namespace test_support
