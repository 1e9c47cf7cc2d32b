import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { AppShell } from "./AppShell.jsx";
import { advance, deferred, device, preferencesView, settle, snapshotOf, track } from "./mock-bridge.js";
import { startShell, useShellClock } from "./test-shell.jsx";

useShellClock();


const chooser = "plugin:dialog|open";

describe("start and outside the shell", () => {
  it("loads the preferences once and polls the snapshot at start", async () => {
    const bridge = await startShell({ get_preferences: preferencesView({ audio_quality: 320 }) });
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("My music.");
    expect(bridge.named("get_preferences")).toHaveLength(1);
    expect(bridge.named("snapshot")).toEqual([{ command: "snapshot", args: {} }]);
    expect(screen.getByText("New downloads: MP3 · 320 kbps")).toBeInTheDocument();
  });

  it("is a browser preview that calls nothing and starts nothing", async () => {
    const post = vi.fn();
    window.__QUELBY_POST__ = post;
    render(<AppShell />);
    await advance(10_000);
    expect(post).not.toHaveBeenCalled();
    expect(
      screen.getByText("Browser preview · Open the desktop app to download music and connect your player."),
    ).toHaveClass("notice");
    expect(screen.getByRole("button", { name: "Preferences" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Set up player" })).toBeDisabled();
    expect(screen.getByRole("checkbox", { name: /Automatically send/ })).toBeDisabled();
    expect(screen.getByText("New downloads: MP3 · 192 kbps")).toBeInTheDocument();
  });

  it("shows a failed get_preferences and still dismisses notices by itself", async () => {
    await startShell({
      get_preferences: () => {
        throw "Couldn't read your preferences.\nline 2";
      },
    });
    expect(screen.getByRole("alert")).toHaveTextContent("Couldn't read your preferences. line 2");
    expect(screen.getByRole("alert").querySelector(".notice-text").textContent).toBe(
      "Couldn't read your preferences.\nline 2",
    );
    await advance(8300);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("snapshot poll", () => {
  it("polls on a fixed 3,000 ms interval and skips while an answer is outstanding", async () => {
    let pending = null;
    const bridge = await startShell({
      snapshot: () => {
        pending = deferred();
        return pending.promise;
      },
    });
    expect(bridge.named("snapshot")).toHaveLength(1);
    await advance(2999);
    expect(bridge.named("snapshot")).toHaveLength(1);
    await advance(1);
    expect(bridge.named("snapshot")).toHaveLength(1);
    pending.resolve(snapshotOf({ tracks: [track("aaaaaaaaaaa", 1)] }));
    await settle();
    expect(screen.getByText("Song aaaaaaaaaaa")).toBeInTheDocument();
    await advance(2999);
    expect(bridge.named("snapshot")).toHaveLength(1);
    await advance(1);
    expect(bridge.named("snapshot")).toHaveLength(2);
  });

  it("shows a failed poll, keeps polling, and a later success leaves the notice", async () => {
    let fail = true;
    const bridge = await startShell({
      get_preferences: preferencesView({ auto_dismiss: false }),
      snapshot: () => {
        if (fail) throw "The library folder is not available.";
        return snapshotOf();
      },
    });
    expect(screen.getByRole("alert")).toHaveTextContent("The library folder is not available.");
    fail = false;
    await advance(3000);
    expect(bridge.named("snapshot")).toHaveLength(2);
    expect(screen.getByRole("alert")).toHaveTextContent("The library folder is not available.");
  });

  it("keeps one notice for a repeated failure without restarting its timers", async () => {
    await startShell({
      snapshot: () => {
        throw "Two volumes carry the same player.";
      },
    });
    await advance(6000);
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    await advance(2300);
    expect(screen.queryByRole("alert")).toBeNull();
    await advance(3000);
    expect(screen.getByRole("alert")).toHaveTextContent("Two volumes carry the same player.");
  });

  it("makes no poll during an eject and drops an answer that overlapped it", async () => {
    let nextSnapshot = null;
    const eject = deferred();
    const bridge = await startShell({
      snapshot: () => {
        nextSnapshot = deferred();
        return nextSnapshot.promise;
      },
      eject_device: () => eject.promise,
    });
    nextSnapshot.resolve(snapshotOf({ device, paired: true }));
    await settle();
    await advance(3000);
    expect(bridge.named("snapshot")).toHaveLength(2);
    const overlapping = nextSnapshot;

    fireEvent.click(screen.getByRole("button", { name: "Eject player" }));
    await settle();
    expect(bridge.named("eject_device")).toEqual([{ command: "eject_device", args: { deviceId: device.id } }]);
    expect(screen.getByRole("button", { name: "Ejecting player…" })).toBeDisabled();
    await advance(6000);
    expect(bridge.named("snapshot")).toHaveLength(2);

    eject.resolve(null);
    await settle();
    overlapping.resolve(snapshotOf({ device, paired: true }));
    await settle();
    expect(screen.getByRole("heading", { name: "Walkie" })).toBeInTheDocument();
    expect(screen.getByText("Safe to unplug. Reconnect whenever you’re ready.")).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent(
      "Player ejected. Safe to unplug. We’ll recognize it when you reconnect.",
    );
    expect(screen.queryByRole("button", { name: "Eject player" })).toBeNull();

    await advance(3000);
    expect(bridge.named("snapshot")).toHaveLength(3);
    nextSnapshot.resolve(snapshotOf({ device, paired: true }));
    await settle();
    expect(screen.getByRole("status")).toHaveTextContent("Player reconnected.");
    expect(screen.getByText(/^Connected · /)).toBeInTheDocument();
  });
});

describe("one operation at a time", () => {
  it("drops a second start in the same moment", async () => {
    const choice = deferred();
    const bridge = await startShell({ [chooser]: () => choice.promise });
    const button = screen.getByRole("button", { name: "Set up player" });
    act(() => {
      button.click();
      button.click();
    });
    await settle();
    expect(bridge.named(chooser)).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Preferences" })).toBeDisabled();
    choice.resolve(null);
    await settle();
    expect(screen.getByRole("button", { name: "Preferences" })).toBeEnabled();
  });

  it("clears both notices when one starts; a cancelled chooser ends it quietly", async () => {
    const bridge = await startShell({
      get_preferences: preferencesView({ auto_dismiss: false }),
      snapshot: () => {
        throw "Snapshot trouble.";
      },
      [chooser]: null,
    });
    expect(screen.getByRole("alert")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Set up player" }));
    await settle();
    expect(bridge.named(chooser)[0].args).toEqual({
      options: { directory: true, multiple: false, title: "Choose your player's music folder" },
    });
    expect(bridge.named("pair_device")).toHaveLength(0);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("My music.");
  });

  it.each([
    ["pair_device", "Wait for the player to finish reading its music."],
    ["snapshot", "Couldn't read the saved player:\nexpected value at line 1 column 1"],
  ])("shows a failure of %s during pairing unchanged and stays on the page", async (failing, message) => {
    let pairedYet = false;
    await startShell({
      [chooser]: "/media/u/WALKIE/Music",
      pair_device: () => {
        if (failing === "pair_device") throw message;
        pairedYet = true;
        return device;
      },
      snapshot: () => {
        if (failing === "snapshot" && pairedYet) throw message;
        return snapshotOf();
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Set up player" }));
    await settle();
    expect(screen.getByRole("alert").querySelector(".notice-text").textContent).toBe(message);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("My music.");
  });

  it("pairs a player, refreshes and shows the player page", async () => {
    let paired = false;
    const bridge = await startShell({
      [chooser]: "/media/u/WALKIE/Music",
      pair_device: () => {
        paired = true;
        return device;
      },
      snapshot: () => snapshotOf(paired ? { device, paired: true } : {}),
    });
    fireEvent.click(screen.getByRole("button", { name: "Set up player" }));
    await settle();
    expect(bridge.named("pair_device")).toEqual([
      { command: "pair_device", args: { folder: "/media/u/WALKIE/Music" } },
    ]);
    expect(bridge.named("snapshot")).toHaveLength(2);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("My player.");
    expect(screen.getByText("Player remembered. Next time, just plug it in.")).toBeInTheDocument();
    expect(bridge.named("device_library")).toEqual([{ command: "device_library", args: { deviceId: device.id } }]);
  });

  it("reads the snapshot again after a failed eject and shows the eject's message", async () => {
    const bridge = await startShell({
      snapshot: snapshotOf({ device, paired: true }),
      eject_device: () => {
        throw "Wait for the current operation to finish before ejecting.";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Eject player" }));
    await settle();
    expect(bridge.named("snapshot")).toHaveLength(2);
    expect(screen.getByRole("alert")).toHaveTextContent("Wait for the current operation to finish before ejecting.");
    expect(screen.getByRole("button", { name: "Eject player" })).toBeEnabled();
  });
});

describe("notices", () => {
  async function showSuccess(preferences) {
    await startShell({
      get_preferences: preferences,
      [chooser]: "/media/u/P",
      pair_device: device,
    });
    fireEvent.click(screen.getByRole("button", { name: "Set up player" }));
    await settle();
    return screen.getByText("Player remembered. Next time, just plug it in.").closest(".toast");
  }

  it("fades a success notice at 5,000 ms and removes it 300 ms later", async () => {
    const notice = await showSuccess(preferencesView());
    expect(notice).toHaveClass("notice", "toast", "success");
    expect(notice).toHaveAttribute("role", "status");
    await advance(4999);
    expect(notice).not.toHaveClass("toast-leaving");
    await advance(1);
    expect(notice).toHaveClass("toast-leaving");
    await advance(299);
    expect(notice).toBeInTheDocument();
    await advance(1);
    expect(notice).not.toBeInTheDocument();
  });

  it("holds a notice under the pointer or focus and starts the whole delay again after", async () => {
    const notice = await showSuccess(preferencesView());
    await advance(5100);
    expect(notice).toHaveClass("toast-leaving");
    fireEvent.mouseEnter(notice);
    expect(notice).not.toHaveClass("toast-leaving");
    await advance(20_000);
    expect(notice).toBeInTheDocument();
    const close = within(notice).getByRole("button", { name: "Dismiss message" });
    act(() => close.focus());
    fireEvent.mouseLeave(notice);
    await advance(20_000);
    expect(notice).toBeInTheDocument();
    act(() => close.blur());
    await advance(5299);
    expect(notice).toBeInTheDocument();
    await advance(1);
    expect(notice).not.toBeInTheDocument();
  });

  it("keeps notices without automatic dismissal until closed", async () => {
    const notice = await showSuccess(preferencesView({ auto_dismiss: false }));
    await advance(60_000);
    expect(notice).toBeInTheDocument();
    fireEvent.click(within(notice).getByRole("button", { name: "Dismiss message" }));
    expect(notice).not.toBeInTheDocument();
  });

  it("shows the missing-tools notice and holds back link inspection", async () => {
    await startShell({ snapshot: snapshotOf({ tools: ["yt-dlp", "deno"] }) });
    const notice = screen.getByText(
      "Media tools need setting up: yt-dlp, deno. See the README for development setup.",
    );
    expect(notice).toHaveClass("notice", "error");
    expect(notice).not.toHaveAttribute("role");
    fireEvent.change(screen.getByRole("textbox", { name: "YouTube video or playlist URL" }), {
      target: { value: "https://youtu.be/aaaaaaaaaaa" },
    });
    expect(screen.getByRole("button", { name: "Find music" })).toBeDisabled();
  });
});
