// The page's writes of the launcher configuration, one after another: each reads the stored configuration
// first and stores only the fields it changes on top, so that a value another command changed meanwhile
// (performance mode, the game language, the API base) is not put back. The page's copy follows each.
import { api } from "../../bridge/api";
import type { LauncherConfig } from "../../bridge/records";
import type { LauncherState, PlainFields } from "./machine";

export function isConfig(v: unknown): v is LauncherConfig {
  return typeof v === "object" && v !== null && typeof (v as LauncherConfig).install_dir === "string";
}

export interface ConfigWriteDeps {
  get(): LauncherState;
  set(patch: Partial<PlainFields>): void;
}

export interface ConfigWrites {
  // The stored configuration with `change` on top; rejects when it was not stored.
  store(change: Partial<LauncherConfig>): Promise<void>;
  // The page's copy takes the stored configuration; it stays as it is when none can be read.
  reload(): Promise<void>;
}

export function createConfigWrites(deps: ConfigWriteDeps): ConfigWrites {
  let writes: Promise<unknown> = Promise.resolve();

  async function reload(): Promise<void> {
    try {
      const config = await api.getConfig();
      if (isConfig(config)) deps.set({ config });
    } catch {
      // The page's copy stays.
    }
  }

  function store(change: Partial<LauncherConfig>): Promise<void> {
    const write = writes.then(async () => {
      let stored: unknown = null;
      try {
        stored = await api.getConfig();
      } catch {
        // The page's copy is the best known then.
      }
      const base = isConfig(stored) ? stored : deps.get().config;
      if (!base) throw new Error("no configuration");
      const next = { ...base, ...change };
      deps.set({ config: next });
      try {
        await api.saveConfig(next, Object.keys(change) as (keyof LauncherConfig)[]);
      } catch (e) {
        // Not stored: the page shows the configuration the back end holds.
        await reload();
        throw e;
      }
    });
    writes = write.catch(() => {});
    return write;
  }

  return { store, reload };
}
