/*
 * Builds the multipart form of a bug report and posts it to the site for the signed-in player.
 * Control runs from submit_bug_report, which obtains the link and the access token, to
 * upload_bug_report, which has report_form assemble the parts before any request exists. One bad
 * attachment therefore ends the call with nothing sent. Failures travel up as Error values, and no
 * state is kept between calls.
 */
#include "src/site/bug_report.h"

#include "platform/regular_file.h"
#include "records/command_results.h"
#include "records/unicode_text.h"
#include "src/identity/access_token.h"
#include "src/identity/device.h"
#include "src/core/endpoints.h"

#include <array>
#include <filesystem>
#include <utility>

namespace vy {
namespace {

constexpr std::string_view sign_in_needed = "Сначала войдите в лаунчер";

struct MimeRow {
    std::string_view extension;
    std::string_view type;
};
// This table is also the list of accepted attachments: an extension without a row gets no type,
// and attachment_part refuses the file instead of falling back to a general type.
constexpr std::array<MimeRow, 8> mime_table{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"json", "application/json"},
}};

// The two empty optionals stand where attachment_part puts the file name and the content type, so
// a text field carries neither.
MultipartPart text_part(std::string name, std::string value) {
    return MultipartPart{std::move(name), std::move(value), std::nullopt, std::nullopt};
}

Result<MultipartPart> attachment_part(const std::string& path_text) {
    // A NUL byte would cut the name the system sees.
    const bool usable = path_text.find('\0') == std::string::npos;
    const std::filesystem::path path(path_text);
    const std::string file_name = path.filename().string();
    // An embedded NUL, a relative path and an unlisted extension all leave `mime` empty, so the
    // three share one error and the file is never opened.
    const auto mime = usable && path.is_absolute() ? attachment_mime(file_name) : std::nullopt;
    if (!mime) return Error(invalid_file_error(path_text));
    auto content = platform::read_regular_file(path, max_report_file_bytes);
    if (!content) return Error(unreadable_file_error(path_text, content.error().display()));
    return MultipartPart{"files", std::move(*content), file_name, std::string(*mime)};
}

}  // namespace

std::optional<std::string_view> attachment_mime(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    // "shot.tar.PNG" gives "PNG" and matches the png row; ".png" has its dot at 0 and gets
    // nothing; "notes." leaves an empty extension, which no row equals.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view extension = file_name.substr(dot + 1);
    for (const MimeRow& row : mime_table) {
        if (text::ascii_iequals(row.extension, extension)) return row.type;
    }
    return std::nullopt;
}

std::string invalid_file_error(std::string_view path) { return "недопустимый файл: " + std::string(path); }

std::string unreadable_file_error(std::string_view path, std::string_view reason) {
    return "не читается " + std::string(path) + ": " + std::string(reason);
}

Result<std::vector<MultipartPart>> report_form(const BugReport& report, std::string_view hwid) {
    std::vector<MultipartPart> parts;
    parts.push_back(text_part("version", launcher_version));
    parts.push_back(text_part("hwid", std::string(hwid)));
    parts.push_back(text_part("category", report.category));
    parts.push_back(text_part("subcategory", report.subcategory));
    parts.push_back(text_part("title", report.title));
    parts.push_back(text_part("description", report.description));
    // More files than the dialog lists are refused before any is read: the first one past the limit.
    if (report.files.size() > max_report_files) return Error(invalid_file_error(report.files[max_report_files]));
    for (const std::string& file : report.files) {
        auto part = attachment_part(file);
        if (!part) return std::move(part).error();
        parts.push_back(std::move(*part));
    }
    return parts;
}

Result<ReportData> upload_bug_report(const SiteLink& site, std::string_view token, const BugReport& report,
                                     std::string_view hwid) {
    // The form can hold 6 attachments of 32 MiB, 192 MiB in all, which is why it is moved into the
    // request below and not copied.
    auto form = report_form(report, hwid);
    if (!form) return std::move(form).error();
    HttpRequest request = site.post("/report");
    request.total_timeout(report_timeout).bearer(token).multipart(std::move(*form));
    return read_envelope<ReportData>(site, request);
}

Result<ReportData> submit_bug_report(SessionParts parts, const BugReportArgs& args) {
    const SiteLink site = site_link(parts.services, parts.configuration);
    // The token comes before the upload, so without a sign-in no attachment is read from disk.
    auto token = current_access_token(parts, sign_in_needed);
    if (!token) return std::move(token).error();
    const BugReport& report = args;
    auto data = upload_bug_report(site, *token, report, machine_hwid());
    return data;
}

}  // namespace vy
