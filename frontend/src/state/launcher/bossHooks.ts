// The boss data and the two boss preferences as hooks. Every user of a preference follows its change
// event, so the tracker, the alert poller and the navigation badge agree at once.

import { useCallback, useEffect, useState } from "react";
import { onPrefsChange, prefKeys, prefs } from "../../prefs/prefs";
import { siteResources, useSiteResource } from "../../site/siteCache";
import { readBosses, toggleFavorite, type BossesData } from "../../site/bosses";

export interface BossesView {
  data: BossesData | null;
  error: boolean;
  reload: () => Promise<void>;
}

export function useBosses(enabled: boolean): BossesView {
  const { data, failed, reload } = useSiteResource(siteResources.bosses, readBosses, enabled);
  return { data, error: failed, reload };
}

// Re-reads one preference whenever its key is written anywhere on the page.
function useFollowedPref<T>(key: string, read: () => T): T {
  const [value, setValue] = useState<T>(read);
  useEffect(() => {
    setValue(read());
    return onPrefsChange((changed) => {
      if (changed === key) setValue(read());
    });
    // `read` is one of the fixed getters of `prefs`: the key alone names what is followed.
  }, [key]);
  return value;
}

export function useBossFavorites(): { fav: string[]; toggle: (name: string) => void } {
  const fav = useFollowedPref(prefKeys.favorites, prefs.favorites);
  // Read from storage, not from this render: two quick toggles must not undo each other.
  const toggle = useCallback((name: string) => prefs.setFavorites(toggleFavorite(prefs.favorites(), name)), []);
  return { fav, toggle };
}

export function useBossAlertPref(): { on: boolean; set: (on: boolean) => void } {
  const on = useFollowedPref(prefKeys.bossNotify, prefs.bossNotify);
  const set = useCallback((next: boolean) => prefs.setBossNotify(next), []);
  return { on, set };
}
