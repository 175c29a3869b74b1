import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { api } from "../../../src/bridge/api";
import { MarkedFailure, setFailureMarkTexts } from "../../../src/bridge/failureMarks";
import { I18nProvider, useI18n } from "../../../src/i18n/I18nProvider";
import { sayIn } from "../../../src/i18n/said";
import { en, ru, uk, type Texts } from "../../../src/i18n/texts";
import { failureRecord, rejectionText } from "../../../src/state/launcher/failure";
import { installFakeShell, settle } from "../fakeShell";

const use = (t: Texts) => setFailureMarkTexts({ noReply: t.errNoReply, replyUnread: t.errReplyUnread });
// The footer's record as the player reads it in `t`.
const read = (t: Texts, record: ReturnType<typeof failureRecord>) => ({ kind: record.kind, text: sayIn(t, record.text) });

describe("failure marks of the back end", () => {
  afterEach(() => use(en));

  it.each([
    ["ru", ru],
    ["en", en],
    ["uk", uk],
  ] as const)("a command that got no reply shows the page's own text in %s", async (_lang, t) => {
    use(t);
    installFakeShell({ auth_begin: new Error("error sending request"), play: new Error("error sending request") });
    const begun = await api.authBegin().catch((e: unknown) => e);
    expect(begun).toBeInstanceOf(MarkedFailure);
    // The rejection reads as the page's own text, and the footer counts it as a network failure.
    expect(rejectionText(begun)).toBe(t.errNoReply);
    const played = await api.play().catch((e: unknown) => e);
    expect(read(t, failureRecord("launch", played))).toEqual({ kind: "network", text: t.errNoReply });
  });

  it("a reply whose body could not be read is not counted as no connection", async () => {
    use(uk);
    installFakeShell({ check_update: new Error("error reading response body") });
    const failed = await api.checkUpdate().catch((e: unknown) => e);
    expect(read(uk, failureRecord("update", failed))).toEqual({ kind: "update", text: uk.errReplyUnread });
  });

  // The record keeps the mark, not the text made in the language of the moment it failed.
  it.each([
    ["no reply", "error sending request", "errNoReply"],
    ["a reply not read", "error reading response body", "errReplyUnread"],
  ] as const)("a failure of %s made under Ukrainian reads in the language it is drawn in", async (_name, mark, key) => {
    use(uk);
    installFakeShell({ check_update: new Error(mark) });
    const record = failureRecord("update", await api.checkUpdate().catch((e: unknown) => e));
    for (const t of [ru, en, uk]) expect(sayIn(t, record.text)).toBe(t[key]);
  });

  it("a site reply whose body could not be read carries the page's text as its error", async () => {
    use(ru);
    const unread = { status: 200, ok: false, data: null, error: "error reading response body", code: null };
    const own = { status: 400, ok: false, data: null, error: "Промокод не найден", code: "NOT_FOUND" };
    installFakeShell({
      site_get: unread,
      site_auth_post: own,
      site_auth_get: new Error("error sending request"),
    });
    await expect(api.siteGet("/api/knowledge-base")).resolves.toEqual({ ...unread, error: ru.errReplyUnread });
    // The site's own words travel as they came.
    await expect(api.siteAuthPost("/api/launcher/cabinet/promocode", {})).resolves.toEqual(own);
    await expect(api.siteAuthGet("/api/launcher/cabinet")).rejects.toHaveProperty("message", ru.errNoReply);
  });

  it("the page's language, as the player changes it, gives the text", async () => {
    window.localStorage.setItem("vellmora_launcher_lang", "uk");
    installFakeShell({ get_config: { language: "ua" }, auth_begin: new Error("error sending request") });
    function Switch() {
      const { lang, setLang } = useI18n();
      return <button onClick={() => setLang("ru")}>{lang}</button>;
    }
    render(
      <I18nProvider>
        <Switch />
      </I18nProvider>,
    );
    await act(settle);
    await expect(api.authBegin()).rejects.toHaveProperty("message", uk.errNoReply);
    await act(async () => screen.getByRole("button").click());
    expect(screen.getByRole("button")).toHaveTextContent("ru");
    await expect(api.authBegin()).rejects.toHaveProperty("message", ru.errNoReply);
  });

  it("texts that only contain a mark are the back end's own and pass unchanged", async () => {
    const texts = ["error sending request for url (https://h/x)", "Запуск уже выполняется", ""];
    for (const text of texts) {
      installFakeShell({ play: new Error(text) });
      await expect(api.play()).rejects.toBe(text);
    }
  });
});
