import { describe, expect, it } from "vitest";
import type { DeviceStatus } from "../../../../src/bridge/records";
import { en as t, textsFor } from "../../../../src/i18n/texts";
import { clampConcurrency, deviceLines, shownSac, tpmVendor } from "../../../../src/views/settings/settingsRules";

describe("clampConcurrency", () => {
  it.each([
    ["", 1],
    ["0", 1],
    ["-3", 1],
    ["1", 1],
    ["7", 7],
    ["16", 16],
    ["20", 16],
    ["abc", 1],
    ["4.7", 4],
  ])("%j stores %i", (text, expected) => expect(clampConcurrency(text)).toBe(expected));
});

describe("deviceLines", () => {
  const tpm = (extra: Partial<DeviceStatus> = {}): DeviceStatus => ({
    class: "tpm",
    platform: "TPM-Version:2.0 -VendorID:'INTC'",
    bound: true,
    hw_class: null,
    ek_vendor: null,
    ...extra,
  });

  it.each([
    ["failed status", null, true, [t.deviceUnavailable, null, null], false],
    ["before the answer", null, false, [t.loading, null, null], false],
    ["software key", { class: "soft", platform: "", bound: true }, false, [t.deviceClassSoft, t.deviceBound, null], false],
    ["soft and not bound", { class: "soft", platform: "x", bound: false }, false, [t.deviceClassSoft, t.deviceNotBound, null], false],
    ["tpm not attested", tpm(), false, [`${t.deviceClassTpm} (INTC)`, t.deviceBound, t.deviceNotAttested], true],
    ["platform without a vendor id", tpm({ platform: "TPM-Version:2.0" }), false, [`${t.deviceClassTpm} (TPM)`, t.deviceBound, t.deviceNotAttested], true],
    ["empty platform", tpm({ platform: "" }), false, [t.deviceClassTpm, t.deviceBound, t.deviceNotAttested], true],
    ["maker TPM with its vendor", tpm({ hw_class: "tpm-hw", ek_vendor: "IFX" }), false, [`${t.deviceClassTpm} (INTC)`, t.deviceBound, `${t.deviceHwTpmHw} (IFX)`], false],
    ["maker TPM without vendor", tpm({ hw_class: "tpm-hw" }), false, [`${t.deviceClassTpm} (INTC)`, t.deviceBound, t.deviceHwTpmHw], false],
    ["TPM without certificate", tpm({ hw_class: "tpm" }), false, [`${t.deviceClassTpm} (INTC)`, t.deviceBound, t.deviceHwTpm], false],
    ["virtual machine", tpm({ hw_class: "vm" }), false, [`${t.deviceClassTpm} (INTC)`, t.deviceBound, t.deviceHwVm], false],
    ["tpm not bound: no attestation line", tpm({ bound: false }), false, [`${t.deviceClassTpm} (INTC)`, t.deviceNotBound, null], false],
  ] as const)("%s", (_name, status, failed, lines, canAttest) => {
    const d = deviceLines(status as DeviceStatus | null, failed, t);
    expect([d.first, d.second, d.third]).toEqual(lines);
    expect(d.canAttest).toBe(canAttest);
  });

  it.each([
    ["keyring", "The sign-in session is kept in Windows Credential Manager"],
    ["file", "The sign-in session is kept in a file in the launcher's folder that only you can read"],
    ["left", "You signed out, but the old sign-in is still stored on this PC: the launcher does not use it and erases it as soon as it can"],
    [null, null],
    [undefined, null],
    ["somewhere", null],
  ] as const)("a session kept in %j is said as %j; a failed status says nothing of it", (kept, line) => {
    expect(deviceLines(tpm({ session_kept: kept }), false, t).session).toBe(line);
    expect(deviceLines(null, true, t).session).toBeNull();
  });

  it.each([
    ["ru", "Вы вышли, но прежний вход ещё хранится на этом ПК: лаунчер его не использует и удалит, как только сможет"],
    ["en", "You signed out, but the old sign-in is still stored on this PC: the launcher does not use it and erases it as soon as it can"],
    ["uk", "Ви вийшли, але попередній вхід ще зберігається на цьому ПК: лаунчер його не використовує і видалить, щойно зможе"],
  ] as const)("a signed-out session the keyring still keeps is said in %s", (lang, line) => {
    expect(deviceLines(tpm({ session_kept: "left" }), false, textsFor(lang)).session).toBe(line);
  });

  it("reads the vendor between the quotes", () => {
    expect(tpmVendor("TPM-Version:2.0 -Level:0 -VendorID:'AMD ' -Rev")).toBe("AMD");
    expect(tpmVendor("VendorID:''")).toBe("TPM");
  });
});

describe("shownSac", () => {
  it("prefers the diagnostics once they have answered", () => {
    expect(shownSac(null, "on")).toBe("on");
    expect(shownSac({ sac: "unknown", defender_excluded: false, install_dir: "" }, "off")).toBe("unknown");
  });
});
