import { describe, expect, it } from "vitest";
import { fireEvent, screen, within } from "@testing-library/react";
import { advance, deferred, device, settle, snapshotOf, track } from "./mock-bridge.js";
import { startShell, useShellClock } from "./test-shell.jsx";

useShellClock();


const link = "https://www.youtube.com/playlist?list=PL1";
const candidate = (id, title, duration = 200) => ({ id, title, duration });

async function inspect(text = `  ${link} `) {
  fireEvent.change(screen.getByRole("textbox", { name: "YouTube video or playlist URL" }), {
    target: { value: text },
  });
  fireEvent.click(screen.getByRole("button", { name: "Find music" }));
  await settle();
}

describe("link inspection", () => {
  it("lists each id once at its first place and ticks what the library lacks", async () => {
    const bridge = await startShell({
      snapshot: snapshotOf({ tracks: [track("bbbbbbbbbbb", 1)] }),
      inspect_url: [
        candidate("aaaaaaaaaaa", "First title"),
        candidate("bbbbbbbbbbb", "Have it"),
        candidate("ccccccccccc", "Third", null),
        candidate("aaaaaaaaaaa", "Later title", 75),
      ],
    });
    await inspect();
    expect(bridge.named("inspect_url")).toEqual([{ command: "inspect_url", args: { url: link } }]);
    const card = screen.getByText(/^Choose your tracks/).closest(".preview-card");
    expect(screen.getByRole("heading", { name: "Choose your tracks 3" })).toBeInTheDocument();
    const rows = card.querySelectorAll(".candidate");
    expect([...rows].map((row) => row.textContent)).toEqual(["Later title1:15", "Have itIn your library", "Third—"]);
    const boxes = within(card).getAllByRole("checkbox");
    expect(boxes.map((box) => [box.checked, box.disabled])).toEqual([
      [true, false],
      [true, true],
      [true, false],
    ]);
    expect(within(card).getByRole("button", { name: "Add 2 tracks" })).toBeEnabled();
    expect(screen.getByRole("textbox", { name: "YouTube video or playlist URL" })).toHaveValue(link);

    fireEvent.click(within(card).getByRole("button", { name: "Deselect all" }));
    expect(within(card).getByRole("button", { name: "Add 0 tracks" })).toBeDisabled();
    expect(within(card).getByRole("button", { name: "Deselect all" })).toBeDisabled();
    fireEvent.click(boxes[2]);
    expect(within(card).getByRole("button", { name: "Add 1 track" })).toBeEnabled();
    fireEvent.click(within(card).getByRole("button", { name: "Select all new tracks" }));
    expect(within(card).getByRole("button", { name: "Add 2 tracks" })).toBeEnabled();
    fireEvent.click(within(card).getByRole("button", { name: "Close" }));
    expect(screen.queryByText(/^Choose your tracks/)).toBeNull();
  });

  it("leaves the list, the choice and the link as they were when inspection fails", async () => {
    let fail = false;
    await startShell({
      get_preferences: { audio_quality: 192, library_folder: "/l", auto_dismiss: false, default_library_folder: "/l" },
      inspect_url: () => {
        if (fail) throw "This link isn't a YouTube video or playlist.";
        return [candidate("aaaaaaaaaaa", "One"), candidate("ccccccccccc", "Two")];
      },
    });
    await inspect();
    fireEvent.click(screen.getAllByRole("checkbox")[0]);
    fail = true;
    await inspect("https://example.com/x");
    expect(screen.getByRole("alert")).toHaveTextContent("This link isn't a YouTube video or playlist.");
    expect(screen.getByRole("button", { name: "Add 1 track" })).toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "YouTube video or playlist URL" })).toHaveValue("https://example.com/x");
  });
});

describe("download queue", () => {
  it("downloads one at a time, counts failures and retries only the failed", async () => {
    const answers = {};
    const bridge = await startShell({
      get_preferences: { audio_quality: 192, library_folder: "/l", auto_dismiss: false, default_library_folder: "/l" },
      snapshot: snapshotOf({ tracks: [track("zzzzzzzzzzz", 1)] }),
      inspect_url: [candidate("aaaaaaaaaaa", "One"), candidate("bbbbbbbbbbb", "Two"), candidate("ccccccccccc", "Three")],
      download_track: ({ candidate: sent }) => {
        answers[sent.id] = deferred();
        return answers[sent.id].promise;
      },
    });
    await inspect();
    fireEvent.click(screen.getByRole("button", { name: "Add 3 tracks" }));
    await settle();
    expect(screen.queryByText(/^Choose your tracks/)).toBeNull();
    expect(screen.getByRole("textbox", { name: "YouTube video or playlist URL" })).toHaveValue("");
    const queue = document.querySelector(".queue");
    const statuses = () => [...queue.querySelectorAll(".job-status")].map((e) => e.textContent);
    expect(within(queue).getByRole("heading")).toHaveTextContent("Gathering your music 0/3");
    expect(statuses()).toEqual(["Downloading & converting…", "Waiting", "Waiting"]);
    expect(within(queue).queryByRole("button", { name: "Dismiss" })).toBeNull();
    expect(bridge.named("download_track")).toEqual([
      { command: "download_track", args: { candidate: { id: "aaaaaaaaaaa", title: "One", duration: 200 } } },
    ]);

    answers.aaaaaaaaaaa.resolve(track("aaaaaaaaaaa", 2, { title: "One" }));
    await settle();
    expect(screen.getByRole("heading", { name: "Your collection 2" })).toBeInTheDocument();
    answers.bbbbbbbbbbb.reject("Couldn't download this video.\nVideo: bbbbbbbbbbb");
    await settle();
    answers.ccccccccccc.resolve(track("ccccccccccc", 3, { title: "Three" }));
    await settle();
    expect(statuses()).toEqual(["Ready", "Failed", "Ready"]);
    expect(queue.querySelector(".job-error").textContent).toBe("Couldn't download this video.\nVideo: bbbbbbbbbbb");
    expect(within(queue).getByRole("heading")).toHaveTextContent("Download queue 3/3");
    expect(queue.querySelector(".progress-bar").style.width).toBe("100%");
    expect(screen.getByRole("status")).toHaveTextContent(
      "2 tracks added to your library. 1 couldn't be downloaded. Use Retry failed to try those tracks again.",
    );
    expect([...document.querySelectorAll(".track-row strong")].map((e) => e.textContent)).toEqual([
      "Song zzzzzzzzzzz",
      "One",
      "Three",
    ]);

    fireEvent.click(within(queue).getByRole("button", { name: "Retry failed" }));
    await settle();
    expect(statuses()).toEqual(["Downloading & converting…"]);
    expect(bridge.named("download_track")[3].args.candidate).toEqual({
      id: "bbbbbbbbbbb",
      title: "Two",
      duration: 200,
      status: "failed",
      error: "Couldn't download this video.\nVideo: bbbbbbbbbbb",
    });
    answers.bbbbbbbbbbb.reject("Still no.");
    await settle();
    expect(screen.getByRole("status")).toHaveTextContent(
      "0 tracks added to your library. 1 couldn't be downloaded. Use Retry failed to try those tracks again.",
    );
    fireEvent.click(within(queue).getByRole("button", { name: "Dismiss" }));
    expect(document.querySelector(".queue")).toBeNull();
  });
});

describe("sending", () => {
  const tracks = [track("aaaaaaaaaaa", 1), track("bbbbbbbbbbb", 2), track("ccccccccccc", 3)];

  it("is disabled without a player and with an empty collection", async () => {
    await startShell({ snapshot: snapshotOf({ tracks }) });
    expect(screen.getByRole("button", { name: "Send to player" })).toBeDisabled();
  });

  it.each([
    [[], ["aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc"], { copied: 3, skipped: 0 }, "3 tracks copied to your player. Use Eject player before unplugging."],
    [["ccccccccccc", "aaaaaaaaaaa"], ["ccccccccccc", "aaaaaaaaaaa"], { copied: 1, skipped: 4 }, "1 track copied to your player · 4 already there. Use Eject player before unplugging."],
    [[], ["aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc"], { copied: 0, skipped: 5 }, "0 tracks copied to your player · 5 already there. Use Eject player before unplugging."],
  ])("ticked %j sends %j and reports the counts", async (ticked, sent, reply, text) => {
    const bridge = await startShell({ snapshot: snapshotOf({ tracks, device, paired: true }), transfer_tracks: reply });
    for (const id of ticked) fireEvent.click(document.getElementById(`select-${id}`));
    const name = ticked.length > 0 ? `Send ${ticked.length} to player` : "Send to player";
    fireEvent.click(screen.getByRole("button", { name }));
    await settle();
    expect(bridge.named("transfer_tracks")).toEqual([{ command: "transfer_tracks", args: { ids: sent } }]);
    expect(bridge.named("snapshot")).toHaveLength(2);
    expect(bridge.named("device_library")).toHaveLength(2);
    expect(screen.getByRole("status")).toHaveTextContent(text);
    expect(screen.getByRole("button", { name })).toBeInTheDocument();
  });

  it("selects all listed rows and keeps the selection across snapshots", async () => {
    await startShell({ snapshot: snapshotOf({ tracks }) });
    const all = screen.getByRole("checkbox", { name: "Select all tracks" });
    fireEvent.click(all);
    expect(screen.getAllByRole("checkbox", { name: /^Select Song/ }).every((box) => box.checked)).toBe(true);
    await advance(3000);
    expect(all).toBeChecked();
    fireEvent.click(screen.getByRole("checkbox", { name: "Select Song bbbbbbbbbbb" }));
    expect(all).not.toBeChecked();
    fireEvent.click(all);
    fireEvent.click(all);
    expect(screen.getAllByRole("checkbox", { name: /^Select Song/ }).some((box) => box.checked)).toBe(false);
  });
});

describe("automatic sending", () => {
  it("sends once per connection and collection, and again after a download", async () => {
    window.localStorage.setItem("quelby:auto", "true");
    let state = snapshotOf({ tracks: [track("aaaaaaaaaaa", 1)], paired: true });
    const bridge = await startShell({
      snapshot: () => state,
      transfer_tracks: { copied: 1, skipped: 0 },
      inspect_url: [candidate("bbbbbbbbbbb", "Two")],
      download_track: () => {
        state = { ...state, tracks: [track("aaaaaaaaaaa", 1), track("bbbbbbbbbbb", 2)] };
        return track("bbbbbbbbbbb", 2);
      },
    });
    expect(screen.getByRole("checkbox", { name: "Automatically send my collection when connected" })).toBeChecked();
    expect(bridge.named("transfer_tracks")).toHaveLength(0);

    state = { ...state, device };
    await advance(3000);
    expect(bridge.named("transfer_tracks")).toEqual([{ command: "transfer_tracks", args: { ids: ["aaaaaaaaaaa"] } }]);
    await advance(9000);
    expect(bridge.named("transfer_tracks")).toHaveLength(1);

    await inspect();
    fireEvent.click(screen.getByRole("button", { name: "Add 1 track" }));
    await settle();
    expect(bridge.named("transfer_tracks").map((call) => call.args.ids)).toEqual([
      ["aaaaaaaaaaa"],
      ["aaaaaaaaaaa", "bbbbbbbbbbb"],
    ]);
    await advance(6000);
    expect(bridge.named("transfer_tracks")).toHaveLength(2);
    state = { ...state, device: null };
    await advance(3000);
    state = { ...state, device };
    await advance(3000);
    expect(bridge.named("transfer_tracks")).toHaveLength(3);
  });

  it("is off unless stored as true; switching it stores the choice and sends at once", async () => {
    window.localStorage.setItem("quelby:auto", "yes");
    const bridge = await startShell({
      snapshot: snapshotOf({ tracks: [track("aaaaaaaaaaa", 1)], device, paired: true }),
      transfer_tracks: () => {
        throw "Player disconnected or changed.";
      },
    });
    const box = screen.getByRole("checkbox", { name: "Automatically send my collection when connected" });
    expect(box).not.toBeChecked();
    expect(bridge.named("transfer_tracks")).toHaveLength(0);
    fireEvent.click(box);
    await settle();
    expect(window.localStorage.getItem("quelby:auto")).toBe("true");
    expect(bridge.named("transfer_tracks")).toHaveLength(1);
    expect(screen.getByRole("alert")).toHaveTextContent("Player disconnected or changed.");
    await advance(6000);
    expect(bridge.named("transfer_tracks")).toHaveLength(1);
    fireEvent.click(box);
    expect(window.localStorage.getItem("quelby:auto")).toBe("false");
    fireEvent.click(box);
    await settle();
    expect(bridge.named("transfer_tracks")).toHaveLength(2);
  });
});

describe("player card and albums", () => {
  it.each([
    [snapshotOf(), "Meet your music player", "Your favorite songs, ready to take with you. Connect a player to get started.", "Set up player"],
    [snapshotOf({ paired: true }), "Your player is taking a break", "Plug it in. We’ll recognize it automatically.", "Change player"],
    [snapshotOf({ paired: true, device: { ...device, name: "  " } }), "Your music player", "Connected · 1 song · 3.2 GB available", "Browse player"],
  ])("describes the player %#", async (state, title, line, button) => {
    await startShell({
      snapshot: state,
      device_library: { tracks: [{ id: "a.mp3", title: "a", artist: null, album: null, album_artist: null, duration: 1, bytes: 1, format: "MP3" }], unreadable: 0, incomplete: false },
    });
    const card = document.querySelector(".player-card");
    expect(within(card).getByRole("heading")).toHaveTextContent(title);
    expect(within(card).getByText(line)).toBeInTheDocument();
    expect(within(card).getByRole("button", { name: button })).toBeEnabled();
  });

  it("browses albums from saved details and filters the table by one", async () => {
    const metadata = {
      "library:aaaaaaaaaaa": { title: "Saved One", artist: "Ann", album: "Blue", album_artist: null, year: null, recording_id: "r", release_id: null },
    };
    await startShell({
      snapshot: snapshotOf({ tracks: [track("aaaaaaaaaaa", 1), track("bbbbbbbbbbb", 2)], metadata }),
    });
    expect(screen.getByText("Ann · Blue")).toBeInTheDocument();
    expect(screen.getByText("MP3 · Ready to go")).toBeInTheDocument();
    expect(screen.getByText("8.0 MB of good company")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Albums" }));
    expect(screen.getByRole("button", { name: "Albums" })).toHaveAttribute("aria-pressed", "true");
    const cards = document.querySelectorAll(".album-card");
    expect([...cards].map((c) => c.textContent)).toEqual(["BlueAnn1 song", "Unknown albumUnsorted music1 song"]);
    fireEvent.click(cards[0]);
    expect(screen.getAllByRole("checkbox", { name: /^Select / }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "Select all tracks",
      "Select Saved One",
    ]);
    fireEvent.click(screen.getByRole("button", { name: /Clear album filter/ }));
    expect(screen.getAllByRole("checkbox", { name: /^Select [SO]/ })).toHaveLength(2);
  });
});
