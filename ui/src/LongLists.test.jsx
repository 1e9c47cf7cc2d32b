import { beforeAll, describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen } from "@testing-library/react";
import { advance, device, playerSong, settle, snapshotOf, track } from "./mock-bridge.js";
import { openPlayer, startShell, useShellClock } from "./test-shell.jsx";

useShellClock();

// Ten thousand rows go through the mock bridge and the page; a busy machine
// gets more than the default few seconds for that.
const long = 30_000;

// The list keeps the window where it is by scrolling it; jsdom has no scrolling.
beforeAll(() => {
  window.scrollTo = () => {};
});

const count = 10_000;
const idOf = (n) => `t${String(n).padStart(10, "0")}`;
const collection = Array.from({ length: count }, (_, n) => track(idOf(n), n + 1));

const drawnIds = () => [...document.querySelectorAll(".track-row input")].map((box) => box.id.slice("select-".length));

async function scrollTo(y) {
  await act(async () => {
    window.scrollY = y;
    window.dispatchEvent(new Event("scroll"));
    await vi.advanceTimersByTimeAsync(0);
  });
}

describe("a long collection", () => {
  it("draws only the rows near the window, and Select all still selects every track", async () => {
    const bridge = await startShell({
      snapshot: snapshotOf({ tracks: collection, device, paired: true }),
      transfer_tracks: { copied: 0, skipped: count },
    });
    expect(screen.getByRole("heading", { name: `Your collection ${count}` })).toBeInTheDocument();
    const drawn = drawnIds();
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(100);
    expect(drawn[0]).toBe(idOf(0));

    fireEvent.click(document.getElementById(`select-${idOf(2)}`));
    fireEvent.click(screen.getByRole("checkbox", { name: "Select all tracks" }));
    expect(screen.getByRole("checkbox", { name: "Select all tracks" })).toBeChecked();
    fireEvent.click(screen.getByRole("button", { name: `Send ${count} to player` }));
    await settle();
    // The one ticked first leads; the rest follow in collection order.
    const sent = bridge.named("transfer_tracks")[0].args.ids;
    expect(sent).toEqual([idOf(2), ...collection.map((t) => t.id).filter((id) => id !== idOf(2))]);
  }, long);

  it("keeps the focused row while the window scrolls away from it", async () => {
    await startShell({ snapshot: snapshotOf({ tracks: collection }) });
    const box = document.getElementById(`select-${idOf(1)}`);
    act(() => box.focus());
    await scrollTo(61 * 5000);
    const drawn = drawnIds();
    expect(drawn).toContain(idOf(1));
    expect(drawn).toContain(idOf(5000));
    expect(drawn.length).toBeLessThan(100);
    expect(document.activeElement).toBe(box);
    fireEvent.click(box);
    expect(screen.getByRole("button", { name: "Send 1 to player" })).toBeInTheDocument();
    await scrollTo(0);
  }, long);
});

describe("the snapshot poll", () => {
  it("leaves an unchanged reply unparsed and takes a changed one", async () => {
    let state = snapshotOf({ tracks: collection.slice(0, 3) });
    await startShell({ snapshot: () => state });
    const parse = vi.spyOn(JSON, "parse");
    const snapshotsParsed = () => parse.mock.calls.filter(([text]) => String(text).startsWith('{"tracks"')).length;
    await advance(3000);
    await advance(3000);
    expect(snapshotsParsed()).toBe(0);

    state = snapshotOf({ tracks: [...collection.slice(0, 3), track("zzzzzzzzzzz", 4, { title: "Newcomer" })] });
    await advance(3000);
    expect(snapshotsParsed()).toBe(1);
    expect(screen.getByText("Newcomer")).toBeInTheDocument();
    parse.mockRestore();
  }, long);
});

describe("a long player list", () => {
  it("draws only the songs near the window, in title order", async () => {
    const songs = Array.from({ length: count }, (_, n) =>
      playerSong(`Music/${n}.mp3`, `Song ${String(count - n).padStart(5, "0")}`, "Ann", null, { duration: 60, bytes: 1000 }),
    );
    await openPlayer({ device_library: { tracks: songs, unreadable: 0, incomplete: false } });
    expect(screen.getByText(`${count} songs in your pocket`)).toBeInTheDocument();
    const titles = [...document.querySelectorAll(".device-song .track-title strong")].map((e) => e.textContent);
    expect(titles.length).toBeGreaterThan(0);
    expect(titles.length).toBeLessThan(100);
    expect(titles.slice(0, 2)).toEqual(["Song 00001", "Song 00002"]);
  }, long);
});
