#include "platform/page_policy.h"

#include "records/unicode_text.h"

#include <array>
#include <cstdint>
#include <sys/random.h>

namespace vy::platform {

std::string content_type_for(std::string_view path) {
    struct Type {
        std::string_view ext, type;
    };
    static constexpr std::array<Type, 14> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".webp", "image/webp"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
    }};
    for (const Type& t : types) {
        if (path.ends_with(t.ext)) return std::string(t.type);
    }
    return "application/octet-stream";
}

std::string fresh_nonce() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? alphabet[v & 63] : '=');
    }
    return out;
}

PageResponse serve_page_file(EmbeddedTable files, std::string_view path, const PagePolicy& policy,
                             std::string_view nonce) {
    if (path.empty() || path == "/") path = "/index.html";
    PageResponse r;
    const EmbeddedFile* file = find_embedded(files, path);
    auto plain = file ? decompress(*file) : std::nullopt;
    if (!plain) {
        r.status = 404;
        r.content_type = "text/plain; charset=utf-8";
        r.body = "not found";
        return r;
    }
    r.content_type = content_type_for(path);
    r.body = std::move(*plain);
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (path.ends_with(".html")) {
        if (!policy.nonce_placeholder.empty()) {
            for (std::size_t at = r.body.find(policy.nonce_placeholder); at != std::string::npos;
                 at = r.body.find(policy.nonce_placeholder, at + nonce.size())) {
                r.body.replace(at, policy.nonce_placeholder.size(), nonce);
            }
        }
        if (policy.policy) r.headers.emplace_back("Content-Security-Policy", policy.policy(nonce));
    }
    return r;
}

bool is_page_uri(std::string_view uri) {
    if (!uri.starts_with(page_origin)) return false;
    const std::string_view rest = uri.substr(page_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

namespace {

// What would change how a link reads, or where it leads, without showing in it: a line end or other control
// would end the argument it is handed in (the ASCII and C1 controls, the line and paragraph separators);
// bidirectional embeddings, overrides and isolates reorder what follows them; zero-width characters hide
// inside a name.
bool hides_in_a_link(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || (c >= 0x200b && c <= 0x200d) || c == 0x2060 || c == 0xfeff;
}

// A web address that names a user before its host ("https://user:pw@host/"): the name first read is not
// where it leads, and the password would reach the browser. A backslash does not end the host here, since
// readers of addresses disagree on it: any "@" before the path, query or fragment refuses the link.
bool names_a_user(std::string_view uri) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!uri.starts_with(scheme)) continue;
        const std::string_view rest = uri.substr(scheme.size());
        return rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos;
    }
    return false;
}

}  // namespace

bool is_external_link(std::string_view uri) {
    bool hidden = false;
    text::for_each_code_point(uri, [&](char32_t c) { hidden = hidden || hides_in_a_link(c); });
    if (hidden || names_a_user(uri)) return false;
    for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"}) {
        if (uri.size() > scheme.size() && uri.starts_with(scheme)) return true;
    }
    return false;
}

Navigation decide_navigation(std::string_view uri) {
    if (is_page_uri(uri)) return Navigation::allow;
    if (is_external_link(uri)) return Navigation::open_externally;
    return Navigation::ignore;
}

}  // namespace vy::platform
