// The page's selection of all of 10,000 tracks, with what each drawing then
// asks of it (is every listed row selected, is each row ticked), against the
// floor of one hash-set loop over the same ids. Both run in turns; the ratio
// is of their sums. Run with `node bench/page_selection.mjs`.
import { everySelected, withRows } from "../ui/src/selection.js";

const count = 10_000;
const rounds = Number(process.env.QUELBY_ROUNDS ?? 300);
const rows = Array.from({ length: count }, (_, n) => ({ id: `t${String(n).padStart(10, "0")}`, title: `Song ${n}` }));

function selectAll() {
  const selected = withRows(new Set(), rows, true);
  let ticked = 0;
  if (!everySelected(rows, selected)) throw new Error("not every row is selected");
  for (const row of rows) if (selected.has(row.id)) ticked += 1;
  return ticked;
}

function hashSetLoop() {
  const ids = new Set();
  for (const row of rows) ids.add(row.id);
  let ticked = 0;
  for (const row of rows) if (ids.has(row.id)) ticked += 1;
  return ticked;
}

// Warm both up before measuring.
for (let i = 0; i < 50; i += 1) {
  selectAll();
  hashSetLoop();
}
let floor = 0;
let page = 0;
for (let i = 0; i < rounds; i += 1) {
  let start = performance.now();
  if (hashSetLoop() !== count) throw new Error("floor lost a row");
  floor += performance.now() - start;
  start = performance.now();
  if (selectAll() !== count) throw new Error("selection lost a row");
  page += performance.now() - start;
}
console.log(
  `page selection of ${count}: ${(page / rounds).toFixed(3)} ms, hash-set loop ${(floor / rounds).toFixed(3)} ms, ratio ${(page / floor).toFixed(2)}`,
);
