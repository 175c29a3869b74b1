// The views and dialogs that are fetched on demand, each a chunk of its own named after its module.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";
import type { CommunityProps } from "../views/community/Community";
import type { SupportProps } from "../views/support/Support";
import type { CabinetProps } from "../views/cabinet/Cabinet";
import type { SettingsTabProps } from "../views/settings/SettingsTab";
import type { BugReportProps } from "../views/support/BugReport";
import type { GameAccountModalProps } from "../views/cabinet/GameAccount";

export interface LazyView<P> {
  // Fetches the module once; a failed fetch is forgotten so the next call asks again.
  load(): Promise<ComponentType<P>>;
  // The component to render now. After a failure, `reset` gives a fresh one that fetches again.
  current(): LazyExoticComponent<ComponentType<P>>;
  reset(): void;
}

export function lazyView<P>(fetchModule: () => Promise<ComponentType<P>>): LazyView<P> {
  let pending: Promise<ComponentType<P>> | null = null;
  const load = () => {
    if (!pending) {
      pending = fetchModule().catch((e: unknown) => {
        pending = null;
        throw e;
      });
    }
    return pending;
  };
  const make = () => lazy(() => load().then((component) => ({ default: component })));
  let component = make();
  return {
    load,
    current: () => component,
    reset: () => {
      component = make();
    },
  };
}

export const lazyViews = {
  community: lazyView<CommunityProps>(() => import("../views/community/Community").then((m) => m.default)),
  support: lazyView<SupportProps>(() => import("../views/support/Support").then((m) => m.default)),
  cabinet: lazyView<CabinetProps>(() => import("../views/cabinet/Cabinet").then((m) => m.Cabinet)),
  settings: lazyView<SettingsTabProps>(() => import("../views/settings/SettingsTab").then((m) => m.SettingsTab)),
  bugReport: lazyView<BugReportProps>(() => import("../views/support/BugReport").then((m) => m.BugReport)),
  gameAccount: lazyView<GameAccountModalProps>(() => import("../views/cabinet/GameAccount").then((m) => m.GameAccountModal)),
};

export type LazyViewName = keyof typeof lazyViews;

// Every module of the table; failures are left for the moment the view is shown.
export function preloadLazyViews(views: Record<string, LazyView<never>> = lazyViews as never): Promise<void> {
  return Promise.all(Object.values(views).map((v) => v.load().catch(() => null))).then(() => undefined);
}
