// Texts that differ when the back end runs on a Linux desktop: its notifications, its reduced-motion
// setting, its keyring (where each saved password and the session say they are kept), the PC key in an
// owner-only file, and no Windows Defender.
import type { Lang } from "../languages";
import type { TextKey } from "./en";

export const linuxOverrideKeys = [
  "hintSettings",
  "settingsDefenderDesc",
  "settingsPushTitle",
  "settingsPushCheckWindows",
  "toastPushOn",
  "toastPushOff",
  "toastPushTestSent",
  "toastPushBlocked",
  "deviceClassSoft",
  "deviceAttestHint",
  "gaSavedHint",
  "gaSavedDone",
  "gaSavedInKeyring",
  "deviceSessionKeyring",
  "playSavedHint",
  "motionDesc",
] as const satisfies readonly TextKey[];

export type LinuxOverrideKey = (typeof linuxOverrideKeys)[number];

export const linuxOverrides: Record<Lang, Record<LinuxOverrideKey, string>> = {
  ru: {
    hintSettings: "Настройки лаунчера, графика, проверка файлов, язык",
    settingsDefenderDesc: "В этой системе нет Windows Defender: исключение не нужно.",
    settingsPushTitle: "Всплывающие уведомления рабочего стола",
    settingsPushCheckWindows: "Проверить доставку на рабочий стол:",
    toastPushOn: "Уведомления рабочего стола включены",
    toastPushOff: "Уведомления рабочего стола отключены",
    toastPushTestSent: "Тестовое уведомление отправлено на рабочий стол",
    toastPushBlocked: "Уведомления рабочего стола заблокированы или не разрешены",
    deviceClassSoft: "TPM недоступен: ключ ПК хранится в файле в папке лаунчера, доступном только вам. Больше одного окна игры — только с включённым TPM 2.0",
    deviceAttestHint: "Система не спросит разрешения.",
    gaSavedHint: "В игру пароль не попадает: перед запуском лаунчер меняет его на одноразовый ключ входа.",
    gaSavedDone: "Пароль сохранён на этом ПК",
    gaSavedInKeyring: "в связке ключей системы",
    deviceSessionKeyring: "Сессия входа хранится в связке ключей системы",
    playSavedHint: "Пароль сохранён на этом ПК: лаунчер обменяет его на одноразовый ключ входа",
    motionDesc: "Туман, свет луны и кристалла. Если в системе включено уменьшение движения, по умолчанию анимации нет.",
  },
  en: {
    hintSettings: "Launcher settings, graphics, file verification, language",
    settingsDefenderDesc: "This system has no Windows Defender: no exclusion is needed.",
    settingsPushTitle: "Desktop pop-up notifications",
    settingsPushCheckWindows: "Test notification delivery to the desktop:",
    toastPushOn: "Desktop notifications enabled",
    toastPushOff: "Desktop notifications disabled",
    toastPushTestSent: "Test notification sent to the desktop",
    toastPushBlocked: "Desktop notifications are blocked or not allowed",
    deviceClassSoft: "TPM is unavailable: the PC key is kept in a file in the launcher's folder that only you can read. More than one game window requires TPM 2.0",
    deviceAttestHint: "The system does not ask for permission.",
    gaSavedHint: "The password never reaches the game: before launch the launcher swaps it for a one-time login key.",
    gaSavedDone: "Password saved on this PC",
    gaSavedInKeyring: "in the system's keyring",
    deviceSessionKeyring: "The sign-in session is kept in the system's keyring",
    playSavedHint: "The password is saved on this PC: the launcher swaps it for a one-time login key",
    motionDesc: "Fog, moonlight and crystal glow. If the system asks for reduced motion, it is off by default.",
  },
  uk: {
    hintSettings: "Налаштування лаунчера, графіка, перевірка файлів, мова",
    settingsDefenderDesc: "У цій системі немає Windows Defender: виняток не потрібен.",
    settingsPushTitle: "Спливаючі сповіщення робочого столу",
    settingsPushCheckWindows: "Перевірити доставку на робочий стіл:",
    toastPushOn: "Сповіщення робочого столу увімкнено",
    toastPushOff: "Сповіщення робочого столу вимкнено",
    toastPushTestSent: "Тестове сповіщення надіслано на робочий стіл",
    toastPushBlocked: "Сповіщення робочого столу заблоковано або не дозволено",
    deviceClassSoft: "TPM недоступний: ключ ПК зберігається у файлі в теці лаунчера, доступному лише вам. Більше одного вікна гри — лише з увімкненим TPM 2.0",
    deviceAttestHint: "Система не питатиме дозволу.",
    gaSavedHint: "У гру пароль не потрапляє: перед запуском лаунчер міняє його на одноразовий ключ входу.",
    gaSavedDone: "Пароль збережено на цьому ПК",
    gaSavedInKeyring: "у в'язці ключів системи",
    deviceSessionKeyring: "Сесія входу зберігається у в'язці ключів системи",
    playSavedHint: "Пароль збережено на цьому ПК: лаунчер обміняє його на одноразовий ключ входу",
    motionDesc: "Туман, світло місяця і кристала. Якщо в системі увімкнено зменшення руху, типово анімації немає.",
  },
};
