import { describe, expect, it } from "vitest";
import { fireEvent, screen, within } from "@testing-library/react";
import { advance, deferred, device, playerSong, settle, snapshotOf } from "./mock-bridge.js";
import { openPlayer, useShellClock } from "./test-shell.jsx";

useShellClock();

const song = (id, title, artist, album, extra = {}) =>
  playerSong(id, title, artist, album, { duration: 187.5, ...extra });

const songs = [
  song("a/zeta.mp3", "Zeta", "Ann", "Blue"),
  song("b/alpha.flac", "alpha", null, null, { format: "FLAC" }),
  song("c/mid.mp3", "Mid", "Bo", "Amber"),
  song("d/beta.mp3", "Beta", "Ann", "blue"),
];

const titles = () =>
  [...document.querySelectorAll(".device-song .track-title strong")].map((element) => element.textContent);

describe("player page", () => {
  it("shows the player, its storage and counts, and lists its songs sorted and searchable", async () => {
    await openPlayer({ device_library: { tracks: songs, unreadable: 1, incomplete: true } });
    const hero = screen.getByRole("region", { name: "Player overview" });
    expect(within(hero).getByText("Connected")).toHaveClass("connection-badge", "online");
    expect(within(hero).getByRole("heading", { name: "Walkie" })).toBeInTheDocument();
    expect([...hero.querySelectorAll(".device-stats strong")].map((e) => e.textContent)).toEqual(["4", "3", "2"]);
    const storage = screen.getByRole("region", { name: "Player storage" });
    expect(storage).toHaveTextContent("3.2 GB available");
    expect(storage).toHaveTextContent("8.0 GB capacity");
    expect(storage).toHaveTextContent("4.8 GB used on your player · 4.0 MB in this music collection");
    const meter = within(storage).getByRole("meter", { name: "Player storage used" });
    expect(meter).toHaveAttribute("aria-valuemax", "8000000000");
    expect(meter.firstChild.style.width).toBe("60%");
    expect(screen.getByText(/^Some of the collection could not be read\./)).toHaveAttribute("role", "status");
    expect(screen.getByText(/^Details unavailable for 1 song\./)).toHaveClass("metadata-note");

    expect(screen.getByText("4 songs in your pocket")).toBeInTheDocument();
    expect(titles()).toEqual(["alpha", "Beta", "Mid", "Zeta"]);
    expect(document.querySelector(".device-song .song-album").textContent).toBe("Unknown album");
    expect(document.querySelector(".device-song small").textContent).toBe("Unknown artist · FLAC");
    fireEvent.change(screen.getByRole("combobox", { name: "Sort player music" }), { target: { value: "album" } });
    expect(titles()).toEqual(["alpha", "Mid", "Beta", "Zeta"]);
    fireEvent.change(screen.getByRole("combobox", { name: "Sort player music" }), { target: { value: "artist" } });
    expect(titles()).toEqual(["alpha", "Beta", "Zeta", "Mid"]);

    const search = screen.getByRole("searchbox", { name: "Search player music" });
    fireEvent.change(search, { target: { value: "  BLUE " } });
    expect(titles()).toEqual(["Beta", "Zeta"]);
    expect(screen.getByText("2 songs found")).toBeInTheDocument();
    fireEvent.change(search, { target: { value: "   " } });
    expect(titles()).toHaveLength(4);
    expect(screen.getByText("4 songs found")).toBeInTheDocument();
    fireEvent.change(search, { target: { value: "nothing like it" } });
    expect(screen.getByText("No songs found.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Clear search" }));
    expect(titles()).toHaveLength(4);

    fireEvent.click(screen.getByRole("button", { name: "Albums" }));
    const cards = [...document.querySelectorAll(".album-card")];
    expect(cards.map((c) => c.textContent)).toEqual(["AmberBo1 song", "BlueAnn2 songs", "Unknown albumUnsorted music1 song"]);
    fireEvent.click(cards[1]);
    expect(screen.getByRole("button", { name: "Songs" })).toHaveAttribute("aria-pressed", "true");
    expect(titles()).toEqual(["Beta", "Zeta"]);
    fireEvent.change(search, { target: { value: "mid" } });
    expect(screen.getByText("No songs found.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Clear filters" }));
    expect(titles()).toHaveLength(4);
    expect(search).toHaveValue("");
  });

  it("keeps only the answer of the latest read when refreshed twice", async () => {
    const reads = [];
    const bridge = await openPlayer({
      device_library: () => {
        const read = deferred();
        reads.push(read);
        return read.promise;
      },
    });
    expect(screen.getByText("Getting to know your music…")).toBeInTheDocument();
    reads[0].resolve({ tracks: [songs[0]], unreadable: 0, incomplete: false });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Refresh music" }));
    await settle();
    expect(screen.getByRole("button", { name: "Refresh music" })).toBeDisabled();
    reads[1].resolve({ tracks: [songs[1]], unreadable: 0, incomplete: false });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Refresh music" }));
    await settle();
    expect(bridge.named("device_library")).toHaveLength(3);
    reads[2].resolve({ tracks: [songs[2], songs[3]], unreadable: 0, incomplete: false });
    await settle();
    expect(titles()).toEqual(["Beta", "Mid"]);
    expect(screen.getByRole("heading", { name: "On your player 2" })).toBeInTheDocument();
  });

  it("shows a failed read with Try again and dashes for the counts", async () => {
    let fail = true;
    await openPlayer({
      device_library: () => {
        if (fail) throw "Player disconnected or changed. Reconnect it to load its music.";
        return { tracks: [], unreadable: 0, incomplete: false };
      },
    });
    expect(screen.getByRole("alert")).toHaveTextContent("Player disconnected or changed. Reconnect it to load its music.");
    expect([...document.querySelectorAll(".device-stats strong")].map((e) => e.textContent)).toEqual(["—", "—", "—"]);
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(screen.getByText("A little room for your favorites.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /Choose music/ }));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("My music.");
  });

  it.each([
    [{ ...device, total: 0, free: 0 }, "1", "0", "0%"],
    [{ ...device, total: 100, free: 500 }, "100", "0", "0%"],
  ])("draws the meter for %o", async (odd, max, now, width) => {
    await openPlayer({ snapshot: snapshotOf({ device: odd, paired: true }) });
    const meter = screen.getByRole("meter", { name: "Player storage used" });
    expect(meter).toHaveAttribute("aria-valuemax", max);
    expect(meter).toHaveAttribute("aria-valuenow", now);
    expect(meter.firstChild.style.width).toBe(width);
  });

  it("tells an ejected, a paired and an unknown player apart without a device", async () => {
    const bridge = await openPlayer({ eject_device: null });
    fireEvent.click(screen.getByRole("button", { name: "Eject player" }));
    await settle();
    const hero = screen.getByRole("region", { name: "Player overview" });
    expect(within(hero).getByText("Safe to unplug")).toBeInTheDocument();
    expect(within(hero).getByRole("heading", { name: "Walkie" })).toBeInTheDocument();
    expect(within(hero).getByText("Your music is ready to go. Unplug your player whenever you’re ready.")).toBeInTheDocument();
    expect(screen.getByText("Your next adventure is waiting.")).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Player storage" })).toBeNull();
    expect(within(hero).getByRole("button", { name: "Change player" })).toBeEnabled();
    bridge.handlers.snapshot = snapshotOf({ paired: false });
    await advance(3000);
    expect(within(hero).getByText("Safe to unplug")).toBeInTheDocument();
  });

  it("opens song details under the player key and closes them when the player changes", async () => {
    const bridge = await openPlayer({ device_library: { tracks: [songs[0]], unreadable: 0, incomplete: false } });
    bridge.handlers.snapshot = snapshotOf({
      device,
      paired: true,
      metadata: {
        [`player:${JSON.stringify([device.id, "a/zeta.mp3"])}`]: {
          title: "Zeta (saved)",
          artist: "Ann",
          album: "Green",
          album_artist: null,
          year: null,
          recording_id: "r",
          release_id: null,
        },
      },
    });
    await advance(3000);
    expect(titles()).toEqual(["Zeta (saved)"]);
    fireEvent.click(screen.getByRole("button", { name: "Find details for Zeta (saved)" }));
    const dialog = screen.getByRole("dialog", { name: "Find song details" });
    expect(dialog).toHaveTextContent("For Zeta · 3:07");
    expect(within(dialog).getByRole("textbox", { name: "Song title" })).toHaveValue("Zeta (saved)");
    bridge.handlers.snapshot = snapshotOf({ device: { ...device, folder: "/media/u/WALKIE" }, paired: true });
    await advance(3000);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
