// The command and URL histories as kept in local storage. DOM-free: the
// storage is passed in. Stored values that are not what the page writes read
// as empty or cleaned, and a full storage keeps the newest entries that fit.

export const COMMAND_HISTORY_KEY = 'commandHistory';
export const URL_HISTORY_KEY = 'urlHistory';
export const COMMAND_HISTORY_LIMIT = 20;
export const URL_HISTORY_LIMIT = 10;

function readArray(storage, key) {
  try {
    const value = JSON.parse(storage.getItem(key));
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

const isCommandItem = (item) =>
  item !== null && typeof item === 'object' && typeof item.command === 'string' && typeof item.timestamp === 'string';

// HistoryItem[], newest first, at most COMMAND_HISTORY_LIMIT.
export function readCommandHistory(storage) {
  return readArray(storage, COMMAND_HISTORY_KEY)
    .filter(isCommandItem)
    .map(({ command, timestamp }) => ({ command, timestamp }))
    .slice(0, COMMAND_HISTORY_LIMIT);
}

// URL texts, newest first, no two equal, at most URL_HISTORY_LIMIT.
export function readUrlHistory(storage) {
  const urls = readArray(storage, URL_HISTORY_KEY).filter((url) => typeof url === 'string');
  return [...new Set(urls)].slice(0, URL_HISTORY_LIMIT);
}

// Stores `items` (newest first); when the storage is full the oldest entries
// are left out until the rest fits. Returns how many were stored.
export function writeHistory(storage, key, items) {
  for (let count = items.length; count >= 0; count--) {
    try {
      storage.setItem(key, JSON.stringify(items.slice(0, count)));
      return count;
    } catch {
      // full (or refused): try with one entry less
    }
  }
  return 0;
}

export function withCommand(history, command, timestamp) {
  return [{ command, timestamp }, ...history].slice(0, COMMAND_HISTORY_LIMIT);
}

export function withUrl(history, url) {
  return [url, ...history.filter((entry) => entry !== url)].slice(0, URL_HISTORY_LIMIT);
}
