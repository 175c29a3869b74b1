// The launcher's live state outside React: the reducer's state with a synchronous mirror, the actions,
// the start-up sequence and the polls. The hook only attaches it to the page and renders its snapshot.
import { api, onApiBaseChanged, onUpdateProgress, openFileDialog } from "../../bridge/api";
import type { LauncherConfig, SelfUpdateInfo } from "../../bridge/records";
import {
  countSaid,
  rejectionSaid,
  said,
  saidNothing,
  saidWithReason,
  sayIn,
  saysKey,
  sizeSaid,
  words,
  type Said,
} from "../../i18n/said";
import { en, type Texts } from "../../i18n/texts";
import { onFocusRefresh } from "../../lib/focusRefresh";
import { prefs } from "../../prefs/prefs";
import { defaultRemoteConfig, type RemoteUiConfig } from "../../remote/remoteConfig";
import { failureOutlived, type ErrorKind } from "./failure";
import {
  fallbackGameLangs,
  initialLauncherState,
  reduce,
  snapshotOf,
  type LauncherEvent,
  type LauncherState,
} from "./machine";
import type { PollContext } from "./polls/context";
import { startGameWindowsPoll } from "./polls/gameWindows";
import { startAccountsReload, type AccountsReload } from "./polls/overview";
import { startPingPoll } from "./polls/ping";
import { startPlayingCheck } from "./polls/playingCheck";
import type { PollRun } from "./polls/pollRun";
import { startSelfUpdatePoll } from "./polls/selfUpdate";
import { startServerStatusPoll } from "./polls/serverStatus";
import { startUpdateWatcher } from "./polls/updateWatcher";
import { createConfigWrites, isConfig } from "./configWrites";
import { createProgressThrottle } from "./progressThrottle";
import { sendPush } from "./sendPush";
import { signIn, type SignInRun } from "./signIn";
import { filesHeld, filesHeldSaid, type Flash, type Snapshot } from "./snapshot";
import { makeToastId, type Notify, type ToastType } from "./toasts";

export const flashLifetimeMs = 4_500;
export const profileRetryMs = 20_000;
export const profileRetries = 30;

export interface LauncherEnv {
  lang: string;
  t: Texts;
  remote: RemoteUiConfig;
}

export interface LauncherActions {
  addToast: Notify;
  dismissToast(id: string): void;
  runCheck(): Promise<boolean>;
  runUpdate(): Promise<void>;
  runVerify(): Promise<void>;
  runRepair(): Promise<void>;
  runPlay(login?: string | null): Promise<void>;
  runSelfUpdate(version?: string | null): Promise<void>;
  retry(): Promise<void>;
  togglePause(): Promise<void>;
  cancel(): Promise<void>;
  openSac(): Promise<void>;
  recheckSac(): Promise<void>;
  pickInstallDir(): Promise<void>;
  switchClient(id: string): Promise<void>;
  setLocalClient(enabled: boolean): Promise<void>;
  // Stores the fields given on top of the back end's current configuration, so that a value another command
  // changed meanwhile (performance mode, the game language, the API base) is not put back.
  saveConfig(change: Partial<LauncherConfig>): Promise<void>;
  checkSelfUpdateNow(): Promise<SelfUpdateInfo | null>;
  startLogin(): Promise<void>;
  cancelLogin(): void;
  logout(): Promise<void>;
  refreshOverview(): Promise<void>;
  clearLinkOffer(): void;
}

export interface LauncherStore {
  getState(): LauncherState;
  getSnapshot(): Snapshot;
  subscribe(listener: () => void): () => void;
  setEnv(env: LauncherEnv): void;
  // Subscribes to the events and starts the polls; the start-up sequence runs on the first attach only.
  attach(): void;
  detach(): void;
  // Sends the native notification of a poll or handler; the result is only read by the settings test.
  push(title: Said, body: Said): void;
  actions: LauncherActions;
}

export function createLauncherStore(): LauncherStore {
  let state: LauncherState = initialLauncherState;
  let snapshot: Snapshot = snapshotOf(state);
  let env: LauncherEnv = { lang: "en", t: en, remote: defaultRemoteConfig };
  const listeners = new Set<() => void>();

  let attached = false;
  let attachGeneration = 0;
  let started = false;
  let subscriptions: Promise<unknown> = Promise.resolve();
  const offs: (() => void)[] = [];

  let serverPoll: PollRun | null = null;
  let pingPoll: PollRun | null = null;
  let windowsPoll: PollRun | null = null;
  let playingCheck: PollRun | null = null;
  let watcher: PollRun | null = null;
  let selfUpdatePoll: PollRun | null = null;
  let accounts: AccountsReload | null = null;

  let flashTimer: ReturnType<typeof setTimeout> | null = null;
  let login: SignInRun | null = null;

  const t = () => env.t;
  // A file task or the launcher's own update runs: the actions that would start another one refuse.
  const held = () => filesHeld(state.phase, state.updatingSelf) !== null;

  function dispatch(e: LauncherEvent): void {
    const prev = state;
    let next = reduce(prev, e);
    if (next === prev) return;
    next = withStoredMark(prev, next);
    state = next;
    snapshot = snapshotOf(next);
    changed(prev, next);
    for (const l of [...listeners]) l();
  }

  // The unfinished-install mark lives in storage by folder: a new folder brings its own mark (none for a
  // folder never marked), and a change of the mark in the same folder is written back.
  function withStoredMark(prev: LauncherState, next: LauncherState): LauncherState {
    const dir = next.config?.install_dir;
    if (!dir) return next;
    if (dir !== prev.config?.install_dir) {
      const unfinishedInstall = prefs.unfinishedInstall(dir);
      return unfinishedInstall === next.unfinishedInstall ? next : reduce(next, { type: "set", patch: { unfinishedInstall } });
    }
    if (next.unfinishedInstall !== prev.unfinishedInstall) prefs.setUnfinishedInstall(dir, next.unfinishedInstall);
    return next;
  }

  const set = (patch: Extract<LauncherEvent, { type: "set" }>["patch"]) => dispatch({ type: "set", patch });
  const configWrites = createConfigWrites({ get: () => state, set });

  const throttle = createProgressThrottle((payload) => dispatch({ type: "progressShown", payload }));

  function progressReset(): void {
    throttle.reset();
    dispatch({ type: "progressReset" });
  }

  function addToast(text: Said, type: ToastType = "info"): void {
    dispatch({ type: "toastAdded", text, toastType: type, id: makeToastId() });
  }

  function push(title: Said, body: Said): void {
    void sendPush(sayIn(env.t, title, env.lang), sayIn(env.t, body, env.lang));
  }

  function showFlash(flash: Flash): void {
    if (flashTimer != null) clearTimeout(flashTimer);
    dispatch({ type: "flashSet", flash });
    flashTimer = setTimeout(() => {
      flashTimer = null;
      dispatch({ type: "flashSet", flash: null });
    }, flashLifetimeMs);
  }

  function dropFlash(): void {
    if (flashTimer != null) clearTimeout(flashTimer);
    flashTimer = null;
  }

  function fail(kind: Exclude<ErrorKind, "network">, reason: unknown, shown?: Said, release?: string): void {
    throttle.reset();
    dispatch({ type: "failed", kind, reason, shown, release });
  }

  // "Нет связи" would otherwise stay until the player presses retry (or sign-in), long after the service is back.
  function serviceReached(): void {
    if (saysKey(state.authError, "errNoReply")) set({ authError: null });
    if (state.phase === "error" && state.error?.kind === "network") void runCheck();
  }

  const pollContext: PollContext = {
    get: () => state,
    dispatch,
    texts: t,
    remote: () => env.remote,
    toast: addToast,
    push,
    reachable: serviceReached,
  };

  // Polls that follow the state: the windows poll restarts at every phase change, the playing check lives
  // while "playing", and a game that ended gets one update check.
  function changed(prev: LauncherState, next: LauncherState): void {
    if (!attached) return;
    if (prev.phase !== next.phase) {
      windowsPoll?.stop();
      windowsPoll = startGameWindowsPoll(pollContext);
      if (next.phase === "playing") {
        playingCheck?.stop();
        playingCheck = startPlayingCheck(pollContext);
      } else if (prev.phase === "playing") {
        playingCheck?.stop();
        playingCheck = null;
        if (next.phase === "ready") watcher?.now();
      }
    }
    if (prev.selfUpd !== next.selfUpd || prev.updatingSelf !== next.updatingSelf) restartSelfUpdatePoll();
    // The offer went (withdrawn, or another release took its place): so does the failure of its update, and
    // the files' own verdict is shown again.
    if (prev.selfUpd !== next.selfUpd && outlivedFailure()) queueMicrotask(() => outlivedFailure() && void runCheck());
    if (prev.me !== next.me) accounts?.userChanged();
  }

  const outlivedFailure = () => state.phase === "error" && failureOutlived(state.error, state.selfUpd?.version ?? null);

  function restartSelfUpdatePoll(): void {
    selfUpdatePoll?.stop();
    selfUpdatePoll = startSelfUpdatePoll(pollContext, (v) => void actions.runSelfUpdate(v));
  }

  function restartServerPoll(): void {
    serverPoll?.stop();
    serverPoll = startServerStatusPoll(pollContext);
  }

  function loadGameLangs(): void {
    api.gameLanguages().then(
      (list) => {
        const langs = Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : [];
        set({ gameLangs: langs.length > 0 ? langs : fallbackGameLangs });
      },
      () => set({ gameLangs: fallbackGameLangs }),
    );
  }

  function loadProfile(retriesLeft: number): void {
    api.authMe().then(
      (me) => set(me ? { me, authError: null } : { me: null }),
      () => {
        if (retriesLeft > 0) setTimeout(() => loadProfile(retriesLeft - 1), profileRetryMs);
      },
    );
  }

  async function runCheck(): Promise<boolean> {
    throttle.reset();
    dispatch({ type: "checkStarted" });
    try {
      const r = await api.checkUpdate(false);
      dispatch({ type: "checkDone", result: r });
      return state.phase === "outdated";
    } catch (e) {
      fail("update", e);
      return false;
    }
  }

  async function runUpdate(): Promise<void> {
    if (held()) return;
    throttle.reset();
    dropFlash();
    dispatch({ type: "updateStarted" });
    try {
      await api.startUpdate();
      progressReset();
      dispatch({ type: "updateDownloaded" });
      const r = await api.checkUpdate(false);
      dispatch({ type: "updateChecked", result: r });
      if (r.needs_update) {
        const title = said(state.unfinishedInstall ? "stInstallUnfinished" : "stUpdateAvailable");
        addToast(saidWithReason(title, sizeSaid(r.bytes_to_download)), "warn");
      } else {
        showFlash({ title: said("stUpdated"), detail: said("stReadyDetail"), tone: "ok" });
        addToast(said("toastDownloadDone"), "success");
      }
    } catch (e) {
      fail("update", e);
    }
  }

  // An unfinished install is not an update that came out: the footer already says what is left.
  function announceGameUpdate(): void {
    if (!state.unfinishedInstall) addToast(said("toastGameUpdate", { size: sizeSaid(state.lastDownloadSize) }), "info");
  }

  async function runVerify(): Promise<void> {
    if (held()) return;
    throttle.reset();
    dropFlash();
    dispatch({ type: "verifyStarted" });
    let v;
    try {
      v = await api.verifyFiles();
    } catch (e) {
      fail("files", e);
      return;
    }
    const bad = (v.missing ?? 0) + (v.mismatched ?? 0);
    const outdated = await runCheck();
    if (v.cancelled) {
      showFlash({ title: said("verificationCancelled"), detail: said("stReadyDetail"), tone: "warn" });
    } else if (bad === 0) {
      showFlash({ title: said("allFilesOk"), detail: said("allFilesOkCount", { n: countSaid(v.ok ?? 0) }), tone: "ok" });
    } else if (v.update_available && outdated) {
      announceGameUpdate();
    } else if (state.phase !== "notInstalled") {
      // Files missing from a folder the game was never installed in are no damage: "not installed" stays.
      dispatch({ type: "filesBad", bad: Array.from({ length: bad }, () => "") });
      addToast(saidWithReason(said("integrityViolated"), words(String(bad))), "warn");
    }
  }

  async function runRepair(): Promise<void> {
    if (held()) return;
    throttle.reset();
    dropFlash();
    dispatch({ type: "repairStarted" });
    let r;
    try {
      r = await api.repair();
    } catch (e) {
      fail("files", e);
      return;
    }
    dispatch({ type: "badCleared" });
    await runCheck();
    if (r?.cancelled) showFlash({ title: said("verificationCancelled"), detail: saidNothing, tone: "warn" });
    else showFlash({ title: said("repairComplete"), detail: said("stReadyDetail"), tone: "ok" });
  }

  async function runPlay(account?: string | null): Promise<void> {
    if (state.phase === "launching" || held()) return;
    throttle.reset();
    dropFlash();
    dispatch({ type: "launchStarted" });
    let r;
    try {
      r = await api.play(account || undefined);
    } catch (e) {
      progressReset();
      let release: SelfUpdateInfo | null = null;
      try {
        release = (await api.checkSelfUpdate()) ?? null;
      } catch {
        release = null;
      }
      set({ selfUpd: release });
      if (release) {
        // The footer offers the launcher update; a newer launcher explains the refusal.
        dispatch({ type: "launchSettled" });
        return;
      }
      fail("launch", e);
      addToast(rejectionSaid(e), "warn");
      return;
    }
    progressReset();
    const unlinked = Array.isArray(r.unlinked_accounts) ? r.unlinked_accounts : [];
    const rejected = Array.isArray(r.rejected_saved) ? r.rejected_saved : [];
    const bad = Array.isArray(r.bad) ? r.bad : [];
    if (unlinked.length > 0) set({ linkOffer: unlinked });
    if (rejected.length > 0) addToast(said("savedRejected", { login: words(rejected.join(", ")) }), "warn");
    if (r.signed_out) {
      set({ me: null });
      addToast(said("playSignedOut"), "warn");
    }
    if (r.pass_fallback) addToast(said("playPassFallback"), "warn");
    if (r.launched) {
      dispatch({ type: "launched" });
      addToast(account ? [said("launchingAccount"), words(` ${account}`)] : said("gameLaunchedSuccess"), "success");
    } else if (bad.length === 0) {
      dispatch({ type: "badCleared" });
      dispatch({ type: "launchSettled" });
      showFlash({ title: said("verificationCancelled"), detail: saidNothing, tone: "warn" });
    } else if (r.update_available && (await runCheck())) {
      dispatch({ type: "badCleared" });
      announceGameUpdate();
    } else {
      dispatch({ type: "filesBad", bad });
    }
  }

  // True when the back end took the update; it then restarts the launcher and the page goes with it.
  async function applySelfUpdate(version?: string | null): Promise<boolean> {
    if (held()) return false;
    throttle.reset();
    dispatch({ type: "selfUpdateStarted", version: version ?? undefined });
    try {
      await api.applySelfUpdate();
      return true;
    } catch (e) {
      dispatch({ type: "selfUpdateFailed" });
      const shown = saidWithReason(said("selfUpdateFailed"), rejectionSaid(e));
      fail("update", e, shown, state.selfUpd?.version ?? version ?? "");
      addToast(shown, "warn");
      return false;
    }
  }

  async function startUp(): Promise<void> {
    await subscriptions.catch(() => {});
    try {
      set({ info: await api.appInfo() });
    } catch {
      // Ignored: the page runs on the defaults until a later read.
    }
    await configWrites.reload();
    let release: SelfUpdateInfo | null = null;
    try {
      release = (await api.checkSelfUpdate()) ?? null;
    } catch {
      release = null;
    }
    if (release) {
      set({ selfUpd: release });
      // The launcher is being replaced and restarted; starting a game update now would race with it.
      if (await applySelfUpdate(release.version)) return;
    }
    try {
      set({ sac: await api.sacStatus() });
    } catch {
      // Ignored: Smart App Control reads as off.
    }
    loadProfile(profileRetries);
    if (await runCheck()) {
      if (!state.unfinishedInstall) addToast(said("toastUpdateFound"), "info");
      await runUpdate();
    }
  }

  const actions: LauncherActions = {
    addToast,
    dismissToast: (id) => dispatch({ type: "toastDismissed", id }),
    runCheck: () => (held() ? Promise.resolve(false) : runCheck()),
    runUpdate,
    runVerify,
    runRepair,
    runPlay,
    async runSelfUpdate(version) {
      await applySelfUpdate(version);
    },
    async retry() {
      if (held()) return;
      if (state.error?.kind === "launch") {
        await runCheck();
        return;
      }
      if (await runCheck()) await runUpdate();
    },
    async togglePause() {
      try {
        if (state.paused) {
          await api.resume();
          dispatch({ type: "pausedSet", paused: false });
        } else {
          await api.pause();
          dispatch({ type: "pausedSet", paused: true });
        }
      } catch {
        // The flag stays as it was: the back end did not take the request.
      }
    },
    async cancel() {
      try {
        await api.cancel();
      } catch {
        // The running action ends by itself either way.
      }
    },
    async openSac() {
      try {
        await api.openSacSettings();
      } catch {
        // Nothing to show: the settings window simply did not open.
      }
    },
    async recheckSac() {
      try {
        set({ sac: await api.sacStatus() });
      } catch {
        // Ignored: the last state stays.
      }
    },
    async pickInstallDir() {
      const config = state.config;
      if (!config || held()) return;
      const chosen = await openFileDialog({ directory: true, defaultPath: config.install_dir });
      if (typeof chosen !== "string" || chosen === "") return;
      // A task may have started while the dialog was open; the folder it writes into must not change.
      const busy = filesHeldSaid(filesHeld(state.phase, state.updatingSelf));
      if (busy) {
        addToast(busy, "warn");
        return;
      }
      try {
        await configWrites.store({ install_dir: chosen });
      } catch (e) {
        addToast(rejectionSaid(e), "warn");
        return;
      }
      await runCheck();
      addToast(said("toastFolderUpdated"), "info");
    },
    async switchClient(id) {
      if (held()) return;
      try {
        const config = await api.setClient(id);
        if (isConfig(config)) set({ config });
        set({ info: await api.appInfo() });
        loadGameLangs();
        addToast(said("toastClientSwitched", { v: words(id) }), "info");
        await runCheck();
      } catch (e) {
        addToast(rejectionSaid(e), "warn");
      }
    },
    async setLocalClient(enabled) {
      if (held()) return;
      try {
        const config = await api.setLocalClient(enabled);
        if (isConfig(config)) set({ config });
        set({ info: await api.appInfo() });
        await runCheck();
      } catch (e) {
        addToast(rejectionSaid(e), "warn");
      }
    },
    saveConfig: configWrites.store,
    async checkSelfUpdateNow() {
      const release = (await api.checkSelfUpdate()) ?? null;
      set({ selfUpd: release });
      return release;
    },
    async startLogin() {
      login?.cancel();
      const run = signIn({
        get: () => state,
        set,
        texts: t,
        toast: addToast,
        retryProfile: () => setTimeout(() => loadProfile(profileRetries - 1), profileRetryMs),
      });
      login = run;
      await run.done;
    },
    cancelLogin() {
      login?.cancel();
      set({ authState: "idle", authCode: null, authLink: null });
    },
    async logout() {
      try {
        await api.authLogout();
      } catch {
        // Signed out on the page either way.
      }
      set({ me: null, overview: null });
      addToast(said("toastLoggedOut"), "info");
    },
    refreshOverview: () => accounts?.reload() ?? Promise.resolve(),
    clearLinkOffer: () => set({ linkOffer: [] }),
  };

  function attach(): void {
    if (attached) return;
    attached = true;
    const subs = [
      onUpdateProgress((p) => throttle.push(p)),
      onApiBaseChanged(() => void configWrites.reload()),
    ];
    const generation = ++attachGeneration;
    for (const sub of subs) {
      sub.then(
        // A subscription that answers after a detach is ended at once.
        (off) => (attached && generation === attachGeneration ? offs.push(off) : off()),
        () => {},
      );
    }
    subscriptions = Promise.all(subs);
    restartServerPoll();
    pingPoll = startPingPoll(pollContext);
    windowsPoll = startGameWindowsPoll(pollContext);
    if (state.phase === "playing") playingCheck = startPlayingCheck(pollContext);
    watcher = startUpdateWatcher(pollContext);
    restartSelfUpdatePoll();
    accounts = startAccountsReload(pollContext);
    loadGameLangs();
    offs.push(
      onFocusRefresh(() => {
        loadGameLangs();
        if (state.me) void accounts?.reload();
      }),
    );
    if (!started) {
      started = true;
      void startUp();
    }
  }

  function detach(): void {
    if (!attached) return;
    attached = false;
    for (const off of offs.splice(0)) off();
    for (const p of [serverPoll, pingPoll, windowsPoll, playingCheck, watcher, selfUpdatePoll, accounts]) p?.stop();
    serverPoll = pingPoll = windowsPoll = playingCheck = watcher = selfUpdatePoll = null;
    accounts = null;
  }

  return {
    getState: () => state,
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setEnv(next) {
      const prev = env;
      env = next;
      if (!attached) return;
      const langChanged = prev.lang !== next.lang;
      if (langChanged || prev.remote.notifications.serverStatus !== next.remote.notifications.serverStatus) {
        restartServerPoll();
      }
      if (langChanged) restartSelfUpdatePoll();
    },
    attach,
    detach,
    push,
    actions,
  };
}
