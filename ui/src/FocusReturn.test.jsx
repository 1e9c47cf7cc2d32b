import { describe, expect, it } from "vitest";
import { act, fireEvent, screen, within } from "@testing-library/react";
import { deferred, device, playerSong, preferencesView, settle, snapshotOf, track } from "./mock-bridge.js";
import { startShell, useShellClock } from "./test-shell.jsx";

useShellClock();

// What a user's click does: the control takes focus, then acts.
function press(element) {
  act(() => element.focus());
  fireEvent.click(element);
}

// The web view drops focus from a control it disables; jsdom keeps it there.
function dropFocusIfDisabled() {
  const active = document.activeElement;
  if (active?.matches(":disabled")) act(() => active.blur());
}

const focused = () => document.activeElement;
const button = (name, within_ = document.body) => within(within_).getByRole("button", { name });
const linkField = () => screen.getByRole("textbox", { name: "YouTube video or playlist URL" });

describe("focus after the preferences dialog", () => {
  it.each([
    ["Escape", (dialog) => fireEvent(dialog, new Event("cancel", { cancelable: true }))],
    ["Cancel", (dialog) => press(button("Cancel", dialog))],
    ["the close button", (dialog) => press(button("Close preferences", dialog))],
    ["saving", (dialog) => press(button("Save preferences", dialog))],
  ])("is back on the preferences button after %s", async (_, close) => {
    await startShell({ save_preferences: ({ preferences }) => ({ preferences, warning: null }) });
    press(button("Preferences"));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Preferences" });
    expect(focused()).toBe(within(dialog).getByLabelText("Download quality"));
    expect(dialog).toHaveAttribute("tabindex", "-1");
    close(dialog);
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe(button("Preferences"));
  });

  it("comes back after the chooser and a failed save, and moves off Use default location", async () => {
    const choosing = deferred();
    const saving = deferred();
    await startShell({
      get_preferences: preferencesView({ library_folder: "/elsewhere" }),
      "plugin:dialog|open": () => choosing.promise,
      save_preferences: () => saving.promise,
    });
    press(button("Preferences"));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Preferences" });
    const choose = button("Choose folder", dialog);
    press(choose);
    await settle();
    dropFocusIfDisabled();
    choosing.resolve(null);
    await settle();
    expect(focused()).toBe(choose);

    press(button("Use default location", dialog));
    await settle();
    expect(within(dialog).queryByRole("button", { name: "Use default location" })).toBeNull();
    expect(focused()).toBe(choose);

    const submit = button("Save preferences", dialog);
    press(submit);
    await settle();
    dropFocusIfDisabled();
    saving.reject("This folder can't be used.");
    await settle();
    expect(within(dialog).getByRole("alert")).toHaveTextContent("This folder can't be used.");
    expect(focused()).toBe(submit);
  });

  it("goes to the current page's navigation when the preferences button is disabled by then", async () => {
    const sending = deferred();
    await startShell({
      snapshot: snapshotOf({ tracks: [track("aaaaaaaaaaa", 1)], device, paired: true }),
      transfer_tracks: () => sending.promise,
    });
    press(button("Preferences"));
    await settle();
    // An automatic sending starts while the dialog is open.
    const dialog = screen.getByRole("dialog", { name: "Preferences" });
    fireEvent.click(document.querySelector(".auto-label input"));
    await settle();
    expect(button("Preferences")).toBeDisabled();
    press(button("Cancel", dialog));
    await settle();
    expect(focused()).toBe(button(/^My music/));
  });
});

describe("focus in the song details dialog", () => {
  const match = {
    title: "Proper",
    artist: "Ann",
    album: "Blue",
    album_artist: "Ann",
    year: "2020",
    recording_id: "0f0f0f0f-0000-4000-8000-000000000001",
    release_id: null,
    duration: 187,
    version: null,
  };

  it("returns to the field a search started from, and to the details button when it closes", async () => {
    const searching = deferred();
    await startShell({
      snapshot: snapshotOf({ tracks: [track("aaaaaaaaaaa", 1)] }),
      search_metadata: () => searching.promise,
      save_metadata: ({ key, details }) => ({ [key]: details }),
    });
    const opener = button("Find details for Song aaaaaaaaaaa");
    press(opener);
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Find song details" });
    expect(dialog).toHaveAttribute("tabindex", "-1");
    const title = within(dialog).getByRole("textbox", { name: "Song title" });
    expect(focused()).toBe(title);
    fireEvent.submit(title.closest("form"));
    await settle();
    expect(title).toBeDisabled();
    dropFocusIfDisabled();
    searching.resolve([match]);
    await settle();
    expect(focused()).toBe(title);

    fireEvent.click(dialog.querySelector(".metadata-match"));
    press(button("Use these details", dialog));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    // The same button, now named after the saved title.
    expect(focused()).toBe(opener);
    expect(opener).toHaveAccessibleName("Find details for Proper");
  });

  it("falls back to the list when the song's row has left it", async () => {
    const blue = (title) => ({ ...match, title, album: "Blue" });
    await startShell({
      snapshot: snapshotOf({
        tracks: [track("aaaaaaaaaaa", 1), track("bbbbbbbbbbb", 2)],
        metadata: { "library:aaaaaaaaaaa": blue("A"), "library:bbbbbbbbbbb": blue("B") },
      }),
      search_metadata: [{ ...match, title: "B", album: "Other" }],
      save_metadata: ({ key, details }) => ({ "library:aaaaaaaaaaa": blue("A"), [key]: details }),
    });
    press(button("Albums"));
    press(document.querySelector(".album-card"));
    press(button("Find details for B"));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Find song details" });
    fireEvent.submit(within(dialog).getByRole("textbox", { name: "Song title" }).closest("form"));
    await settle();
    fireEvent.click(dialog.querySelector(".metadata-match"));
    press(button("Use these details", dialog));
    await settle();
    // The album shown keeps only "A" now that "B" is on another album.
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("button", { name: "Find details for B" })).toBeNull();
    expect(focused()).toBe(screen.getByRole("checkbox", { name: "Select all tracks" }));
  });
});

describe("focus after controls that take themselves away", () => {
  const candidate = (id, title) => ({ id, title, duration: 200 });
  const link = "https://www.youtube.com/playlist?list=PL1";

  async function inspect() {
    fireEvent.change(linkField(), { target: { value: link } });
    press(button("Find music"));
    await settle();
  }

  it("hands focus to the link field when the candidate card or the queue goes", async () => {
    const downloading = deferred();
    await startShell({
      inspect_url: [candidate("aaaaaaaaaaa", "One"), candidate("bbbbbbbbbbb", "Two")],
      download_track: () => downloading.promise,
    });
    await inspect();
    // The button is back once the inspection is done.
    expect(focused()).toBe(button("Find music"));
    press(button("Close"));
    await settle();
    expect(focused()).toBe(linkField());

    await inspect();
    press(button("Deselect all"));
    await settle();
    expect(button("Deselect all")).toBeDisabled();
    expect(focused()).toBe(button("Select all new tracks"));
    press(button("Select all new tracks"));
    press(button("Add 2 tracks"));
    await settle();
    expect(document.querySelector(".preview-card")).toBeNull();
    expect(focused()).toBe(linkField());

    downloading.reject("No.");
    await settle();
    await settle();
    expect(focused()).toBe(linkField());
    press(button("Dismiss"));
    await settle();
    expect(document.querySelector(".queue")).toBeNull();
    expect(focused()).toBe(linkField());
  });

  it("moves between the album chip and the view switch", async () => {
    await startShell({ snapshot: snapshotOf({ tracks: [track("aaaaaaaaaaa", 1)] }) });
    press(button("Albums"));
    press(document.querySelector(".album-card"));
    expect(focused()).toBe(button(/Clear album filter/));
    press(button(/Clear album filter/));
    expect(screen.queryByRole("button", { name: /Clear album filter/ })).toBeNull();
    expect(focused()).toBe(button("Songs"));
  });

  it("lands on Change player once an eject took its button away", async () => {
    await startShell({ snapshot: snapshotOf({ device, paired: true }), eject_device: null });
    await settle();
    const card = document.querySelector(".player-card");
    press(button("Eject player", card));
    dropFocusIfDisabled();
    await settle();
    expect(within(card).queryByRole("button", { name: "Eject player" })).toBeNull();
    expect(focused()).toBe(button("Change player", card));
  });

  it("gives focus back to where it was when a notice is closed", async () => {
    await startShell({ snapshot: () => Promise.reject("The library is unavailable.") });
    const field = linkField();
    act(() => field.focus());
    const notice = screen.getByRole("alert");
    const close = button("Dismiss error", notice);
    act(() => close.focus());
    fireEvent.click(close);
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(focused()).toBe(field);
  });
});

describe("focus on the player page", () => {
  const song = (id, title, album) => playerSong(id, title, "Ann", album);

  async function openPlayer(reading) {
    await startShell({
      snapshot: snapshotOf({ device, paired: true }),
      device_library: reading ?? {
        tracks: [song("a.mp3", "Zeta", "Blue"), song("b.mp3", "Mid", "Red")],
        unreadable: 0,
        incomplete: false,
      },
    });
    press(button("My player"));
    await settle();
  }

  it("keeps focus by the search field and the album chip", async () => {
    await openPlayer();
    const search = screen.getByRole("searchbox", { name: "Search player music" });
    fireEvent.change(search, { target: { value: "nothing like it" } });
    press(button("Clear search"));
    expect(screen.queryByRole("button", { name: "Clear search" })).toBeNull();
    expect(focused()).toBe(search);

    fireEvent.change(search, { target: { value: "nothing like it" } });
    press(button("Clear filters"));
    expect(focused()).toBe(search);

    press(button("Albums"));
    press(document.querySelector(".album-card"));
    expect(focused()).toBe(button(/Clear album filter/));
    press(button(/Clear album filter/));
    expect(focused()).toBe(button("Songs"));
  });

  it("comes back to Refresh music once the music is read again, and from Try again too", async () => {
    let reading = deferred();
    await openPlayer(() => reading.promise);
    reading.reject("Player disconnected or changed. Reconnect it to load its music.");
    await settle();
    reading = deferred();
    press(button("Try again"));
    await settle();
    reading.resolve({ tracks: [song("a.mp3", "Zeta", "Blue")], unreadable: 0, incomplete: false });
    await settle();
    const refresh = button("Refresh music");
    expect(focused()).toBe(refresh);

    reading = deferred();
    press(refresh);
    await settle();
    expect(refresh).toBeDisabled();
    dropFocusIfDisabled();
    reading.resolve({ tracks: [], unreadable: 0, incomplete: false });
    await settle();
    expect(focused()).toBe(refresh);
  });
});
