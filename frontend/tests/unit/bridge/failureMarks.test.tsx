import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { api } from "../../../src/bridge/api";
import { MarkedFailure, rejectionText, setFailureMarkSaying } from "../../../src/bridge/failureMarks";
import { I18nProvider, useI18n } from "../../../src/i18n/I18nProvider";
import { markSaid, sayIn } from "../../../src/i18n/said";
import { en, ru, uk, type Texts } from "../../../src/i18n/texts";
import { failureRecord } from "../../../src/state/launcher/failure";
import { siteErrorText } from "../../../src/views/cabinet/siteErrorText";
import { installFakeShell, marked, settle } from "../fakeShell";

const use = (t: Texts) => setFailureMarkSaying((mark) => sayIn(t, markSaid(mark)));
// The footer's record as the player reads it in `t`.
const read = (t: Texts, record: ReturnType<typeof failureRecord>) => ({ kind: record.kind, text: sayIn(t, record.text) });

// The page's own words for a command that got no reply, and for a reply it could not read.
const noReply = {
  ru: "Нет связи с сервером. Проверьте интернет и повторите попытку.",
  en: "No connection to the server. Check your internet and try again.",
  uk: "Немає зв'язку з сервером. Перевірте інтернет і спробуйте ще раз.",
};
const replyUnread = {
  ru: "Не удалось прочитать ответ сервера. Повторите попытку позже.",
  en: "The server's reply could not be read. Try again later.",
  uk: "Не вдалося прочитати відповідь сервера. Спробуйте пізніше.",
};

describe("failure marks of the back end", () => {
  afterEach(() => use(en));

  it.each([
    ["ru", ru],
    ["en", en],
    ["uk", uk],
  ] as const)("a command that got no reply shows the page's own text in %s", async (lang, t) => {
    use(t);
    installFakeShell({ auth_begin: marked("no_reply"), play: marked("no_reply") });
    const begun = await api.authBegin().catch((e: unknown) => e);
    expect(begun).toBeInstanceOf(MarkedFailure);
    // The rejection reads as the page's own text, and the footer counts it as a network failure.
    expect(rejectionText(begun)).toBe(noReply[lang]);
    const played = await api.play().catch((e: unknown) => e);
    expect(read(t, failureRecord("launch", played))).toEqual({ kind: "network", text: noReply[lang] });
  });

  it("a reply whose body could not be read is not counted as no connection", async () => {
    use(uk);
    installFakeShell({ check_update: marked("reply_unread") });
    const failed = await api.checkUpdate().catch((e: unknown) => e);
    expect(read(uk, failureRecord("update", failed))).toEqual({ kind: "update", text: replyUnread.uk });
  });

  // The record keeps the mark, not the text made in the language of the moment it failed; a field of the mark
  // is drawn into each language's words.
  it.each([
    ["no reply", marked("no_reply"), noReply],
    ["a reply not read", marked("reply_unread"), replyUnread],
    ["a game file's download broken off", marked("download_broke_off"), { ru: "обрыв загрузки", en: "the download broke off", uk: "завантаження обірвалося" }],
    [
      "a refused status",
      marked("update_refused", { status: 404 }),
      { ru: "сервер обновлений ответил HTTP 404", en: "the update server answered HTTP 404", uk: "сервер оновлень відповів HTTP 404" },
    ],
  ] as const)("a failure of %s made under Ukrainian reads in the language it is drawn in", async (_name, answer, told) => {
    use(uk);
    installFakeShell({ check_update: answer });
    const record = failureRecord("update", await api.checkUpdate().catch((e: unknown) => e));
    expect({ ru: sayIn(ru, record.text), en: sayIn(en, record.text), uk: sayIn(uk, record.text) }).toEqual(told);
  });

  it("a site reply whose body could not be read keeps its mark, drawn in the language of the line", async () => {
    use(ru);
    const unread = { status: 200, ok: false, data: null, error: "error reading response body", code: null };
    const own = { status: 400, ok: false, data: null, error: "Промокод не найден", code: "NOT_FOUND" };
    installFakeShell({
      site_get: unread,
      site_auth_post: own,
      site_auth_get: marked("no_reply"),
    });
    const reply = await api.siteGet("/api/knowledge-base");
    expect(reply).toEqual(unread);
    expect({ ru: siteErrorText("ru", ru, reply), en: siteErrorText("en", en, reply), uk: siteErrorText("uk", uk, reply) }).toEqual(replyUnread);
    // The site's own words travel as they came.
    await expect(api.siteAuthPost("/api/launcher/cabinet/promocode", {})).resolves.toEqual(own);
    await expect(api.siteAuthGet("/api/launcher/cabinet")).rejects.toHaveProperty("message", noReply.ru);
  });

  it("the page's language, as the player changes it, gives the text", async () => {
    window.localStorage.setItem("vellmora_launcher_lang", "uk");
    installFakeShell({ get_config: { language: "ua" }, auth_begin: marked("no_reply") });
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
    await expect(api.authBegin()).rejects.toHaveProperty("message", noReply.uk);
    await act(async () => screen.getByRole("button").click());
    expect(screen.getByRole("button")).toHaveTextContent("ru");
    await expect(api.authBegin()).rejects.toHaveProperty("message", noReply.ru);
  });

  // Texts, even ones that read like a mark, pass unchanged.
  it.each([
    ["the client's text", "error sending request for url (https://h/x)"],
    ["the old mark's text", "error sending request"],
    ["a launcher text", "Запуск уже выполняется"],
    ["an empty text", ""],
  ])("%s is no mark", async (_name, value) => {
    installFakeShell({ play: new Error(value) });
    await expect(api.play()).rejects.toEqual(value);
  });

  // A newer back end's mark, or one without the fields it is drawn with: the player reads a general text in the
  // language shown, never the object.
  const general = {
    ru: "Что-то пошло не так. Повторите попытку.",
    en: "Something went wrong. Try again.",
    uk: "Щось пішло не так. Спробуйте ще раз.",
  };
  it.each([
    ["an unknown mark", { mark: "gone" }],
    ["a refused status without its status", { mark: "update_refused" }],
    ["a refused status whose status is text", { mark: "update_refused", status: "404" }],
  ])("%s reads a general text in each language", async (_name, value) => {
    use(uk);
    installFakeShell({ play: marked(value.mark, value) });
    const record = failureRecord("launch", await api.play().catch((e: unknown) => e));
    expect({ ru: sayIn(ru, record.text), en: sayIn(en, record.text), uk: sayIn(uk, record.text) }).toEqual(general);
    expect(record.kind).toBe("launch");
  });
});
