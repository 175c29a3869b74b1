/*
 * Runs the submit_bug_report command against a local test site that records what it receives, and
 * compares both the command's JSON answer and the recorded multipart form. The fixture signs in
 * first, because a signed-out call is refused before anything else is looked at; that case has its
 * own test without the fixture. Attachments are written as real files in the state's directory, so
 * the refusals come from actual file system conditions. Two helpers under the command, report_form
 * and attachment_mime, are also called directly where the recorded request cannot show the detail.
 */
#include "src/site/bug_report.h"

#include "src/identity/device.h"
#include "tests/fixtures/site_state.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace vy {
namespace {

using testing::Reply;
using testing::TestSite;

// Each inner pair starts with a string, so nlohmann::json builds an object from the list, not an
// array. The Cyrillic text and the inner quotes must reach the form unchanged, which the first
// test compares.
nlohmann::json report_args(std::vector<std::string> files) {
    return {{"category", "CLIENT"},
            {"subcategory", "client_bug"},
            {"title", "Игра падает"},
            {"description", "При входе в мир \"Вэлмора\" окно закрывается."},
            {"files", std::move(files)}};
}

// GoogleTest builds a new fixture for each test, so recorded requests and the ticket counter start
// afresh; the first test relies on that when it expects ticket 1.
class BugReportCommand : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a broken sign-in is not
    // mistaken for a broken report.
    void SetUp() override { ASSERT_FALSE(s.sign_in().empty()); }

    // The temporary stream closes at the end of its statement, so the contents are on disk before
    // the path is returned. Binary mode and the string's own length keep NUL bytes and line ends
    // as given.
    std::string file(const std::string& name, const std::string& contents) {
        const auto path = s.dir / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path.string();
    }

    testing::SiteState s;
};

TEST_F(BugReportCommand, TextPartsOnlyWithoutFiles) {
    const auto answer = s.call("submit_bug_report", report_args({}));
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"({"ticket_id":1,"attached":0,"rejected":0})");

    const auto requests = s.site.requests("/report");
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    // The boundary is not known in advance, so only the text before it is compared.
    EXPECT_TRUE(r.header("Content-Type").value_or("").starts_with("multipart/form-data; boundary="));
    EXPECT_TRUE(r.header("Authorization").value_or("").starts_with("Bearer "));

    std::map<std::string, std::string> texts;
    for (const auto& part : r.parts) {
        // A filename or a content type would mark the part as a file; plain fields must carry
        // neither.
        EXPECT_TRUE(part.filename.empty()) << part.name;
        EXPECT_TRUE(part.content_type.empty()) << part.name;
        texts[part.name] = part.data;
    }
    // The version and the hwid are not among the arguments: the command adds them itself. The hwid
    // is computed here too, so the test holds on whatever machine runs it.
    const std::map<std::string, std::string> expected{
        {"version", "0.15.11"},
        {"hwid", machine_hwid()},
        {"category", "CLIENT"},
        {"subcategory", "client_bug"},
        {"title", "Игра падает"},
        {"description", "При входе в мир \"Вэлмора\" окно закрывается."},
    };
    EXPECT_EQ(texts, expected);
    // The map folds parts of the same name into one, so the count is what would reveal a field
    // sent twice.
    EXPECT_EQ(r.parts.size(), 6u);
}

TEST_F(BugReportCommand, AttachmentsInOrderWithNamesAndTypes) {
    // The length is explicit because the ninth byte is NUL: built from the bare literal, the
    // string would end after 8 of its 10 bytes.
    const std::string png(std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
    const auto shot = file("Shot.PNG", png);
    const auto log = file("launcher.log", "line one\nline two\n");
    // Above 4294967295, so an id squeezed into 32 bits anywhere on the way would come back as
    // another number.
    s.site.set_next_ticket(5'000'000'000);
    // The same file is listed twice on purpose: duplicates are not merged, hence three attached.
    const auto answer = s.call("submit_bug_report", report_args({shot, log, shot}));
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"({"ticket_id":5000000000,"attached":3,"rejected":0})");

    const auto requests = s.site.requests("/report");
    ASSERT_EQ(requests.size(), 1u);
    std::vector<testing::RecordedPart> files;
    for (const auto& part : requests[0].parts) {
        if (part.name == "files") files.push_back(part);
    }
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filename, "Shot.PNG");
    EXPECT_EQ(files[0].content_type, "image/png");
    EXPECT_EQ(files[0].data, png);
    EXPECT_EQ(files[1].filename, "launcher.log");
    EXPECT_EQ(files[1].content_type, "text/plain");
    EXPECT_EQ(files[1].data, "line one\nline two\n");
    EXPECT_EQ(files[2].filename, "Shot.PNG");

    // The server groups the parts it records by name; the form itself keeps the order of the upload.
    const auto form = report_form(BugReport{"c", "s", "t", "d", {log, shot}}, "h");
    ASSERT_TRUE(form);
    std::vector<std::string> names;
    // File parts are written as name=filename and text parts as the bare name, so one list checks
    // both kinds and their order. Sorting by bytes would put Shot.PNG before launcher.log, so
    // sorted attachments would fail here.
    for (const auto& part : *form) names.push_back(part.name + (part.filename ? "=" + *part.filename : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"version", "hwid", "category", "subcategory", "title", "description",
                                               "files=launcher.log", "files=Shot.PNG"}));
}

TEST_F(BugReportCommand, RefusedAttachmentsSendNothing) {
    const auto good = file("good.txt", "ok");
    const auto folder = s.dir / "folder.png";
    // The folder, the link and the pipe all have accepted extensions, so they pass the check of
    // the name and are refused for what they are.
    std::filesystem::create_directories(folder);
    const auto link = s.dir / "link.png";
    // The target is the readable good.txt, so only the link itself can be the reason for the
    // refusal.
    std::filesystem::create_symlink(good, link);
    const auto fifo = s.dir / "pipe.log";
    // Opening a pipe for reading normally waits for a writer, and there is none here: a plain
    // blocking open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto big = file("big.json", "");
    // One byte over the limit, reached by growing an empty file instead of writing the contents.
    std::filesystem::resize_file(big, max_report_file_bytes + 1);
    const std::string missing = (s.dir / "missing.jpg").string();

    // Two kinds of refusal: "недопустимый файл" for a path, extension or position that is not
    // accepted, and "не читается" with the Linux error for a file that fails when opened or
    // examined. In the last case the sixth file is missing, yet the seventh is named, so the whole
    // list is checked before any file is read.
    const struct {
        std::string name;
        std::vector<std::string> files;
        std::string text;
    } cases[] = {
        {"relative", {"shots/a.png"}, "недопустимый файл: shots/a.png"},
        {"pdf", {good, file("manual.pdf", "%PDF")}, "недопустимый файл: " + (s.dir / "manual.pdf").string()},
        {"only a dot", {file(".png", "x")}, "недопустимый файл: " + (s.dir / ".png").string()},
        {"no extension", {file("notes", "x")}, "недопустимый файл: " + (s.dir / "notes").string()},
        {"missing second", {good, missing}, "не читается " + missing + ": No such file or directory (os error 2)"},
        {"a folder", {folder.string()}, "не читается " + folder.string() + ": Is a directory (os error 21)"},
        {"a link", {link.string()}, "не читается " + link.string() + ": Too many levels of symbolic links (os error 40)"},
        {"a pipe", {fifo.string()}, "не читается " + fifo.string() + ": Invalid argument (os error 22)"},
        {"too large", {big}, "не читается " + big + ": File too large (os error 27)"},
        {"more than the dialog lists", {good, good, good, good, good, missing, "/x/seventh.png"},
         "недопустимый файл: /x/seventh.png"},
    };
    for (const auto& c : cases) {
        const auto answer = s.call("submit_bug_report", report_args(c.files));
        EXPECT_FALSE(answer.ok) << c.name;
        EXPECT_EQ(testing::rejection_text(answer), c.text) << c.name;
    }
    // Checked once for all the cases: a good file listed before a bad one is not sent on its own
    // either. The accepted upload that follows shows that the same good file does go through.
    EXPECT_TRUE(s.site.requests("/report").empty());
    // Six files is what the dialog allows.
    EXPECT_TRUE(s.call("submit_bug_report", report_args(std::vector<std::string>(6, good))).ok);
}

TEST_F(BugReportCommand, SiteRepliesByTheEnvelopeRule) {
    const struct {
        std::string name;
        Reply reply;
        std::string text;
    } cases[] = {
        {"data lacks rejected", Reply::json(200, TestSite::ok_envelope(R"({"ticketId":4,"attached":0})")),
         "ответ сервера: "},
        {"site refusal", Reply::json(400, TestSite::error_envelope("слишком часто")), "слишком часто"},
        {"refusal without text", Reply::json(413, R"({"ok":false})"), "ошибка сервера (HTTP 413 Payload Too Large)"},
        {"no data", Reply::json(200, R"({"ok":true,"data":null})"), "пустой ответ сервера"},
        {"HTML", Reply::text(502, "<html>", "text/html"), "ответ сервера: error decoding response body"},
    };
    for (const auto& c : cases) {
        s.site.script("/report", c.reply);
        const auto answer = s.call("submit_bug_report", report_args({}));
        EXPECT_FALSE(answer.ok) << c.name;
        // Only the beginning is compared, since the first case's text goes on with details of the
        // decoding error.
        EXPECT_TRUE(testing::rejection_text(answer).starts_with(c.text)) << c.name << ": " << answer.json;
    }
    // A 500 whose envelope carries the payload is a success.
    s.site.script("/report", Reply::json(500, TestSite::ok_envelope(R"({"ticketId":9,"attached":0,"rejected":2})")));
    // The counts are the site's, not the command's own: two are reported as rejected although no
    // file was sent. The site's ticketId becomes ticket_id in the answer.
    EXPECT_EQ(s.call("submit_bug_report", report_args({})).json, R"({"ticket_id":9,"attached":0,"rejected":2})");
}

TEST_F(BugReportCommand, TheTokenGoesOnlyToATrustedBase) {
    // This address leads to the same recording server, so a request sent despite the refusal would
    // show up in the final check.
    const std::string untrusted = s.site.server().base_url();
    s.set_base(untrusted);
    EXPECT_FALSE(s.call("submit_bug_report", report_args({})).ok);

    const BugReport report{"CLIENT", "client_bug", "t", "d", {file("a.txt", "secret notes")}};
    // Calls the upload directly with a ready token, so the refusal is shown to come from the
    // upload itself and not only from an earlier step of the command.
    const auto sent = upload_bug_report(site_link(*s.state, *s.state), "token", report, machine_hwid());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().display(), "недоверенный api_base: " + untrusted);
    EXPECT_TRUE(s.site.requests("/report").empty());
}

// The path is both relative and a PDF, so it would be refused by itself; the sign-in text shows
// which check comes first.
TEST(BugReportSignedOut, SignInComesBeforeThePaths) {
    testing::SiteState s;
    const auto answer = s.call("submit_bug_report", report_args({"relative.pdf"}));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(testing::rejection_text(answer), "Сначала войдите в лаунчер");
    EXPECT_EQ(s.site.request_count(), 0u);
}

TEST(AttachmentMime, ExtensionsWithoutRegardToCase) {
    // Only the last extension counts: a.tar.json is JSON, while a.png.exe has no type. Something
    // must stand before the last dot, so ".png" is refused but "..png", whose stem is a dot, is
    // accepted.
    const std::pair<std::string, std::optional<std::string_view>> cases[] = {
        {"a.png", "image/png"},     {"a.JPG", "image/jpeg"},       {"a.Jpeg", "image/jpeg"},
        {"a.gif", "image/gif"},     {"a.webp", "image/webp"},      {"a.txt", "text/plain"},
        {"a.LOG", "text/plain"},    {"a.json", "application/json"}, {"a.tar.json", "application/json"},
        {"..png", "image/png"},     {".png", std::nullopt},        {"png", std::nullopt},
        {"a.", std::nullopt},       {"a.pdf", std::nullopt},       {"a.png.exe", std::nullopt},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(attachment_mime(name), type) << name;
}

}  // namespace
}  // namespace vy
