// An in-page event bus for signals between views that share no state ("accounts").
const listeners = new Map<string, Set<() => void>>();

export function onBus(name: string, callback: () => void): () => void {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  set.add(callback);
  return () => set.delete(callback);
}

export function emitBus(name: string): void {
  for (const cb of [...(listeners.get(name) ?? [])]) {
    try {
      cb();
    } catch {
      // One failing listener must not stop the others.
    }
  }
}
