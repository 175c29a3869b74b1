import { describe, expect, it } from "vitest";
import { rejectionText } from "../../../../src/bridge/failureMarks";
import { words } from "../../../../src/i18n/said";
import { failureRecord } from "../../../../src/state/launcher/failure";

describe("failure step", () => {
  it.each([
    ["error sending request for url", "network"],
    ["Connection refused", "network"],
    ["DNS lookup failed", "network"],
    ["could not RESOLVE host", "network"],
    ["host unreachable", "network"],
    ["you are offline", "network"],
    ["operation timed out", "network"],
    ["Timeout while reading", "network"],
    ["time out", "network"],
    ["timedout", "network"],
    ["Ошибка соединения", "network"],
    ["Нет ИНТЕРНЕТА", "network"],
    ["Сервер недоступен", "network"],
    ["Проблема с сетью", "network"],
    ["нет сети", "network"],
    ["не удалось скачать манифест", "network"],
    ["не удалось скачать подпись манифеста", "network"],
    ["манифест: HTTP-ошибка", "update"],
    ["подпись манифеста недействительна — файл повреждён или подменён", "update"],
    ["Запуск уже выполняется / Launch already in progress", "update"],
    ["time limit reached", "update"],
  ])("%s -> %s", (text, kind) => {
    expect(failureRecord("update", text).kind).toBe(kind);
  });

  it("drops a leading Error: with its blanks and keeps the action's kind otherwise", () => {
    expect(failureRecord("launch", "Error:  файл повреждён")).toEqual({ kind: "launch", text: words("файл повреждён") });
    expect(failureRecord("files", new Error("Error: read timed out"))).toEqual({ kind: "network", text: words("read timed out") });
    expect(rejectionText("x Error: y")).toBe("x Error: y");
  });
});
