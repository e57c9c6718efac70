#pragma once

#include <QString>
#include <exception>
#include <string>

namespace orivox {

// Base of every error that reaches the user. Each layer throws its own subclass
// carrying only a description a person can read; the controller shows it as is.
class UserFacingError : public std::exception {
public:
    explicit UserFacingError(QString description)
        : m_description(std::move(description)), m_utf8(m_description.toStdString()) {}

    [[nodiscard]] const QString& description() const noexcept { return m_description; }
    [[nodiscard]] const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_description;
    std::string m_utf8;
};

// An error of the platform layer (audio server, display, keyring, …). Services let it
// pass through unchanged, so its description must already be worded for the user.
class PlatformError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

} // namespace orivox
