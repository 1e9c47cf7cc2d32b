// Snapshots arrive every few seconds and are mostly the same as the one
// shown. Whatever did not change keeps the object it had, so that memoised
// rows and lists see the same values and React skips the drawing.

function sameRecord(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) {
    if (!Object.is(a[key], b[key])) return false;
  }
  return true;
}

// Records (tracks, devices, details) hold plain values only.
function keepRecord(previous, next) {
  return sameRecord(previous, next) ? previous : next;
}

function keepList(previous, next, keep) {
  if (!Array.isArray(previous) || !Array.isArray(next)) return next;
  let same = previous.length === next.length;
  const kept = next.map((item, at) => {
    const value = at < previous.length ? keep(previous[at], item) : item;
    if (value !== previous[at]) same = false;
    return value;
  });
  return same ? previous : kept;
}

function keepMap(previous, next) {
  if (previous === null || next === null || typeof previous !== "object" || typeof next !== "object") return next;
  const keys = Object.keys(next);
  let same = keys.length === Object.keys(previous).length;
  const kept = {};
  for (const key of keys) {
    const value = Object.hasOwn(previous, key) ? keepRecord(previous[key], next[key]) : next[key];
    if (value !== previous[key]) same = false;
    kept[key] = value;
  }
  if (!same) return kept;
  // The same members in another order are another map for the page.
  const before = Object.keys(previous);
  return keys.every((key, at) => before[at] === key) ? previous : kept;
}

/**
 * `next` with every part that equals the same part of `previous` replaced by
 * that part; `previous` itself when nothing changed.
 */
export function keepUnchanged(previous, next) {
  if (previous === null || typeof previous !== "object" || next === null || typeof next !== "object") return next;
  const kept = { ...next };
  if ("tracks" in next) kept.tracks = keepList(previous.tracks, next.tracks, keepRecord);
  if ("device" in next) kept.device = keepRecord(previous.device, next.device);
  if ("tools" in next) kept.tools = keepList(previous.tools, next.tools, (a, b) => (a === b ? a : b));
  if ("metadata" in next) kept.metadata = keepMap(previous.metadata, next.metadata);
  const keys = Object.keys(kept);
  const before = Object.keys(previous);
  const unchanged =
    keys.length === before.length && keys.every((key, at) => before[at] === key && Object.is(kept[key], previous[key]));
  return unchanged ? previous : kept;
}
