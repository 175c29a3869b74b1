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

  // The lines as the player reads them.
  const softKey = "TPM is unavailable: the PC key is kept by Windows. More than one game window requires TPM 2.0";
  const tpmKey = "This PC's key is kept in TPM 2.0 and cannot be copied to another computer";
  const bound = "Your launcher sign-in is bound to this PC";
  const notBound = "Sign in to the launcher again to bind it to this PC";
  const notAttested = "This PC is not verified yet: one game window until it is";
  it.each([
    ["failed status", null, true, ["The PC key is unavailable", null, null], false],
    ["before the answer", null, false, ["Loading…", null, null], false],
    ["software key", { class: "soft", platform: "", bound: true }, false, [softKey, bound, null], false],
    ["soft and not bound", { class: "soft", platform: "x", bound: false }, false, [softKey, notBound, null], false],
    ["tpm not attested", tpm(), false, [`${tpmKey} (INTC)`, bound, notAttested], true],
    ["platform without a vendor id", tpm({ platform: "TPM-Version:2.0" }), false, [`${tpmKey} (TPM)`, bound, notAttested], true],
    ["empty platform", tpm({ platform: "" }), false, [tpmKey, bound, notAttested], true],
    ["maker TPM with its vendor", tpm({ hw_class: "tpm-hw", ek_vendor: "IFX" }), false, [`${tpmKey} (INTC)`, bound, `PC verified: manufacturer TPM (IFX)`], false],
    ["maker TPM without vendor", tpm({ hw_class: "tpm-hw" }), false, [`${tpmKey} (INTC)`, bound, "PC verified: manufacturer TPM"], false],
    ["TPM without certificate", tpm({ hw_class: "tpm" }), false, [`${tpmKey} (INTC)`, bound, "PC verified: TPM (no manufacturer certificate found)"], false],
    ["virtual machine", tpm({ hw_class: "vm" }), false, [`${tpmKey} (INTC)`, bound, "Virtual machine: one game window is available"], false],
    ["tpm not bound: no attestation line", tpm({ bound: false }), false, [`${tpmKey} (INTC)`, notBound, null], false],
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
