// The settings view's rules that do not draw anything: the sign-in protection lines (the PC key, the
// binding, the verification, where the session is kept), the download concurrency bounds and the Smart App
// Control state shown.

import type { DeviceStatus, Diagnostics } from "../../bridge/records";
import type { Texts } from "../../i18n/texts";

export const concurrencyMin = 1;
export const concurrencyMax = 16;

// An emptied or unreadable field counts as 0 and so becomes the lower bound.
export function clampConcurrency(text: string): number {
  const n = Math.trunc(Number(text));
  if (!Number.isFinite(n)) return concurrencyMin;
  return Math.min(concurrencyMax, Math.max(concurrencyMin, n));
}

// The TPM's maker as the platform text names it ("VendorID:'INTC'"), or "TPM" when it does not.
export function tpmVendor(platform: string): string {
  const m = /VendorID:'([^']*)'/.exec(platform);
  return m && m[1].trim() !== "" ? m[1].trim() : "TPM";
}

export interface DeviceLines {
  icon: "tpm" | "soft";
  first: string;
  second: string | null;
  third: string | null;
  // Where the stored session is kept now; null while there is none.
  session: string | null;
  canAttest: boolean;
}

function sessionLine(status: DeviceStatus, t: Texts): string | null {
  if (status.session_kept === "keyring") return t.deviceSessionKeyring;
  if (status.session_kept === "file") return t.deviceSessionFile;
  if (status.session_kept === "left") return t.deviceSessionLeft;
  return null;
}

export function deviceLines(status: DeviceStatus | null, failed: boolean, t: Texts): DeviceLines {
  if (failed) return { icon: "soft", first: t.deviceUnavailable, second: null, third: null, session: null, canAttest: false };
  if (!status) return { icon: "soft", first: t.loading, second: null, third: null, session: null, canAttest: false };
  const tpm = status.class === "tpm";
  let first = tpm ? t.deviceClassTpm : t.deviceClassSoft;
  if (tpm && typeof status.platform === "string" && status.platform !== "") first += ` (${tpmVendor(status.platform)})`;
  const second = status.bound ? t.deviceBound : t.deviceNotBound;
  let third: string | null = null;
  let canAttest = false;
  if (status.bound && tpm) {
    switch (status.hw_class) {
      case "tpm-hw":
        third = t.deviceHwTpmHw + (status.ek_vendor ? ` (${status.ek_vendor})` : "");
        break;
      case "tpm":
        third = t.deviceHwTpm;
        break;
      case "vm":
        third = t.deviceHwVm;
        break;
      default:
        third = t.deviceNotAttested;
        canAttest = status.hw_class == null || status.hw_class === "";
    }
  }
  return { icon: tpm ? "tpm" : "soft", first, second, third, session: sessionLine(status, t), canAttest };
}

// The diagnostics' answer once it has come, else the launcher's own reading.
export function shownSac(diagnostics: Diagnostics | null, launcherSac: string): string {
  return diagnostics && typeof diagnostics.sac === "string" ? diagnostics.sac : launcherSac;
}
