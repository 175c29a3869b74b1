// Texts that differ when the page runs on macOS.
import type { Lang } from "../languages";
import type { TextKey } from "./en";

export const macOverrideKeys = ["hintSettings", "settingsPushTitle", "settingsPushCheckWindows", "toastPushOn", "toastPushOff", "toastPushTestSent", "toastPushBlocked", "deviceClassSoft", "gaSavedHint", "gaSavedDone", "playSavedHint"] as const satisfies readonly TextKey[];

export type MacOverrideKey = (typeof macOverrideKeys)[number];

export const macOverrides: Record<Lang, Record<MacOverrideKey, string>> = {
  ru: {
    hintSettings: "Настройки лаунчера, среда запуска игры, проверка файлов, язык",
    settingsPushTitle: "Всплывающие уведомления macOS",
    settingsPushCheckWindows: "Проверить доставку в macOS:",
    toastPushOn: "Уведомления macOS включены",
    toastPushOff: "Уведомления macOS отключены",
    toastPushTestSent: "Тестовое уведомление отправлено в macOS",
    toastPushBlocked: "Уведомления заблокированы в «Системных настройках» macOS или не разрешены",
    deviceClassSoft: "На Mac ключ ПК хранится в Связке ключей (без TPM). Больше одного окна игры недоступно",
    gaSavedHint: "Хранятся в Связке ключей macOS. В игру пароль не попадает: перед запуском лаунчер меняет его на одноразовый ключ входа.",
    gaSavedDone: "Пароль сохранён в Связке ключей",
    playSavedHint: "Пароль сохранён в Связке ключей на этом Mac: лаунчер обменяет его на одноразовый ключ входа",
  },
  en: {
    hintSettings: "Launcher settings, game environment, file verification, language",
    settingsPushTitle: "macOS Push Notifications",
    settingsPushCheckWindows: "Test notification delivery in macOS:",
    toastPushOn: "macOS notifications enabled",
    toastPushOff: "macOS notifications disabled",
    toastPushTestSent: "Test notification sent to macOS",
    toastPushBlocked: "Notifications are blocked or not allowed in macOS System Settings",
    deviceClassSoft: "On Mac the PC key is kept in Keychain (no TPM). More than one game window is not available",
    gaSavedHint: "Kept in macOS Keychain. The password never reaches the game: before launch the launcher swaps it for a one-time login key.",
    gaSavedDone: "Password saved in Keychain",
    playSavedHint: "The password is saved in Keychain on this Mac: the launcher swaps it for a one-time login key",
  },
  uk: {
    hintSettings: "Налаштування лаунчера, середовище запуску гри, перевірка файлів, мова",
    settingsPushTitle: "Спливаючі сповіщення macOS",
    settingsPushCheckWindows: "Перевірити доставку в macOS:",
    toastPushOn: "Сповіщення macOS увімкнено",
    toastPushOff: "Сповіщення macOS вимкнено",
    toastPushTestSent: "Тестове сповіщення надіслано до macOS",
    toastPushBlocked: "Сповіщення заблоковано в «Системних налаштуваннях» macOS або не дозволено",
    deviceClassSoft: "На Mac ключ ПК зберігається в Зв'язці ключів (без TPM). Більше одного вікна гри недоступно",
    gaSavedHint: "Зберігаються в Зв'язці ключів macOS. У гру пароль не потрапляє: перед запуском лаунчер міняє його на одноразовий ключ входу.",
    gaSavedDone: "Пароль збережено в Зв'язці ключів",
    playSavedHint: "Пароль збережено в Зв'язці ключів на цьому Mac: лаунчер обміняє його на одноразовий ключ входу",
  },
};
