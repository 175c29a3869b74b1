// The settings section: the launcher's version and update, the game folder and client tools, sign-in
// protection, graphics, notifications and preferences. Its data is read each time the section opens.
import { useCallback, useEffect, useRef, useState } from "react";
import { Settings } from "lucide-react";
import { api } from "../../bridge/api";
import type { ClientSettings, DeviceStatus, Diagnostics, DiskSpace, LauncherConfig, SacState, SelfUpdateInfo } from "../../bridge/records";
import { useI18n } from "../../i18n/I18nProvider";
import { ViewFrame, ViewHeader } from "../../layout/blocks";
import { ClientBlock } from "./ClientBlock";
import { GraphicsBlock } from "./GraphicsBlock";
import { LauncherBlock } from "./LauncherBlock";
import { PrefsBlock } from "./PrefsBlock";
import { shownSac } from "./settingsRules";
import type { Notify } from "../../state/launcher/toasts";
import "./settings.css";


export interface SettingsTabProps {
  platform: string | null;
  // Whose desktop services the back end uses (`desktop` of `app_info`): a Linux desktop has no Defender.
  desktop?: string | null;
  config: LauncherConfig;
  presenceAllowed: boolean;
  localClient: boolean;
  zbt: boolean;
  onLocalClient: (enabled: boolean) => void;
  selfUpd: SelfUpdateInfo | null;
  version: string | null;
  channel: string | null;
  onCheckNow: () => Promise<SelfUpdateInfo | null>;
  sac: SacState | string;
  onPickFolder: () => void;
  // The launcher's saveConfig with the fields changed here; a rejection is shown as a warning.
  onChange: (change: Partial<LauncherConfig>) => void | Promise<unknown>;
  onSelfUpdate: (version?: string) => void;
  onOpenSac: () => void;
  notify: Notify;
  onVerify: () => void;
  // Whether the files can be verified now, by the footer's own rule (nothing to verify while the game is not
  // installed, nor while a check, a task or a launch runs).
  canVerify: boolean;
  // Why the file tasks, the folder choice and the launcher update cannot start now (a task runs); null
  // when they can.
  filesBusy?: string | null;
  // The game client the launcher runs now: its settings are read again when it changes.
  client?: string | null;
  // The signed-in player's id, null while signed out: the sign-in protection row is read again at each
  // sign-in and sign-out, so that it says where the session is kept now.
  user?: string | null;
  hint?: string | null;
}

// Keeps answers that arrive after the view has gone away from touching it.
function useAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}

// How many times `busy` went from held to free.
function useEndsOf(busy: string | null): number {
  const [ends, setEnds] = useState(0);
  const was = useRef(busy);
  useEffect(() => {
    if (was.current !== null && busy === null) setEnds((n) => n + 1);
    was.current = busy;
  }, [busy]);
  return ends;
}

export function SettingsTab(props: SettingsTabProps) {
  const { t } = useI18n();
  const alive = useAlive();
  const [clientSettings, setClientSettings] = useState<ClientSettings | null>(null);
  const [device, setDevice] = useState<DeviceStatus | null>(null);
  const [deviceFailed, setDeviceFailed] = useState(false);
  const [diagnostics, setDiagnostics] = useState<Diagnostics | null>(null);
  const [disk, setDisk] = useState<DiskSpace | null>(null);

  const readDevice = useCallback(() => {
    api.deviceStatus().then(
      (s) => {
        if (!alive.current) return;
        setDevice(s);
        setDeviceFailed(false);
      },
      () => alive.current && setDeviceFailed(true),
    );
  }, [alive]);
  const readClientSettings = useCallback(
    () =>
      api.getClientSettings().then(
        (s) => {
          if (alive.current && s && typeof s === "object") setClientSettings(s);
        },
        () => {},
      ),
    [alive],
  );
  const readDiagnostics = useCallback(() => {
    api.diagnostics().then(
      (d) => {
        if (alive.current && d && typeof d === "object") setDiagnostics(d);
      },
      () => {},
    );
  }, [alive]);

  // The client's settings are the files' own: read again after every file task (an install, an update, a
  // repair), and when the folder or the client changes under an open section.
  const tasksEnded = useEndsOf(props.filesBusy ?? null);
  useEffect(() => {
    void readClientSettings();
  }, [readClientSettings, props.config.install_dir, props.client, tasksEnded]);

  useEffect(() => {
    readDevice();
  }, [readDevice, props.user]);

  useEffect(() => {
    readDiagnostics();
    api.getDiskSpace().then(
      (d) => {
        if (alive.current && d && typeof d === "object") setDisk(d);
      },
      () => {},
    );
  }, [alive, readClientSettings, readDiagnostics]);

  const mac = props.platform === "macos";
  return (
    <ViewFrame className="settings-view glass">
      <ViewHeader icon={<Settings size={18} />} title={t.settingsHeading} sub={t.settingsSub} />
      <div className="settings-body scroll-slim">
        <LauncherBlock
          version={props.version}
          channel={props.channel}
          selfUpd={props.selfUpd}
          onCheckNow={props.onCheckNow}
          onSelfUpdate={props.onSelfUpdate}
          busy={props.filesBusy ?? null}
        />
        <ClientBlock
          config={props.config}
          mac={mac}
          defender={props.desktop !== "linux"}
          zbt={props.zbt}
          localClient={props.localClient}
          disk={disk}
          device={device}
          deviceFailed={deviceFailed}
          diagnostics={diagnostics}
          rereadDevice={readDevice}
          rereadDiagnostics={readDiagnostics}
          onLocalClient={props.onLocalClient}
          onPickFolder={props.onPickFolder}
          onVerify={props.onVerify}
          canVerify={props.canVerify}
          busy={props.filesBusy ?? null}
          notify={props.notify}
        />
        {!props.localClient && !mac && <GraphicsBlock settings={clientSettings} reread={readClientSettings} notify={props.notify} />}
        <PrefsBlock
          config={props.config}
          localClient={props.localClient}
          presenceAllowed={props.presenceAllowed}
          sac={shownSac(diagnostics, props.sac)}
          onChange={props.onChange}
          onOpenSac={props.onOpenSac}
          notify={props.notify}
        />
      </div>
    </ViewFrame>
  );
}
