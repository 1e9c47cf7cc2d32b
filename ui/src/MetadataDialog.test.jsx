import { describe, expect, it } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { AppShell } from "./AppShell.jsx";
import { CoverArt } from "./CoverArt.jsx";
import { deferred, installBridge, settle, snapshotOf, track } from "./mock-bridge.js";
import { useShellClock } from "./test-shell.jsx";

useShellClock();

const id = "aaaaaaaaaaa";
const match = (overrides = {}) => ({
  title: "Morning Light",
  artist: "The Fields",
  album: "Sunrise",
  album_artist: "The Fields",
  year: "2019",
  recording_id: "0f0f0f0f-0000-4000-8000-000000000001",
  release_id: "1e1e1e1e-0000-4000-8000-000000000002",
  duration: 187.4,
  version: null,
  ...overrides,
});
const saved = (details) => ({ [`library:${id}`]: { album_artist: null, year: null, release_id: null, ...details } });

async function openDetails(handlers, snapshot = {}) {
  const bridge = installBridge({
    snapshot: snapshotOf({ tracks: [track(id, 1, { title: "The Fields - Morning Light" })], ...snapshot }),
    cover_art: null,
    ...handlers,
  });
  render(<AppShell />);
  await settle();
  fireEvent.click(screen.getByRole("button", { name: /^Find details for / }));
  await settle();
  return bridge;
}

const dialog = () => screen.getByRole("dialog", { name: "Find song details" });
const search = () => fireEvent.click(within(dialog()).getByRole("button", { name: "Search matches" }));

describe("song details dialog", () => {
  it("searches with the cleaned-up title, reviews a match and saves it whole", async () => {
    const searching = deferred();
    const bridge = await openDetails({
      search_metadata: () => searching.promise,
      save_metadata: ({ key, details }) => ({ [key]: { ...details, duration: undefined, version: undefined } }),
    });
    const title = within(dialog()).getByRole("textbox", { name: "Song title" });
    expect(title).toHaveValue("Morning Light");
    expect(title).toHaveFocus();
    expect(within(dialog()).getByRole("textbox", { name: /Artist/ })).toHaveValue("The Fields");
    expect(dialog()).toHaveTextContent("For The Fields - Morning Light · 3:07");
    fireEvent.change(title, { target: { value: "  Morning Light " } });
    search();
    await settle();
    expect(bridge.named("search_metadata")[0].args).toEqual({ title: "Morning Light", artist: "The Fields" });
    expect(title).toBeDisabled();
    expect(within(dialog()).getByRole("button", { name: "Search matches" })).toBeDisabled();
    expect(within(dialog()).getByText("Looking for recordings and albums…")).toHaveAttribute("role", "status");

    searching.resolve([match(), match({ album: null, year: null, duration: null, version: "live", release_id: null })]);
    await settle();
    expect(within(dialog()).getByText("2 possible matches. Album editions and recordings can differ.")).toBeInTheDocument();
    const buttons = dialog().querySelectorAll(".metadata-match");
    expect([...buttons].map((b) => b.querySelector("small").textContent)).toEqual([
      "Sunrise · 2019 · 3:07",
      "No album listed · Length unavailable · live",
    ]);
    fireEvent.click(buttons[1]);
    expect(within(dialog()).getByRole("region", { name: "Review selected details" })).toHaveTextContent(
      "This recording has no album information. Artwork appears when available.",
    );
    fireEvent.click(buttons[0]);
    expect(buttons[0]).toHaveAttribute("aria-pressed", "true");
    expect(buttons[0]).toHaveClass("chosen");
    expect(within(dialog()).getByRole("region", { name: "Review selected details" })).toHaveTextContent(
      "This song will appear under “Sunrise” in Albums. Artwork appears when available.",
    );
    fireEvent.click(within(dialog()).getByRole("button", { name: "Use these details" }));
    await settle();
    expect(bridge.named("save_metadata")).toEqual([{ command: "save_metadata", args: { key: `library:${id}`, details: match() } }]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent("Song details updated in Quelby.");
    expect(screen.getByText("The Fields · Sunrise")).toBeInTheDocument();
    expect(bridge.named("cover_art").map((call) => call.args)).toEqual([{ releaseId: match().release_id }]);
  });

  it.each([
    [[], "No matches yet.", null],
    [() => {
      throw "MusicBrainz is busy. Wait a moment and try again.";
    }, null, "MusicBrainz is busy. Wait a moment and try again."],
  ])("shows an empty answer or a failure %#", async (answer, empty, error) => {
    await openDetails({ search_metadata: answer });
    search();
    await settle();
    if (empty) expect(within(dialog()).getByText(empty)).toBeInTheDocument();
    else expect(within(dialog()).queryByText("No matches yet.")).toBeNull();
    if (error) expect(within(dialog()).getByRole("alert")).toHaveTextContent(error);
    expect(dialog().querySelector(".metadata-matches")).toBeNull();
  });

  it("clears the matches when a field is edited and disables search for a blank title", async () => {
    await openDetails({ search_metadata: [match()] });
    search();
    await settle();
    expect(dialog().querySelectorAll(".metadata-match")).toHaveLength(1);
    const title = within(dialog()).getByRole("textbox", { name: "Song title" });
    fireEvent.change(title, { target: { value: "   " } });
    expect(dialog().querySelector(".metadata-matches")).toBeNull();
    expect(within(dialog()).getByRole("button", { name: "Search matches" })).toBeDisabled();
  });

  it("stays open during a save, keeps the choice after a failed one, and resets saved details", async () => {
    const saving = deferred();
    const bridge = await openDetails(
      {
        search_metadata: [match()],
        save_metadata: ({ details }) => (details === null ? {} : saving.promise),
      },
      { metadata: saved({ title: "Saved title", artist: "Saved artist", album: "Saved album", recording_id: "r" }) },
    );
    expect(within(dialog()).getByRole("textbox", { name: "Song title" })).toHaveValue("Saved title");
    search();
    await settle();
    fireEvent.click(dialog().querySelector(".metadata-match"));
    fireEvent.click(within(dialog()).getByRole("button", { name: "Use these details" }));
    await settle();
    expect(within(dialog()).getByRole("button", { name: "Close song details" })).toBeDisabled();
    fireEvent(dialog(), new Event("cancel", { cancelable: true }));
    expect(dialog()).toBeInTheDocument();
    saving.reject("These music details are invalid. Search for another match.");
    await settle();
    expect(within(dialog()).getByRole("alert")).toHaveTextContent("These music details are invalid. Search for another match.");
    expect(dialog().querySelector(".metadata-match")).toHaveClass("chosen");

    fireEvent.click(within(dialog()).getByRole("button", { name: "Reset saved details" }));
    await settle();
    expect(bridge.named("save_metadata")[1].args).toEqual({ key: `library:${id}`, details: null });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("The Fields - Morning Light")).toBeInTheDocument();
  });

  it("drops a search answer after the dialog closed", async () => {
    const searching = deferred();
    await openDetails({ search_metadata: () => searching.promise });
    search();
    await settle();
    fireEvent(dialog(), new Event("cancel", { cancelable: true }));
    expect(screen.queryByRole("dialog")).toBeNull();
    searching.resolve([match()]);
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("cover art", () => {
  it("asks once for a missing cover, again after a failure, and shows a found one", async () => {
    let fail = true;
    const bridge = installBridge({
      cover_art: ({ releaseId }) => {
        if (releaseId === "none") return null;
        if (fail) throw "Couldn't reach the Cover Art Archive.";
        return "data:image/png;base64,iVBORw0KGgo=";
      },
    });
    const first = render(<CoverArt releaseId="none" album />);
    await settle();
    expect(first.container.querySelector("svg.lucide-disc-3")).not.toBeNull();
    first.rerender(<CoverArt releaseId="found" />);
    await settle();
    expect(first.container.querySelector("img")).toBeNull();
    first.rerender(<CoverArt releaseId="none" />);
    await settle();
    expect(bridge.named("cover_art").map((c) => c.args.releaseId)).toEqual(["none", "found"]);
    fail = false;
    first.rerender(<CoverArt releaseId="found" />);
    await settle();
    const image = screen.getByRole("img", { name: "Album cover" });
    expect(image).toHaveClass("cover-image");
    expect(image).toHaveAttribute("loading", "lazy");
    expect(bridge.named("cover_art").map((c) => c.args.releaseId)).toEqual(["none", "found", "found"]);
    fireEvent.error(image);
    expect(screen.queryByRole("img", { name: "Album cover" })).toBeNull();
  });
});
