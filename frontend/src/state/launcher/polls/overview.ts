// The cabinet overview (every 2 min while signed in) and the logins with a saved password. Both also
// reload on the bus event "accounts" and on the focus trigger; neither reports a failure.
import { api } from "../../../bridge/api";
import { readSavedAccounts } from "../../../bridge/savedAccounts";
import { onBus } from "../../../lib/bus";
import { readOverview } from "../../../site/gameAccounts";
import type { PollContext } from "./context";

export const overviewPeriodMs = 120_000;

export interface AccountsReload {
  // Called at every change of the signed-in user.
  userChanged(): void;
  // Overview and saved logins again (refreshOverview, the focus trigger while signed in).
  reload(): Promise<void>;
  stop(): void;
}

export function reloadSavedLogins(ctx: PollContext): Promise<void> {
  return api.savedAccountsList().then(
    (list) => {
      ctx.dispatch({ type: "set", patch: { savedLogins: readSavedAccounts(list).map((a) => a.login) } });
    },
    () => ctx.dispatch({ type: "set", patch: { savedLogins: [] } }),
  );
}

function reloadOverview(ctx: PollContext): Promise<void> {
  const me = ctx.get().me;
  if (!me) return Promise.resolve();
  return api.meOverview().then(
    (overview) => {
      // An answer for a player who has signed out meanwhile is not shown. Its accounts are read by the
      // cabinet's rule, so the picker, the play account and the presence never meet an account without a login.
      if (overview != null && ctx.get().me === me) ctx.dispatch({ type: "set", patch: { overview: readOverview(overview) } });
    },
    () => {},
  );
}

export function startAccountsReload(ctx: PollContext): AccountsReload {
  let timer: ReturnType<typeof setInterval> | null = null;
  const both = () => Promise.all([reloadOverview(ctx), reloadSavedLogins(ctx)]).then(() => {});
  const userChanged = () => {
    if (timer != null) clearInterval(timer);
    timer = null;
    void reloadSavedLogins(ctx);
    if (!ctx.get().me) {
      ctx.dispatch({ type: "set", patch: { overview: null } });
      return;
    }
    void reloadOverview(ctx);
    timer = setInterval(() => void reloadOverview(ctx), overviewPeriodMs);
  };
  const offBus = onBus("accounts", () => void both());
  userChanged();
  return {
    userChanged,
    reload: both,
    stop() {
      offBus();
      if (timer != null) clearInterval(timer);
      timer = null;
    },
  };
}
