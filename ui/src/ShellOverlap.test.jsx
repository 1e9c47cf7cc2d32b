import { describe, expect, it } from "vitest";
import { fireEvent, screen, within } from "@testing-library/react";
import { advance, deferred, preferencesView, settle, snapshotOf, track } from "./mock-bridge.js";
import { startShell, useShellClock } from "./test-shell.jsx";

useShellClock();

// Every snapshot call waits for the test to answer it.
function heldSnapshots() {
  const calls = [];
  return {
    calls,
    handler: () => {
      const call = deferred();
      calls.push(call);
      return call.promise;
    },
  };
}

describe("a poll that overlaps a preferences save", () => {
  it.each([
    ["an answer", (call) => call.resolve(snapshotOf({ tracks: [track("sssssssssss", 1, { title: "Stale song" })] }))],
    ["a failure", (call) => call.reject("The library folder is not available.")],
  ])("drops %s that arrives while the save runs", async (_, answer) => {
    const snapshots = heldSnapshots();
    const saving = deferred();
    const bridge = await startShell({
      get_preferences: preferencesView({ auto_dismiss: false }),
      snapshot: snapshots.handler,
      save_preferences: () => saving.promise,
    });
    snapshots.calls[0].resolve(snapshotOf({ tracks: [track("aaaaaaaaaaa", 1, { title: "Kept song" })] }));
    await settle();
    await advance(3000);
    expect(bridge.named("snapshot")).toHaveLength(2);
    const overlapping = snapshots.calls[1];

    fireEvent.click(screen.getByRole("button", { name: "Preferences" }));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Preferences" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save preferences" }));
    await settle();
    expect(bridge.named("save_preferences")).toHaveLength(1);

    answer(overlapping);
    await settle();
    expect(screen.getByText("Kept song")).toBeInTheDocument();
    expect(screen.queryByText("Stale song")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();

    saving.resolve({ preferences: preferencesView({ auto_dismiss: false }), warning: null });
    await settle();
    expect(bridge.named("snapshot")).toHaveLength(3);
    snapshots.calls[2].resolve(snapshotOf({ tracks: [track("bbbbbbbbbbb", 1, { title: "Fresh song" })] }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Fresh song")).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent("Preferences saved.");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("Retry failed", () => {
  it("is hidden while any operation runs and back once none does", async () => {
    const downloads = {};
    const inspecting = deferred();
    let inspections = 0;
    await startShell({
      get_preferences: preferencesView({ auto_dismiss: false }),
      inspect_url: () => {
        inspections += 1;
        if (inspections === 1) return [{ id: "aaaaaaaaaaa", title: "One", duration: 60 }, { id: "bbbbbbbbbbb", title: "Two", duration: 60 }];
        return inspecting.promise;
      },
      download_track: ({ candidate }) => {
        downloads[candidate.id] = deferred();
        return downloads[candidate.id].promise;
      },
    });
    const field = screen.getByRole("textbox", { name: "YouTube video or playlist URL" });
    const findMusic = () => {
      fireEvent.change(field, { target: { value: "https://youtu.be/aaaaaaaaaaa" } });
      fireEvent.click(screen.getByRole("button", { name: "Find music" }));
    };
    findMusic();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Add 2 tracks" }));
    await settle();
    const retry = () => screen.queryByRole("button", { name: "Retry failed" });

    // A failed job while the download still runs.
    downloads.aaaaaaaaaaa.reject("Couldn't download this video.");
    await settle();
    expect(screen.getByText("Couldn't download this video.")).toHaveClass("job-error");
    expect(retry()).toBeNull();

    downloads.bbbbbbbbbbb.resolve(track("bbbbbbbbbbb", 1, { title: "Two" }));
    await settle();
    expect(retry()).toBeInTheDocument();

    // Another kind of operation.
    findMusic();
    await settle();
    expect(screen.getByRole("button", { name: "Finding tracks…" })).toBeDisabled();
    expect(retry()).toBeNull();
    expect(screen.getByRole("button", { name: "Dismiss" })).toBeInTheDocument();

    inspecting.resolve([{ id: "ccccccccccc", title: "Three", duration: 60 }]);
    await settle();
    expect(retry()).toBeInTheDocument();
  });
});
