// A failure the page keeps on show is drawn in the language of the moment, not the one it failed in: each
// road below fails with no reply under Ukrainian, the player switches to Russian, and the line reads Russian.
import { act, configure, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { I18nProvider, useI18n } from "../../../src/i18n/I18nProvider";
import { DeviceAttestPrompt } from "../../../src/overlays/DeviceAttestPrompt";
import { GameAccountModal } from "../../../src/views/cabinet/GameAccount";
import { BugReport } from "../../../src/views/support/BugReport";
import { installFakeShell, marked, settle } from "../fakeShell";

configure({ asyncUtilTimeout: 10_000 });

const noReply = marked("no_reply");
// The page's own words for a command that got no reply.
const told = {
  uk: "Немає зв'язку з сервером. Перевірте інтернет і спробуйте ще раз.",
  ru: "Нет связи с сервером. Проверьте интернет и повторите попытку.",
};
const type = (placeholder: string, value: string) => fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value } });

function ToRussian() {
  const { setLang } = useI18n();
  return (
    <button type="button" onClick={() => setLang("ru")}>
      to-ru
    </button>
  );
}

interface Road {
  answers: Record<string, unknown>;
  view: ReactNode;
  // The player's steps up to the failure, in Ukrainian.
  fail: () => Promise<void>;
  line: () => HTMLElement;
}

const roads: [string, Road][] = [
  [
    "the PC verification prompt",
    {
      answers: { device_status: { class: "tpm", platform: "", bound: true, hw_class: null }, device_attest: noReply },
      view: <DeviceAttestPrompt userId="u1" onNotify={() => {}} />,
      fail: async () => {},
      line: () => screen.getByRole("dialog"),
    },
  ],
  [
    "the game account form",
    {
      answers: { list_game_accounts: [], saved_accounts_list: [], claim_game_account: noReply },
      view: <GameAccountModal onClose={() => {}} />,
      fail: async () => {
        await screen.findByText("Прив'язаних акаунтів поки немає.");
        fireEvent.click(screen.getByRole("button", { name: "Прив'язати наявний" }));
        type("Логін", "old");
        type("Пароль", "x");
        fireEvent.click(screen.getByRole("button", { name: "Прив'язати" }));
      },
      line: () => screen.getByRole("alert"),
    },
  ],
  [
    "the bug report",
    {
      answers: { list_game_accounts: [{ login: "a" }], submit_bug_report: noReply },
      view: <BugReport onClose={() => {}} />,
      fail: async () => {
        type("Коротко, що сталося", "Crash");
        type("Що ви робили, що очікували і що сталося насправді…", "Crashes at start");
        fireEvent.click(screen.getByRole("button", { name: "Надіслати" }));
      },
      line: () => screen.getByRole("alert"),
    },
  ],
];

describe("failures kept on show", { timeout: 30_000 }, () => {
  it.each(roads)("%s reads in the language it is drawn in", async (_name, road) => {
    localStorage.setItem("vellmora_launcher_lang", "uk");
    installFakeShell({ get_config: { language: "ua" }, ...road.answers });
    render(
      <I18nProvider>
        <ToRussian />
        {road.view}
      </I18nProvider>,
    );
    await act(() => settle(20));
    await road.fail();
    await act(() => settle(20));
    expect(road.line()).toHaveTextContent(told.uk);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "to-ru" })));
    expect(road.line()).toHaveTextContent(told.ru);
    expect(road.line()).not.toHaveTextContent(told.uk);
  });
});
