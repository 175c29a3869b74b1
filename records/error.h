#pragma once
// Failures are values: an Error holds the text the user may see and, optionally, the error it was built on.
// Only the outermost text crosses a command boundary; the chain exists for diagnostics. What a caller acts on
// is in the error's fields, its kind, its system error number and its HTTP status, never in its text.

#include <memory>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vy {

// What a caller may act on besides the text. Set where the failure is made; a wrap keeps its source's kind,
// so a kind given deep down is still known where the failure is answered.
enum class ErrorKind : std::uint8_t {
    unspecified,
    no_reply,      // a request got no reply: not sent, refused, name not resolved, TLS, timed out
    reply_unread,  // a reply's status came but its body could not be had: broke off, timed out, over its cap
    not_json,      // a reply's body is empty or not JSON
    // Refusals of the system's credential store.
    entry_not_found,    // no entry under that name
    store_unavailable,  // no store answers
    store_locked,       // the collection is locked and would have to prompt
    name_not_text,      // a name that is not valid UTF-8
    no_collection,      // no default collection to hold a new entry
    prompt_dismissed,   // the keyring's window was cancelled or refused
    prompt_timed_out,   // the keyring's window got no answer in time
    // Refusals of a file.
    leads_out,          // a path that leads out of its folder, through a link or otherwise
    not_regular_file,   // something other than a regular file (a pipe, a folder, a device) where one is read
    too_large,          // a file over the bound its reader sets
    others_can_change,  // a file or folder someone besides the player may change, where only the player's is used
    // The device key could not be used on this PC: a cause of its own, which no retry and no site mends.
    device_key,
    // A game file's download whose body broke off midway: the page says so in its own words.
    download_broke_off,
    // The launcher's own update, each way of failing that the player is told in the page's words.
    update_refused,      // the update server refused a request; its status is the error's http_status()
    update_unreachable,  // the update server gave no reply
    update_broke_off,    // the download of the new launcher broke off midway
    update_unsigned,     // the release description's signature does not hold
    update_invalid,      // the release description cannot be used: not JSON, an untrusted source, a malformed digest
    update_mismatch,     // the download is not the program described: another digest, or far more bytes
    update_unwritable,   // the downloaded program could not be written, read or put in place
    update_folder_unwritable,  // the launcher's folder refused the write that proves it writable
    update_unavailable,        // no release newer than this launcher is published
};

class Error {
public:
    Error() = default;
    explicit Error(std::string text) : text_(std::move(text)) {}
    // Keeps the source's kind, system error number and HTTP status.
    Error(std::string text, Error source)
        : text_(std::move(text)),
          kind_(source.kind_),
          os_code_(source.os_code_),
          http_status_(source.http_status_),
          source_(std::make_shared<const Error>(std::move(source))) {}

    // This error with `kind` in place of the one it had.
    Error with_kind(ErrorKind kind) && {
        kind_ = kind;
        return std::move(*this);
    }
    // This error as made from the system's error number `code` (an errno value).
    Error with_os_code(int code) && {
        os_code_ = code;
        return std::move(*this);
    }
    // This error as made from a reply of HTTP status `status`.
    Error with_http_status(std::uint16_t status) && {
        http_status_ = status;
        return std::move(*this);
    }
    ErrorKind kind() const { return kind_; }
    // The system's error number (errno) the failure was made from, kept through wraps; 0 when none was.
    int os_code() const { return os_code_; }
    // The HTTP status of the reply the failure was made from, kept through wraps; 0 when none was.
    std::uint16_t http_status() const { return http_status_; }

    // The text shown to the caller: this error's own text, never its sources'.
    const std::string& display() const { return text_; }
    // "outer: inner: innermost", for diagnostics only.
    std::string chain() const;
    const Error* source() const { return source_.get(); }

    // A new error whose text is `context` and whose source is this one.
    Error wrap(std::string context) const& { return Error(std::move(context), *this); }
    Error wrap(std::string context) && { return Error(std::move(context), std::move(*this)); }

private:
    std::string text_;
    ErrorKind kind_ = ErrorKind::unspecified;
    int os_code_ = 0;
    std::uint16_t http_status_ = 0;
    std::shared_ptr<const Error> source_;
};

// The outcome of a fallible step: a value or an error (an Error unless the step has its own kind).
template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

template <>
class [[nodiscard]] Result<void, Error> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const& { return error_; }
    Error&& error() && { return std::move(error_); }

private:
    Error error_;
    bool failed_ = false;
};

// A success of Result<void>.
inline Result<void> ok() { return {}; }

// Most bytes of outside text (a name, path or address from the page, site or disk) quoted in an error or log line.
inline constexpr std::size_t quoted_text_limit = 256;

// `text` when it fits in `most` bytes, else its first bytes up to a UTF-8 character boundary and "…".
std::string excerpt(std::string_view text, std::size_t most = quoted_text_limit);

}  // namespace vy
