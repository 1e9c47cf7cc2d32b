import { describe, expect, it } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { CoverArt } from "./CoverArt.jsx";
import { advance, deferred, device, installBridge, playerSong, settle, snapshotOf } from "./mock-bridge.js";
import { openPlayer, useShellClock } from "./test-shell.jsx";

useShellClock();

const songs = [
  playerSong("a/zeta.mp3", "Zeta", "Ann", "Blue"),
  playerSong("b/alpha.mp3", "alpha", null, null),
  playerSong("c/mid.mp3", "Mid", "Bo", "Amber"),
  playerSong("d/beta.mp3", "Beta", "Ann", "blue"),
];

const library = (tracks = songs) => ({ tracks, unreadable: 0, incomplete: false });

const titles = () => [...document.querySelectorAll(".device-song .track-title strong")].map((e) => e.textContent);
const cards = () => [...document.querySelectorAll(".album-card .album-title")].map((e) => e.textContent);
const navigate = (name) =>
  fireEvent.click(within(screen.getByRole("navigation", { name: "Main navigation" })).getByRole("button", { name }));
const hero = () => screen.getByRole("region", { name: "Player overview" });

describe("player page", () => {
  it.each([
    ["  Walkie \t", "Walkie"],
    [" \u00a0 ", "Your music player"],
  ])("names the player %j as %j, before and after an eject", async (name, shown) => {
    await openPlayer({ snapshot: snapshotOf({ device: { ...device, name }, paired: true }), eject_device: null });
    expect(hero().querySelector(".device-name").textContent).toBe(shown);
    navigate(/^My music/);
    expect(document.querySelector(".player-card h2").textContent).toBe(shown);
    navigate("My player");
    fireEvent.click(within(hero()).getByRole("button", { name: "Eject player" }));
    await settle();
    expect(within(hero()).getByText("Safe to unplug")).toBeInTheDocument();
    expect(hero().querySelector(".device-name").textContent).toBe(shown);
  });

  it("keeps both eject buttons disabled while the music loads", async () => {
    const reading = deferred();
    await openPlayer({ device_library: () => reading.promise });
    const eject = within(hero()).getByRole("button", { name: "Eject player" });
    expect(eject).toBeDisabled();
    expect(eject).toHaveAttribute("title", "Wait for your music to finish loading");
    navigate(/^My music/);
    const card = document.querySelector(".player-card");
    expect(within(card).getByText(/^Connected · Reading your music… · /)).toBeInTheDocument();
    expect(within(card).getByRole("button", { name: "Eject player" })).toBeDisabled();

    reading.resolve(library());
    await settle();
    expect(within(card).getByRole("button", { name: "Eject player" })).toBeEnabled();
    navigate("My player");
    expect(within(hero()).getByRole("button", { name: "Eject player" })).toBeEnabled();
    expect(within(hero()).getByRole("button", { name: "Eject player" })).toHaveAttribute(
      "title",
      "Safely disconnect your player",
    );
  });

  it("shows only the albums of the songs found, and Albums lets go of a chosen album", async () => {
    await openPlayer({ device_library: library() });
    fireEvent.click(screen.getByRole("button", { name: "Albums" }));
    expect(cards()).toEqual(["Amber", "Blue", "Unknown album"]);
    const search = screen.getByRole("searchbox", { name: "Search player music" });
    fireEvent.change(search, { target: { value: "ANN" } });
    expect(cards()).toEqual(["Blue"]);
    fireEvent.change(search, { target: { value: "mid" } });
    expect(cards()).toEqual(["Amber"]);
    fireEvent.click(screen.getByRole("button", { name: "Clear search" }));

    fireEvent.click(document.querySelectorAll(".album-card")[1]);
    expect(titles()).toEqual(["Beta", "Zeta"]);
    expect(screen.getByRole("button", { name: /Clear album filter/ })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Albums" }));
    expect(screen.getByRole("button", { name: "Albums" })).toHaveAttribute("aria-pressed", "true");
    expect(cards()).toEqual(["Amber", "Blue", "Unknown album"]);
    expect(screen.queryByRole("button", { name: /Clear album filter/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Songs" }));
    expect(titles()).toEqual(["alpha", "Beta", "Mid", "Zeta"]);
    expect(screen.getByText("4 songs in your pocket")).toBeInTheDocument();
  });
});

const match = {
  title: "Zeta Proper",
  artist: "Ann",
  album: "Blue Skies",
  album_artist: "Ann",
  year: "2020",
  recording_id: "0f0f0f0f-0000-4000-8000-000000000001",
  release_id: null,
  duration: 200,
  version: null,
};

describe("song details of a player song", () => {
  it("disables the matches while saving, and a save answered after the player changed still counts", async () => {
    const saving = deferred();
    const key = `player:${JSON.stringify([device.id, "a/zeta.mp3"])}`;
    const bridge = await openPlayer({
      device_library: library([songs[0]]),
      search_metadata: [match, { ...match, title: "Zeta Other" }],
      save_metadata: () => saving.promise,
    });
    fireEvent.click(screen.getByRole("button", { name: "Find details for Zeta" }));
    const dialog = screen.getByRole("dialog", { name: "Find song details" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Search matches" }));
    await settle();
    const matches = () => [...dialog.querySelectorAll(".metadata-match")];
    expect(matches()).toHaveLength(2);
    expect(matches().every((button) => button.disabled)).toBe(false);
    fireEvent.click(matches()[0]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Use these details" }));
    await settle();
    expect(bridge.named("save_metadata")).toEqual([{ command: "save_metadata", args: { key, details: match } }]);
    expect(matches().map((button) => button.disabled)).toEqual([true, true]);

    // The player comes back under another folder: the dialog closes, the save goes on.
    bridge.handlers.snapshot = snapshotOf({ device: { ...device, folder: "/media/u/WALKIE" }, paired: true });
    await advance(3000);
    expect(screen.queryByRole("dialog")).toBeNull();
    saving.resolve({ [key]: { ...match, duration: undefined, version: undefined } });
    await settle();
    expect(screen.getByRole("status")).toHaveTextContent("Song details updated in Quelby.");
    expect(titles()).toEqual(["Zeta Proper"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("cover art", () => {
  it("never shows the cover of an earlier release for a new one", async () => {
    const answers = {};
    installBridge({
      cover_art: ({ releaseId }) => {
        answers[releaseId] = deferred();
        return answers[releaseId].promise;
      },
    });
    const image = () => screen.queryByRole("img", { name: "Album cover" });
    const view = render(<CoverArt releaseId="first" />);
    await settle();
    answers.first.resolve("data:image/png;base64,Zmlyc3Q=");
    await settle();
    expect(image()).toHaveAttribute("src", "data:image/png;base64,Zmlyc3Q=");

    // Shown, then the release changes while its cover is on its way.
    view.rerender(<CoverArt releaseId="second" />);
    await settle();
    expect(image()).toBeNull();

    // A late answer for a release that is no longer shown.
    view.rerender(<CoverArt releaseId="third" />);
    await settle();
    answers.second.resolve("data:image/png;base64,c2Vjb25k");
    await settle();
    expect(image()).toBeNull();
    answers.third.resolve("data:image/png;base64,dGhpcmQ=");
    await settle();
    expect(image()).toHaveAttribute("src", "data:image/png;base64,dGhpcmQ=");
  });
});
