#pragma once
// The HTTP client's text and address rules: ASCII-only comparisons of the wire, the failure texts the callers
// tell apart, the declared length of a reply, origins and redirect targets. Shared by the client's seams only.

#include "records/error.h"
#include "src/net/http_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vy::http {

// Character classes of the wire are ASCII's whatever the process's locale: under a single-byte locale the C
// classifiers would take bytes above 0x7F for letters.
bool is_ascii_alnum(unsigned char c);
// Without blanks and tabs around it, and without a line end after it.
std::string_view trim(std::string_view text);
bool has_line_break(std::string_view text);

// No reply arrived: "error sending request for url ({url})" over `cause`, of kind no_reply.
Error send_error(const std::string& url, std::string cause);
// The status arrived, the body did not: "error reading response body for url ({url})" over `cause`, of kind
// reply_unread.
Error body_error(const std::string& url, std::string cause);
// The cause of a request whose total time ran out.
inline constexpr const char* out_of_time_cause = "operation timed out";
// "ответ сервера больше допустимых {limit}", the limit in whole MiB or KiB where it is one.
std::string body_too_large(std::uint64_t limit);

// The length the head declares; none when it declares none or one that cannot be read (the byte count then
// rules). A length beyond what 64 bits hold reads as the largest.
std::optional<std::uint64_t> declared_length(const HttpResponseHead& head);

// Scheme (lower case), host (lower case) and port of an absolute address.
struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};
// None when the address does not parse.
std::optional<Origin> origin_of(const std::string& url);
// `location` resolved against `base`, or none when it does not parse.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location);

bool is_redirect(int status);

}  // namespace vy::http
