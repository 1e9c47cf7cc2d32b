// Ticked track ids as a set: membership is one look-up however long the
// collection, and a set keeps its insertion order, which is the order in
// which the tracks were ticked.

/** The set with `id` taken out, or put in last. */
export function toggled(ids, id) {
  const next = new Set(ids);
  if (!next.delete(id)) next.add(id);
  return next;
}

/** The set with every row's id added (in row order) or taken out. */
export function withRows(ids, rows, on) {
  const next = new Set(ids);
  for (const row of rows) {
    if (on) next.add(row.id);
    else next.delete(row.id);
  }
  return next;
}

/** True when there are rows and every one is in the set. */
export function everySelected(rows, ids) {
  return rows.length > 0 && rows.every((row) => ids.has(row.id));
}
