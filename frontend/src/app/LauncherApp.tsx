// The launcher's root: the window's one grid (title bar, navigation, main area, profile box, footer),
// the chosen section, the lazily loaded views and dialogs, and the demo switch.
import { Suspense, lazy, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { isBrowserDev } from "../bridge/shell";
import { demoAccountSet, demoSnapshot } from "../dev/demoStates";
import { useDemoDriver } from "../dev/useDemoDriver";
import { AccountPicker } from "../footer/AccountPicker";
import { savedOnlyLogins, useStoredPlayAccount, validPlayAccount } from "../footer/playAccount";
import { StatusFooter } from "../footer/StatusFooter";
import { buildStatusView, type ActionId } from "../footer/statusView";
import { setFormatLanguage } from "../i18n/format";
import { useI18n } from "../i18n/I18nProvider";
import { said, saidWithReason, words } from "../i18n/said";
import { Banner } from "../layout/Banner";
import { LoadingLine } from "../layout/blocks";
import { discordInviteUrl } from "../lib/discordInvite";
import { LazyBoundary } from "../layout/LazyBoundary";
import { lazyViews, preloadLazyViews, type LazyView } from "./lazyViews";
import { whenIdle } from "../layout/preload";
import { ProfileMenu } from "../layout/ProfileMenu";
import { shownSections, type SectionId } from "../layout/sections";
import { SideNav } from "../layout/SideNav";
import { TitleBar } from "../layout/TitleBar";
import { onFocusRefresh } from "../lib/focusRefresh";
import { prefs } from "../prefs/prefs";
import { AmbientScene } from "../scene/AmbientScene";
import { useMotionMode } from "../scene/useMotionMode";
import { useWindowActivity } from "../scene/useWindowActivity";
import { clearAuthEntries, prefetchSite, refreshResource, siteResources } from "../site/siteCache";
import { usePatchNotes } from "../site/patchNotes";
import { filesHeld, filesHeldReason, type Phase } from "../state/launcher/snapshot";
import { HomeView } from "../views/home/HomeView";
import { UpdatesView } from "../views/updates/UpdatesView";
import { DeviceAttestPrompt } from "../overlays/DeviceAttestPrompt";
import { EnvOverlay } from "../overlays/EnvOverlay";
import { LoginPrompt } from "../overlays/LoginPrompt";
import { ToastStack } from "../overlays/ToastStack";
import { sendPush } from "../state/launcher/sendPush";
import { useLauncher } from "../state/launcher/useLauncher";
import { BrowserDevFrame } from "./BrowserDevFrame";
import { useDemoKey } from "./useDemoKey";

const DemoPanel = lazy(() => import("../dev/DemoPanel").then((m) => ({ default: m.DemoPanel })));

// Phases in which the game client cannot be switched; a running game does not lock it.
const clientLockPhases: readonly Phase[] = ["checking", "init", "updating", "installing", "verifying", "repairing", "selfUpdating", "launching"];

function LazySlot<P extends object>({ view, props }: { view: LazyView<P>; props: P }) {
  const Component = view.current();
  return <Component {...props} />;
}

function Lazy<P extends object>({ view, props }: { view: LazyView<P>; props: P }) {
  return (
    <LazyBoundary onRetry={view.reset}>
      <LazySlot view={view} props={props} />
    </LazyBoundary>
  );
}

export function LauncherApp() {
  const live = useLauncher();
  const { actions, remote, info } = live;
  const { t, lang, setDesktop } = useI18n();
  useEffect(() => setDesktop(info?.desktop ?? null), [info?.desktop, setDesktop]);

  useEffect(() => setFormatLanguage(lang), [lang]);

  const [section, setSection] = useState<SectionId>("home");
  const [communityStart, setCommunityStart] = useState<"bosses" | null>(null);
  const [bugReportOpen, setBugReportOpen] = useState(false);
  const [gameAccountOpen, setGameAccountOpen] = useState(false);

  const demoAllowed = isBrowserDev() || info?.channel === "zbt";
  const demo = useDemoDriver(isBrowserDev() && new URLSearchParams(window.location.search).has("demo"));
  useDemoKey(demoAllowed, demo.setActive);
  const demoOn = demoAllowed && demo.active;

  const show = shownSections(remote.tabs);
  useEffect(() => {
    if (!show[section]) setSection("home");
  }, [show, section]);
  const select = useCallback((id: SectionId) => {
    setCommunityStart(null);
    setSection(id);
  }, []);

  const snapshot = useMemo(() => {
    if (!demoOn) return live.snapshot;
    const s = demoSnapshot(demo.state, demo.tick, t);
    return demo.offline ? { ...s, serverOnline: false } : s;
  }, [demoOn, live.snapshot, demo.state, demo.tick, demo.offline, t]);
  const statusView = useMemo(() => buildStatusView(snapshot, t), [snapshot, t]);
  // One reason holds every control that would start a file task or change the files under one.
  const filesBusy = filesHeldReason(filesHeld(live.snapshot.phase, live.updatingSelf), t);
  // The settings' verify follows the footer's rule over the launcher's own state, also while the demo runs.
  const canVerify = useMemo(() => buildStatusView(live.snapshot, t).canVerify, [live.snapshot, t]);

  const accountSet = demoOn ? demoAccountSet(demo.accounts) : null;
  const me = accountSet ? accountSet.me : live.me;
  const accounts = accountSet ? accountSet.accounts : (live.overview?.accounts ?? []);
  const savedOnly = savedOnlyLogins(accountSet ? accountSet.saved : live.savedLogins, accounts, live.gameClient);
  const storedChoice = useStoredPlayAccount(me?.id ?? null);
  const playAccount = validPlayAccount(me != null, storedChoice, accounts, savedOnly);

  const feed = usePatchNotes(lang, (title) => {
    if (!remote.notifications.patchNotes) return;
    actions.addToast(saidWithReason(said("toastPatchNote"), words(title)), "info");
    void sendPush(t.pushPatchTitle, title);
  });
  const news = demoOn && demo.offline ? { items: null, failed: true } : feed;

  const apiBase = live.config?.api_base || null;
  const signedIn = live.me != null;
  const invitesOn = remote.discord.invites;
  useEffect(
    () =>
      whenIdle(() => {
        void preloadLazyViews();
        prefetchSite(signedIn, invitesOn);
      }),
    [signedIn, invitesOn],
  );

  const liveUserId = live.me?.id ?? null;
  const lastUserId = useRef(liveUserId);
  useEffect(() => {
    if (lastUserId.current !== liveUserId) clearAuthEntries();
    lastUserId.current = liveUserId;
  }, [liveUserId]);

  useEffect(() => onFocusRefresh(() => void actions.recheckSac()), [actions]);

  const motion = useMotionMode();
  const pauseScene =
    section !== "home" ||
    snapshot.phase === "launching" ||
    snapshot.phase === "playing" ||
    bugReportOpen ||
    gameAccountOpen ||
    live.authState === "waiting";
  const sceneRuns = useWindowActivity(pauseScene);

  const onMainAction = (id: ActionId) => {
    if (demoOn) return demo.onAction(id);
    switch (id) {
      case "play":
        return void actions.runPlay(playAccount || undefined);
      case "install":
      case "update":
        return void actions.runUpdate();
      case "retry":
        return void actions.retry();
      case "repair":
        return void actions.runRepair();
      case "sac":
        return void actions.openSac();
      case "selfUpdate":
        return void actions.runSelfUpdate();
      default:
        return;
    }
  };
  const onVerify = () => (demoOn ? demo.setState("checking") : void actions.runVerify());
  const onPause = () => (demoOn ? demo.setState(snapshot.paused ? "downloading" : "downloadPaused") : void actions.togglePause());
  const onCancel = () => (demoOn ? demo.setState("ready") : void actions.cancel());

  const closeGameAccount = () => {
    setGameAccountOpen(false);
    actions.clearLinkOffer();
    void actions.refreshOverview();
    if (signedIn) void refreshResource(siteResources.cabinet);
  };
  // A report just filed shows among the cabinet's tickets.
  const closeBugReport = () => {
    setBugReportOpen(false);
    if (signedIn) void refreshResource(siteResources.cabinet);
  };

  const shownSection = useDeferredValue(section);
  const sectionView = (id: SectionId): ReactNode => {
    switch (id) {
      case "home":
        return (
          <HomeView
            news={news.items}
            newsFailed={news.failed}
            discordUrl={discordInviteUrl(remote.discord.inviteCode)}
            siteUrl={apiBase}
            onAllChanges={() => show.updates && select("updates")}
          />
        );
      case "updates":
        return <UpdatesView apiBase={apiBase} items={news.items} failed={news.failed} />;
      case "community":
        return <Lazy view={lazyViews.community} props={{ apiBase, loggedIn: signedIn, cfg: remote, initial: communityStart }} />;
      case "support":
        return (
          <Lazy
            view={lazyViews.support}
            props={{
              apiBase,
              loggedIn: signedIn,
              cfg: remote,
              onLogin: () => void actions.startLogin(),
              onBugReport: () => setBugReportOpen(true),
              onOpenBosses: () => {
                setCommunityStart("bosses");
                setSection("community");
              },
            }}
          />
        );
      case "cabinet":
        return (
          <Lazy
            view={lazyViews.cabinet}
            props={{
              apiBase,
              cfg: remote,
              loggedIn: signedIn,
              onLogin: () => void actions.startLogin(),
              onAddAccount: () => setGameAccountOpen(true),
              onBugReport: () => setBugReportOpen(true),
            }}
          />
        );
      case "settings":
        if (!live.config) return null;
        return (
          <div className="section-scroll scroll-slim">
            <Lazy
              view={lazyViews.settings}
              props={{
                platform: info?.platform ?? null,
                desktop: info?.desktop ?? null,
                config: live.config,
                presenceAllowed: remote.discord.presence,
                localClient: live.localClient,
                zbt: info?.channel === "zbt",
                onLocalClient: (on: boolean) => void actions.setLocalClient(on),
                selfUpd: live.selfUpd,
                version: info?.version ?? null,
                channel: info?.channel ?? null,
                onCheckNow: actions.checkSelfUpdateNow,
                sac: live.sac,
                onPickFolder: () => void actions.pickInstallDir(),
                onChange: actions.saveConfig,
                onSelfUpdate: (v?: string) => void actions.runSelfUpdate(v),
                onOpenSac: () => void actions.openSac(),
                notify: actions.addToast,
                onVerify: () => void actions.runVerify(),
                canVerify,
                filesBusy,
                client: info?.client ?? null,
                user: liveUserId,
                hint: null,
              }}
            />
          </div>
        );
    }
  };

  const shell = (
    <div className="shell" data-section={section}>
      <TitleBar
        zbt={info?.channel === "zbt"}
        clients={info?.clients ?? []}
        client={info?.client ?? "110"}
        clientLocked={clientLockPhases.includes(snapshot.phase)}
        onSwitchClient={(id) => void actions.switchClient(id)}
        uaInGame={live.gameLangs.includes("ua")}
        selfUpdVersion={live.updatingSelf ? null : (live.selfUpd?.version ?? null)}
        onSelfUpdate={() => void actions.runSelfUpdate()}
        busy={filesBusy}
      />
      <AmbientScene mode={motion} running={sceneRuns} dim={section !== "home"} />
      <SideNav section={section} onSelect={select} show={show} aliveFavorites={live.aliveFavorites} />
      <main className="shell-main">
        <Banner remote={remote} appVersion={info?.version ?? null} />
        <div className="shell-view" data-focus-place="view">
          <Suspense fallback={<LoadingLine label={t.loading} />}>
            {shownSection === "home" ? (
              sectionView("home")
            ) : (
              <div key={shownSection} className="section-box reveal" data-view={shownSection}>
                {sectionView(shownSection)}
              </div>
            )}
          </Suspense>
        </div>
      </main>
      <div className="shell-me">
        <ProfileMenu
          me={me}
          waiting={live.authState === "waiting"}
          error={live.authError}
          onLogin={() => void actions.startLogin()}
          onLogout={() => void actions.logout()}
        />
      </div>
      <div className="shell-foot">
        <StatusFooter
          view={statusView}
          onAction={onMainAction}
          onVerify={onVerify}
          onPause={onPause}
          onCancel={onCancel}
          account={
            <AccountPicker
              loggedIn={me != null}
              accounts={accounts}
              savedOnly={savedOnly}
              value={playAccount}
              linkOffer={live.linkOffer}
              disabled={snapshot.phase === "launching"}
              onChange={(v) => me && prefs.setPlayAccount(me.id, v)}
              onAddAccount={() => setGameAccountOpen(true)}
              onLinkOffer={() => setGameAccountOpen(true)}
              onLogin={() => void actions.startLogin()}
            />
          }
        />
      </div>
      <div className="overlays">
        {live.authState === "waiting" && live.authCode != null && (
          <LoginPrompt code={live.authCode} link={live.authLink} onCancel={actions.cancelLogin} />
        )}
        {gameAccountOpen && (
          <Suspense fallback={null}>
            <Lazy view={lazyViews.gameAccount} props={{ onClose: closeGameAccount, offerLogins: live.linkOffer }} />
          </Suspense>
        )}
        {bugReportOpen && (
          <Suspense fallback={null}>
            <Lazy view={lazyViews.bugReport} props={{ onClose: closeBugReport }} />
          </Suspense>
        )}
        <DeviceAttestPrompt userId={live.me?.id ?? null} onNotify={actions.addToast} />
        <EnvOverlay enabled={info?.platform === "macos"} />
        <ToastStack toasts={live.toasts} onDismiss={actions.dismissToast} />
      </div>
      {demoOn && (
        <Suspense fallback={null}>
          <DemoPanel
            state={demo.state}
            accounts={demo.accounts}
            onState={demo.setState}
            onAccounts={demo.setAccounts}
            offline={demo.offline}
            onOffline={demo.setOffline}
            onClose={() => demo.setActive(false)}
          />
        </Suspense>
      )}
    </div>
  );

  return isBrowserDev() ? <BrowserDevFrame>{shell}</BrowserDevFrame> : shell;
}
