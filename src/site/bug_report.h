#pragma once
// The signed-in player's bug report: the texts of the dialog, the launcher's version, the PC's machine
// identifier and the chosen attachments, uploaded to the site as one multipart form; the answer is the
// support ticket the site opened.
//
// The attachment paths come from the page. The list must be within the dialog's count before anything is
// read, and each path absolute with an allowed extension before it is read; only regular files (no link in
// the last component) up to a bounded size are read. Their contents are never logged, and the form goes only to a trusted base.

#include "records/command_args.h"
#include "records/error.h"
#include "records/site_payloads.h"
#include "records/command_args.h"
#include "src/identity/session_parts.h"
#include "src/net/http_client.h"
#include "src/net/site_request.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vy {

inline constexpr std::chrono::seconds report_timeout{60};
// The dialog lists at most this many files; the back end holds to the same.
inline constexpr std::size_t max_report_files = 6;
// Every attachment is held in memory until the upload ends.
inline constexpr std::uint64_t max_report_file_bytes = 32ull * 1024 * 1024;

// A report as the page sends it.
using BugReport = BugReportArgs;

// The content type of an allowed attachment by the extension of its file name (after the last ".", none
// for a name whose only "." leads it), compared without regard to ASCII case; nothing otherwise.
std::optional<std::string_view> attachment_mime(std::string_view file_name);

// "недопустимый файл: {path}", "не читается {path}: {err}"
std::string invalid_file_error(std::string_view path);
std::string unreadable_file_error(std::string_view path, std::string_view reason);

// The whole form: the six text parts, then one "files" part per attachment in order. The first refused
// or unreadable attachment fails it.
Result<std::vector<MultipartPart>> report_form(const BugReport& report, std::string_view hwid);

// Reads the attachments and sends the form with the bearer token; the envelope's ReportData.
Result<ReportData> upload_bug_report(const SiteLink& site, std::string_view token, const BugReport& report,
                                     std::string_view hwid);

Result<ReportData> submit_bug_report(SessionParts parts, const BugReportArgs& args);

}  // namespace vy
