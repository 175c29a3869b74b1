// The page's signal that the game environment changed or is asked to be prepared again: the settings row
// sends it after a reset, the environment overlay checks and prepares on it, and the row reads its status.
export const envChangedEvent = "vy-env-changed";
