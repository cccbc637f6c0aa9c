// The person's choices, kept in storage.local: none of them is a secret.
//   account      the account ID last signed in with
//   folders      the account's folder profiles; the first is the default
//   idleMinutes  sign out after this long without input (and when the screen locks)

export const DEFAULT_SETTINGS = Object.freeze({ account: "", folders: ["device"], idleMinutes: 15 });
export const IDLE_MINUTES_RANGE = Object.freeze({ min: 1, max: 24 * 60 });

export function normalisedSettings(stored) {
  const settings = { ...DEFAULT_SETTINGS, ...stored };
  if (typeof settings.account !== "string") settings.account = "";
  if (!Array.isArray(settings.folders)) settings.folders = [];
  settings.folders = settings.folders.filter((f) => typeof f === "string" && f.trim() !== "").map((f) => f.trim());
  if (settings.folders.length === 0) settings.folders = [...DEFAULT_SETTINGS.folders];
  const minutes = Math.round(Number(settings.idleMinutes));
  settings.idleMinutes = Number.isFinite(minutes)
    ? Math.min(IDLE_MINUTES_RANGE.max, Math.max(IDLE_MINUTES_RANGE.min, minutes)) : DEFAULT_SETTINGS.idleMinutes;
  return settings;
}

export async function readSettings(storageArea) {
  return normalisedSettings(await storageArea.get(Object.keys(DEFAULT_SETTINGS)));
}

export async function saveSettings(storageArea, changes) {
  const settings = normalisedSettings({ ...(await readSettings(storageArea)), ...changes });
  await storageArea.set(settings);
  return settings;
}
