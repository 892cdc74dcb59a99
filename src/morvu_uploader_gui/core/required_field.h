#pragma once
// A field that a record cannot be built without. It has no default, so a designated
// initialiser that leaves it out does not compile; it reads as the value it holds.

#include <QString>
#include <QStringView>

#include <concepts>
#include <initializer_list>
#include <type_traits>
#include <utility>

namespace morvu_uploader_gui::core {

template <typename T, bool = std::is_class_v<T>>
class Required : public T {
public:
    Required() = delete;
    template <typename U>
    requires std::constructible_from<T, U&&> Required(U&& value) : T(std::forward<U>(value)) {}
    // A braced list, for a list field.
    template <typename E>
    requires std::constructible_from<T, std::initializer_list<E>> Required(std::initializer_list<E> items) : T(items) {}

    // A text reads as a view of itself, as a QString does.
    operator QStringView() const noexcept requires std::same_as<T, QString> {
        return QStringView(static_cast<const QString&>(*this));
    }
};

// A switch cannot be derived from: it is held, and read by conversion. Only a value of its
// own type is taken, so that nothing narrows into it.
template <typename T>
class Required<T, false> {
public:
    Required() = delete;
    template <typename U>
    requires std::same_as<std::remove_cvref_t<U>, T>
    constexpr Required(U value) : value_(value) {}

    constexpr operator T() const noexcept { return value_; }

private:
    T value_;
};

}  // namespace morvu_uploader_gui::core
