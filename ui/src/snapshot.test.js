import { describe, expect, it } from "vitest";
import { keepUnchanged } from "./snapshot.js";

const track = (id, position, title = `Song ${id}`) => ({ id, title, duration: 187, bytes: 4_000_000, position });
const device = { id: "d", name: "Walkie", folder: "/media/u/W", free: 10, total: 20 };
const state = (overrides = {}) => ({
  tracks: [track("a", 1), track("b", 2)],
  device,
  paired: true,
  tools: ["deno"],
  metadata: { "library:a": { title: "A", artist: null } },
  ...overrides,
});
// A fresh copy, as a newly parsed reply would be.
const copy = (value) => JSON.parse(JSON.stringify(value));

describe("keepUnchanged", () => {
  it("answers the shown snapshot when the reply is equal", () => {
    const shown = state();
    expect(keepUnchanged(shown, copy(shown))).toBe(shown);
  });

  it.each([
    ["one track's title", { tracks: [track("a", 1), track("b", 2, "Other")] }, ["device", "tools", "metadata"]],
    ["a track more", { tracks: [track("a", 1), track("b", 2), track("c", 3)] }, ["device", "tools", "metadata"]],
    ["the free space", { device: { ...device, free: 9 } }, ["tracks", "tools", "metadata"]],
    ["no device", { device: null, paired: false }, ["tracks", "tools", "metadata"]],
    ["the tools", { tools: [] }, ["tracks", "device", "metadata"]],
    ["one saved detail", { metadata: { "library:a": { title: "B", artist: null } } }, ["tracks", "device", "tools"]],
    ["the order of the details", { metadata: { "library:b": { title: "C" }, "library:a": { title: "A", artist: null } } }, ["tracks", "device", "tools"]],
  ])("when %s changes, keeps the other parts", (_, change, kept) => {
    const shown = state();
    const next = copy(state(change));
    const result = keepUnchanged(shown, next);
    expect(result).not.toBe(shown);
    expect(result).toEqual(next);
    expect(Object.keys(result)).toEqual(Object.keys(next));
    for (const part of kept) expect(result[part]).toBe(shown[part]);
  });

  it("keeps each unchanged track and saved detail of a changed list", () => {
    const shown = state({ metadata: { "library:a": { title: "A" }, "library:b": { title: "B" } } });
    const next = copy(state({ tracks: [track("a", 1), track("b", 2, "Other")], metadata: { "library:a": { title: "A" }, "library:b": { title: "X" } } }));
    const result = keepUnchanged(shown, next);
    expect(result.tracks[0]).toBe(shown.tracks[0]);
    expect(result.tracks[1]).toEqual(track("b", 2, "Other"));
    expect(result.metadata["library:a"]).toBe(shown.metadata["library:a"]);
    expect(result.metadata["library:b"]).toEqual({ title: "X" });
  });

  it("takes a reply whole when nothing was shown before", () => {
    const next = state();
    expect(keepUnchanged(null, next)).toBe(next);
  });
});
